# RUNNER.COM: runs a program, then writes its return code, the BIOS video state and the text buffer
# of the active page to a file, so that a test on the host can read the screen the program left.
#
#   RUNNER <flags> <dump file> <program> [<the program's arguments>]
#
# flags, any of these letters ("-" for none):
#   K  answers the program's waits for a key (INT 21h AX=0C07h): once the program has made one, the
#      space bar is pressed every few timer ticks, put into the BIOS keyboard ring from an INT 1Ch
#      hook, since nothing types in a headless DOSBox
#   4  runs the program on a 40-column screen (mode 1)
#   M  leaves the program 16 bytes less than 64 KiB: a block of the runner's own takes the rest
#   X  leaves the program exactly 64 KiB
#   D  answers the program's first read (3Fh) with a critical error as DOS raises one for a disk
#      that is not ready: INT 24h with AH = a disk read, AL = drive C, DI = code 2, BP:SI = a block
#      device's header; then the read fails (or, after "ignore", delivers nothing)
#   T  the same for a character device that is not ready (AH bit 7 set, a character device's header)
# The INT 21h hook watches every call the program makes, whatever the flags. Whatever the flags,
# the memory the program is given is filled with FFh first: DOSBox starts with its memory zeroed,
# which would hide data that the program leaves uncleared.
#
# The dump, little-endian words:
#   0  return code and termination type (INT 21h 4Dh), 0FFFFh when EXEC failed
#   2  EXEC error code, 0 when the program ran
#   4  video mode (0040:0049)         5  columns (0040:004A)    7  rows - 1 (0040:0084)
#   8  page offset (0040:004E)        10 active page (0040:0062)
#   11 cursor position (INT 10h 03h, DH row, DL column)        13 cursor shape (CH start, CL end)
#   15 cursor shape before the program ran    17 number of waits for a key (with "K")
#   18 length in bytes of the cells that stood on the screen before the program ran
#   20 extended break checking after the program (INT 21h 3300h); the runner turns it on before
#   22 the code segment of the program's first INT 21h call
#   24 the access bytes (AL) of every open (3Dh) or-ed together     25 number of opens
#   26 number of console calls that look for Ctrl-C (01h-05h, 08h-0Ah, and 0Ch with one of them)
#   27 the answer (AL) of the program's critical-error handler to "D" or "T", 0FFh when not asked
#   28 timer ticks from the last direct console output (06h) before the first wait for a key to
#      that wait: the pause before the prompt's key
#   30 the paragraphs the program owns (the word at 2 of its prefix, less its segment)
#   32 the cells: columns x rows character and attribute pairs; then the cells from before
# Nothing goes to standard output, so a redirected run shows only what the program wrote.
        .code16
        .set    headerBytes, 32
        .text
        .globl  _start
_start:
        cld
        movw    $stackTop, %sp
        # A .COM owns all memory; give back what lies beyond our image and stack for the program.
        movw    $imageEnd + 15, %bx
        shrw    $4, %bx
        movb    $0x4A, %ah
        int     $0x21
        # DOS does not clear what lies beyond the image.
        movw    $header, %di
        movw    $headerBytes, %cx
        xorb    %al, %al
        rep stosb
        movb    $0xFF, header + 27

        # Command tail: three words, each ended with a zero byte in place.
        movw    $0x81, %si
        call    nextWord
        movw    %di, flags
        call    nextWord
        movw    %di, dumpName
        call    nextWord
        movw    %di, programName
        # What follows the program's name is its own command tail, ended by a CR.
        movw    $programTail + 1, %di
        xorb    %cl, %cl
1:
        movb    (%si), %al
        cmpb    $0x0D, %al
        je      2f
        cmpb    $0, %al                 # the name ended the tail
        je      2f
        movb    %al, (%di)
        incw    %si
        incw    %di
        incb    %cl
        jmp     1b
2:
        movb    $0x0D, (%di)
        movb    %cl, programTail

        movb    $'4', %al
        call    hasFlag
        jne     1f
        movw    $0x0001, %ax
        int     $0x10
