@ Image header and reset handler. The resident loader places the image at its load address and
@ jumps to its first word; the header tells it where the image's parts lie.

    .section .header, "ax"
    .arm
    .global _start
_start:
    b       reset_handler           @ 0xEA000005: branch to offset 0x1C
    .word   0x5AA51234              @ magic of an image for this loader
    .word   __image_start           @ load and run address
    .word   __data_start            @ end of code and read-only data
    .word   __data_end              @ end of the initialised data
    .word   __bss_start             @ zero-initialised data
    .word   __bss_end

reset_handler:
    ldr     r0, =0x01D30000         @ WTCON = 0: watchdog off
    mov     r1, #0
    str     r1, [r0]
    ldr     r1, =0x07FFFFFF
    ldr     r0, =0x01E0000C         @ INTMSK: everything masked
    str     r1, [r0]
    ldr     r0, =0x01E00024         @ I_ISPC, F_ISPC: pending requests cleared
    str     r1, [r0]
    ldr     r0, =0x01E0003C
    str     r1, [r0]
    ldr     r0, =0x01D8000C         @ LOCKTIME
    ldr     r1, =0xFFF
    str     r1, [r0]
    ldr     r0, =0x01D80004         @ CLKCON
    ldr     r1, =0xC80
    str     r1, [r0]

    @ One stack per mode, each entered with IRQ and FIQ masked; system mode last.
    msr     cpsr_c, #0xD1
    ldr     sp, =0x0207FC00         @ FIQ
    msr     cpsr_c, #0xD2
    ldr     sp, =0x0207ED00         @ IRQ
    msr     cpsr_c, #0xD3
    ldr     sp, =0x0207BA00         @ supervisor
    msr     cpsr_c, #0xD7
    ldr     sp, =0x0207DC00         @ abort
    msr     cpsr_c, #0xDB
    ldr     sp, =0x0207CB00         @ undefined
    msr     cpsr_c, #0xDF
    ldr     sp, =0x0207A900         @ system

    @ Clear the zero-initialised data, from header word 5 up to header word 6.
    ldr     r0, _start + 20
    ldr     r1, _start + 24
    mov     r2, #0
1:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     1b

    bl      system_start            @ board, services, application, restart: never returns
2:  b       2b
