/* HALVO.COM: one 64 KiB segment. DOS loads the image at 100h, after the program segment prefix;
   the uninitialised data follow it, then the string space takes whatever is left below the stack. */
ENTRY(_start)

/* Below FFFFh: a 16-bit push must not wrap SP while ESP's upper half stays 0. The deepest run
   measured uses about 700 bytes; the rest is room for the interrupts that borrow the stack. */
STACK_TOP = 0xFFFC;
STACK_BYTES = 0x800;
MIN_STRING_SPACE_BYTES = 0x4000;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .data.rel.ro .data.rel.ro.*) }
    .data : { *(.data .data.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
        __init_array_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    .stringSpace (NOLOAD) : ALIGN(16) {
        __string_space_start = .;
        . = STACK_TOP - STACK_BYTES;
        __string_space_end = .;
    }
    .stack (NOLOAD) : {
        . = STACK_TOP;
        __stack_top = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(__string_space_end >= __string_space_start + MIN_STRING_SPACE_BYTES,
       "HALVO.COM: code, data and stack leave less than 16 KiB of string space in the 64 KiB segment")