1:
        # The program's memory one paragraph short of 64 KiB, or exactly 64 KiB.
        movw    $0x0FFF, %dx
        movb    $'M', %al
        call    hasFlag
        je      2f
        movw    $0x1000, %dx
        movb    $'X', %al
        call    hasFlag
        jne     1f
2:
        call    leaveProgramMemory
1:
        call    fillFreeMemory
        movb    $'D', %al
        call    hasFlag
        jne     1f
        movb    $0x3E, criticalKind     # a disk, the data area, a read; fail, retry and ignore allowed
        movw    $blockDevice, criticalDevice
1:
        movb    $'T', %al
        call    hasFlag
        jne     1f
        movb    $0xB8, criticalKind     # not a disk; fail, retry and ignore allowed
        movw    $characterDevice, criticalDevice
1:
        movb    $0x0F, %ah              # active page into BH
        int     $0x10
        movb    $0x03, %ah
        int     $0x10
        movw    %cx, header + 15
        call    screenArea
        movw    %cx, header + 18
        push    %ds
        movw    %ax, %ds
        movw    %dx, %si
        movw    $before, %di
        rep movsb
        pop     %ds

        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, oldTick
        movw    %es, oldTick + 2
        push    %cs
        pop     %es
        movw    $tick, %dx
        movw    $0x251C, %ax
        int     $0x21
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, oldDos
        movw    %es, oldDos + 2
        push    %cs
        pop     %es
        movw    $dosCall, %dx
        movw    $0x2521, %ax
        int     $0x21
        # Break checking on, so that a program that switches it off must put it back.
        movw    $0x3301, %ax
        movb    $1, %dl
        int     $0x21

        # EXEC with the program's command tail and the default FCBs of our own PSP.
        movw    %cs, %ax
        movw    %ax, block + 4
        movw    %ax, block + 8
        movw    %ax, block + 12
        movw    programName, %dx
        movw    $block, %bx
        movw    %sp, savedSp
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs, %bx
        movw    %bx, %ss
        movw    %cs:savedSp, %sp
        sti
        movw    %bx, %ds
        movw    %bx, %es
        cld
        movw    $0xFFFF, header
        jnc     2f
        movw    %ax, header + 2
        jmp     3f
2:
        movb    $0x4D, %ah
        int     $0x21
        movw    %ax, header
3:
        push    %ds
        lds     oldDos, %dx
        movw    $0x2521, %ax
        int     $0x21
        pop     %ds
        push    %ds
        lds     oldTick, %dx
        movw    $0x251C, %ax
        int     $0x21
        pop     %ds
        movb    keyWaits, %al
        movb    %al, header + 17
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, header + 20
        # The BIOS video state, and the keys nobody read thrown away.
        movw    $0x40, %ax
        movw    %ax, %es
        movw    %es:0x1C, %ax
        movw    %ax, %es:0x1A
        movb    %es:0x49, %al
        movb    %al, header + 4
        movw    %es:0x4A, %ax
        movw    %ax, header + 5
        movb    %es:0x84, %al
        movb    %al, header + 7
        movw    %es:0x4E, %ax
        movw    %ax, header + 8
        movb    %es:0x62, %bh
        movb    %bh, header + 10
        movb    $0x03, %ah
        int     $0x10
        movw    %dx, header + 11
        movw    %cx, header + 13

        movw    dumpName, %dx
        xorw    %cx, %cx
        movb    $0x3C, %ah
        int     $0x21
        jc      5f
        movw    %ax, %bx
        movw    $header, %dx
        movw    $headerBytes, %cx
        movb    $0x40, %ah
        int     $0x21
        call    screenArea
        push    %ds
        movw    %ax, %ds
        movb    $0x40, %ah
        int     $0x21
        pop     %ds
        movw    $before, %dx
        movw    header + 18, %cx
        movb    $0x40, %ah
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
5:
        movb    header, %al
        movb    $0x4C, %ah
        int     $0x21

