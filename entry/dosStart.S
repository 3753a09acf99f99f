// Start-up of HALVO.COM. DOS enters at 100h with CS = DS = ES = SS = the program segment prefix.
// Everything before the processor test runs on an 8088: the compiled code needs an 80386.
    .code16
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    cld
    // FLAGS bits 12-15 stay set on an 8088, 8086 or 80186 and stay clear on an 80286 in real mode;
    // an 80386 or later lets them change.
    pushf
    pop %cx
    mov %cx, %ax
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .LoldProcessor
    mov %cx, %ax
    or $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xF000, %ax
    jz .LoldProcessor

    // The string space runs up to the stack at the segment's top: all 64 KiB must be ours. The
    // word at 2 in the prefix is the segment just past the memory DOS gave the program.
    mov 2, %ax
    mov %cs, %bx
    sub %bx, %ax
    cmp $0x1000, %ax
    jb .LnoMemory

    // Compiled code addresses the stack through ESP: its upper half must be 0.
    movl $__stack_top, %esp
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    calll dosMain

.LoldProcessor:
    mov $oldProcessorText, %dx
    jmp .Lrefuse
.LnoMemory:
    mov $noMemoryText, %dx
.Lrefuse:
    // Functions 09h and 20h are there on every DOS; 20h ends with return code 0.
    mov $0x09, %ah
    int $0x21
    int $0x20

    .section .rodata.startTexts,"a",@progbits
oldProcessorText:
    .ascii "halvo needs an 80386 or later\r\n$"
noMemoryText:
    .ascii "halvo needs 64 KiB of free memory\r\n$"
