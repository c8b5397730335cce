/* The terminal's RAM image: loaded at 0x02000000, code and read-only data first (with the
   application-information record at the start of the read-only data), then the initialised and
   the zero-initialised data. The stacks and the interrupt pointer table sit at the top of RAM. */
ENTRY(_start)

MEMORY
{
  RAM (rwx) : ORIGIN = 0x02000000, LENGTH = 0x7A900
}

SECTIONS
{
  .text : {
    __image_start = .;
    KEEP(*(.header))
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > RAM

  /* The flash erase and program routines: copied as a whole into a buffer on the stack and run
     there (store/flash.cpp), so they must fit it. */
  flash_routines : ALIGN(4) { *(flash_routines) } > RAM
  ASSERT(SIZEOF(flash_routines) <= __flash_routine_copy_bytes,
         "the flash routines outgrow the buffer they are copied into")

  .rodata : {
    KEEP(*(.appinfo))
    *(.rodata .rodata.*)
  } > RAM

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > RAM

  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM

  .bss (NOLOAD) : ALIGN(8) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
    __bss_end = .;
  } > RAM

  __stack_top = 0x0207A900;
}

/* No heap: the system's memory is its fixed buffers and the stacks. */
ASSERT(!DEFINED(malloc) && !DEFINED(free) && !DEFINED(calloc) && !DEFINED(realloc) &&
       !DEFINED(_sbrk) && !DEFINED(_Znwj) && !DEFINED(_Znaj),
       "no heap on the terminal: malloc, free, _sbrk or operator new is linked")
