/* A .COM program: one segment, loaded at offset 100h, the uninitialised data after the image. */
SECTIONS {
  . = 0x100;
  .text : { *(.text*) }
  .data : { *(.data*) *(.rodata*) }
  .bss (NOLOAD) : { *(.bss*) }
  ASSERT(. <= 0xF000, "the runner does not leave room for the program it runs")
}
