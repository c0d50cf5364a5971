// SetJump for the 32-bit host build, on the C library's _setjmp, as Platform/Host/SetJump.S
// is for x64: the context recorded is SetJump's caller's, and the jump's value is kept in the
// buffer (offsets shared with HostBackend.cpp) since _setjmp's int is not a UINTN. The
// caller's return address, EBX and ESI are kept behind the C library's jmp_buf; ESI, which
// the jump restores, carries the buffer's address back here, and EBX holds the GOT for the
// call through the PLT (the host build is position-independent).
        .set    JUMP_VALUE, 0xd0
        .set    JUMP_RETURN, 0xd8
        .set    JUMP_EBX, 0xe0
        .set    JUMP_ESI, 0xe8
        .text
        .globl  SetJump
        .type   SetJump, @function
SetJump:
        // cdecl: the buffer is the one argument, at 4(%esp).
        pushl   4(%esp)
        call    InternalAssertJumpBuffer
        addl    $4, %esp
        movl    4(%esp), %ecx
        testl   %ecx, %ecx
        jz      2f
        // The caller's argument slot, left on top, is _setjmp's argument.
        popl    %eax
        movl    %eax, JUMP_RETURN(%ecx)
        movl    %ebx, JUMP_EBX(%ecx)
        movl    %esi, JUMP_ESI(%ecx)
        movl    %ecx, %esi
        call    3f
3:
        popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-3b), %ebx
        call    _setjmp@PLT
        // 0 now; 1 from PlatformLongJump, whose value is in the buffer.
        testl   %eax, %eax
        jz      1f
        movl    JUMP_VALUE(%esi), %eax
1:
        movl    JUMP_RETURN(%esi), %ecx
        movl    JUMP_EBX(%esi), %ebx
        movl    JUMP_ESI(%esi), %esi
        // As a ret would leave it: the caller's argument slot on top.
        jmpl    *%ecx
2:
        xorl    %eax, %eax
        ret
        .size   SetJump, .-SetJump
        .section .note.GNU-stack,"",@progbits