# The text buffer of the active page from the BIOS data area: segment in AX, offset in DX, length
# in bytes in CX (rows 25 when the BIOS left 0040:0084 empty). ES is our own segment again.
screenArea:
        movw    $0x40, %ax
        movw    %ax, %es
        movb    %es:0x84, %al
        incb    %al
        cmpb    $1, %al
        jne     1f
        movb    $25, %al
1:
        mulb    %es:0x4A
        shlw    $1, %ax
        movw    %ax, %cx
        movw    %es:0x4E, %dx
        movw    $0xB800, %ax
        cmpb    $7, %es:0x49
        jne     2f
        movw    $0xB000, %ax
2:
        push    %cs
        pop     %es
        ret

# A block of the runner's own takes all free memory but the DX paragraphs EXEC gives the program,
# the copy of the environment that it makes first (as large as the runner's own), and the headers
# of the blocks these two split off.
leaveProgramMemory:
        movb    $0x48, %ah
        movw    $0xFFFF, %bx
        int     $0x21                   # fails, with the largest block's size in BX
        movw    0x2C, %ax
        decw    %ax
        movw    %ax, %es
        addw    %es:3, %dx
        push    %cs
        pop     %es
        addw    $2, %dx
        subw    %dx, %bx
        jbe     1f
        movb    $0x48, %ah
        int     $0x21
1:
        ret

# The largest free block, which EXEC gives the program, filled with FFh and freed again.
fillFreeMemory:
        movb    $0x48, %ah
        movw    $0xFFFF, %bx
        int     $0x21                   # fails, with the largest block's size in BX
        movb    $0x48, %ah
        int     $0x21
        jc      2f
        movw    %ax, %dx
        movw    %ax, %es
        movb    $0xFF, %al
1:
        xorw    %di, %di
        movw    $16, %cx
        rep stosb
        movw    %es, %cx
        incw    %cx
        movw    %cx, %es
        decw    %bx
        jnz     1b
        movw    %dx, %es
        movb    $0x49, %ah
        int     $0x21
        push    %cs
        pop     %es
2:
        ret

# Skips blanks at SI, gives the word's start in DI and ends it with a zero byte; SI after it.
nextWord:
        cmpb    $' ', (%si)
        jne     1f
        incw    %si
        jmp     nextWord
1:
        movw    %si, %di
2:
        movb    (%si), %al
        cmpb    $' ', %al
        je      3f
        cmpb    $0x0D, %al
        je      3f
        incw    %si
        jmp     2b
3:
        movb    $0, (%si)
        cmpb    $0x0D, %al
        je      4f
        incw    %si
4:
        ret

# ZF set when the flags hold the letter in AL.
hasFlag:
        movw    flags, %bx
1:
        cmpb    $0, (%bx)
        je      2f
        cmpb    %al, (%bx)
        je      3f
        incw    %bx
        jmp     1b
2:
        cmpb    $1, %al                 # never equal: ZF clear
3:
        ret

# Watches the program's calls on the way to DOS: the waits for a key and the pause before the
# first, the opens' access bytes, the console calls that look for Ctrl-C, the segment the program
# calls from; and answers the first read with a critical error when asked to.
dosCall:
        push    %ax
        push    %bx
        push    %cx
        push    %ds
        movw    $0x40, %bx
        movw    %bx, %ds
        movw    0x6C, %bx               # the BIOS tick count
        cmpw    $0x0C07, %ax
        jne     1f
        cmpb    $0, %cs:keyWaits
        jne     4f
        subw    %cs:lastOutputTick, %bx
        movw    %bx, %cs:header + 28
4:
        incb    %cs:keyWaits
1:
        cmpb    $0x06, %ah
        jne     1f
        movw    %bx, %cs:lastOutputTick
1:
        cmpb    $0x3D, %ah
        jne     1f
        orb     %al, %cs:header + 24
        incb    %cs:header + 25
