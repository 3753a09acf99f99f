// INT 21h and INT 10h with the registers of a record, and the entry of the critical-error vector.
// Some BIOSes lose BP and DS in their video services, and DOS 59h destroys them: both are saved here.
    .code16

// interruptCall name number: void name(Registers*), called from 32-bit compiled code (calll/retl).
.macro interruptCall name number
    .section .text.\name,"ax",@progbits
    .globl \name
    .type \name,@function
\name:
    pushl %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    push %ds
    push %es
    movl 24(%esp), %ebx
    push %bx
    mov 0(%bx), %ax
    mov 4(%bx), %cx
    mov 6(%bx), %dx
    mov 8(%bx), %si
    mov 10(%bx), %di
    mov 14(%bx), %es
    pushw 2(%bx)
    mov 12(%bx), %ds
    pop %bx
    int $\number
    // No instruction from here to setc changes the flags.
    mov %sp, %bp
    push %bx
    push %cs
    pop %ds
    mov (%bp), %bx
    mov %ax, 0(%bx)
    pop %ax
    mov %ax, 2(%bx)
    mov %cx, 4(%bx)
    mov %dx, 6(%bx)
    mov %si, 8(%bx)
    mov %di, 10(%bx)
    mov %es, 14(%bx)
    setc 16(%bx)
    pop %bx
    pop %es
    pop %ds
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl
    .size \name, . - \name
.endm

    interruptCall callDos 0x21
    interruptCall callVideo 0x10

// DOS calls this in the middle of one of its own calls, on its own stack and with its own DS, where
// little of DOS may be used: record the failure through CS and answer; the machine acts on the
// record once the call has returned.
    .section .text.criticalErrorEntry,"ax",@progbits
    .globl criticalErrorEntry
    .type criticalErrorEntry,@function
criticalErrorEntry:
    push %bx
    push %es
    mov %bp, %es
    mov %es:4(%si), %bx
    mov %bx, %cs:criticalRecord+4
    mov %ah, %cs:criticalRecord+2
    mov %di, %bx
    mov %bl, %cs:criticalRecord+1
    movb $1, %cs:criticalRecord
    mov %cs:criticalAnswer, %al
    pop %es
    pop %bx
    iret
    .size criticalErrorEntry, . - criticalErrorEntry
