@ Flash routines that reach out of their section, each in one way the image test must find.
    .syntax unified
    .arm
    .section flash_routines, "ax"
    .global _start
_start:
    ldr     r0, [pc, #-16]          @ a literal from before the section
    b       outside                 @ a branch out
    ldrls   pc, [pc, r0, lsl #2]    @ a jump table
    mov     lr, pc
    bx      r0                      @ a call through a register
    bx      lr

    .text
outside:
    bx      lr
