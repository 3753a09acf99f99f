// The memory functions the compiler calls: memcpy, memmove, memset, memcmp, memchr. Near pointers
// in DS = ES, as every .COM has them; the string instructions do the work.
    .code16

.macro function name
    .section .text.\name,"ax",@progbits
    .globl \name
    .type \name,@function
\name:
.endm

// void* memcpy(void* to, const void* from, size_t count)
    function memcpy
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
    rep movsb
    popl %edi
    popl %esi
    retl

// void* memmove(void* to, const void* from, size_t count): backwards when the target lies above.
    function memmove
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
    cmp %si, %di
    jbe 1f
    lea -1(%si), %si
    add %cx, %si
    lea -1(%di), %di
    add %cx, %di
    std
    rep movsb
    cld
    jmp 2f
1:  rep movsb
2:  popl %edi
    popl %esi
    retl

// void* memset(void* to, int byte, size_t count)
    function memset
    pushl %edi
    movl 8(%esp), %edi
    movl 12(%esp), %eax
    movl 16(%esp), %ecx
    pushl %edi
    rep stosb
    popl %eax
    popl %edi
    retl

// int memcmp(const void* a, const void* b, size_t count)
    function memcmp
    pushl %esi
    pushl %edi
    movl 12(%esp), %esi
    movl 16(%esp), %edi
    movl 20(%esp), %ecx
    xorl %eax, %eax
    jecxz 1f
    repe cmpsb
    je 1f
    movzbl -1(%si), %eax
    movzbl -1(%di), %ecx
    subl %ecx, %eax
1:  popl %edi
    popl %esi
    retl

// void* memchr(const void* bytes, int byte, size_t count)
    function memchr
    pushl %edi
    movl 8(%esp), %edi
    movl 12(%esp), %eax
    movl 16(%esp), %ecx
    jecxz 1f
    repne scasb
    jne 1f
    leal -1(%edi), %eax
    popl %edi
    retl
1:  xorl %eax, %eax
    popl %edi
    retl