1:
        movb    %ah, %cl
        cmpb    $0x0C, %cl
        jne     4f
        movb    %al, %cl
4:
        cmpb    $0x0F, %cl
        ja      1f
        movw    $0x073E, %bx            # 01h-05h and 08h-0Ah
        shrw    %cl, %bx
        testb   $1, %bl
        jz      1f
        incb    %cs:header + 26
1:
        pop     %ds
        pop     %cx
        pop     %bx
        pop     %ax
        cmpb    $0x3F, %ah
        jne     1f
        cmpb    $0, %cs:criticalKind
        je      1f
        jmp     criticalRead
1:
        cmpw    $0, %cs:header + 22
        jne     2f
        push    %bp
        movw    %sp, %bp
        push    %ax
        movw    4(%bp), %ax             # the caller's CS, above its IP
        movw    %cs, %bp
        cmpw    %bp, %ax
        je      3f                      # our own EXEC
        movw    %ax, %cs:header + 22
        push    %ds
        movw    %ax, %ds
        movw    2, %bp
        subw    %ax, %bp
        movw    %bp, %cs:header + 30
        pop     %ds
3:
        pop     %ax
        pop     %bp
2:
        ljmp    *%cs:oldDos

# The read that DOS would abandon: INT 24h as DOS calls it, then the read's answer after the
# handler's: carry and 83 (fail on INT 24h) after "fail", nothing read after "ignore".
criticalRead:
        push    %bx
        push    %si
        push    %di
        push    %bp
        movb    %cs:criticalKind, %ah
        movb    $0, %cs:criticalKind    # once
        movb    $2, %al                 # drive C:
        movw    $0x7F02, %di            # the high byte is not part of the code
        movw    %cs, %bp
        movw    %cs:criticalDevice, %si
        int     $0x24
        movb    %al, %cs:header + 27
        movw    %sp, %bp
        cmpb    $3, %al
        je      1f
        andw    $0xFFFE, 12(%bp)        # the caller's flags, above its IP and CS
        xorw    %ax, %ax
        jmp     2f
1:
        orw     $1, 12(%bp)
        movw    $83, %ax
2:
        pop     %bp
        pop     %di
        pop     %si
        pop     %bx
        iret

# After the first wait for a key, every sixth tick (a third of a second) a space goes into an
# empty keyboard ring: the wait throws away what was typed before it, so one press may be lost.
tick:
        push    %ax
        push    %bx
        push    %ds
        cmpb    $0, %cs:keyWaits
        je      1f
        incb    %cs:ticks
        cmpb    $6, %cs:ticks
        jb      1f
        movb    $0, %cs:ticks
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x1C, %bx
        cmpw    0x1A, %bx
        jne     1f
        movw    $0x3920, (%bx)
        addw    $2, %bx
        cmpw    0x82, %bx
        jb      2f
        movw    0x80, %bx
2:
        movw    %bx, 0x1C
1:
        pop     %ds
        pop     %bx
        pop     %ax
        ljmp    *%cs:oldTick

        .data
programTail:
        .byte   0, 0x0D
        .space  126
block:  .word   0, programTail, 0, 0x5C, 0, 0x6C, 0
ticks:  .byte   0
keyWaits: .byte 0
criticalKind: .byte 0                   # AH of the critical error still to raise, 0 for none
criticalDevice: .word 0
# Device headers as DOS passes them in BP:SI: next device, attribute, strategy, interrupt, name.
blockDevice:     .word 0xFFFF, 0xFFFF, 0x0000, 0, 0
                 .byte 1, 0, 0, 0, 0, 0, 0, 0
characterDevice: .word 0xFFFF, 0xFFFF, 0x8000, 0, 0
                 .ascii "AUX     "
lastOutputTick: .word 0
        .bss
oldTick:     .space 4
oldDos:      .space 4
flags:       .space 2
dumpName:    .space 2
programName: .space 2
savedSp:     .space 2
header:      .space headerBytes
before:      .space 8000
             .space 512
stackTop:
imageEnd:
