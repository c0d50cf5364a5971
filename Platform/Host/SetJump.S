// SetJump for the host build, on the C library's _setjmp. The context must be that of
// SetJump's caller, and the value a jump brings back must keep all 64 bits, which _setjmp's
// int does not: SetJump takes its caller's return address off the stack and calls _setjmp
// with the caller's stack pointer, so _setjmp records a context that resumes here with the
// caller's stack. The return address, the caller's RBX and the jump's value are kept in the
// buffer behind the C library's jmp_buf (offsets shared with HostBackend.cpp); RBX, which
// the jump restores, carries the buffer's address back here.
        .set    JUMP_VALUE, 0xd0
        .set    JUMP_RETURN, 0xd8
        .set    JUMP_RBX, 0xe0
        .text
        .globl  SetJump
        .type   SetJump, @function
SetJump:
        pushq   %rdi
        call    InternalAssertJumpBuffer@PLT
        popq    %rdi
        testq   %rdi, %rdi
        jz      2f
        popq    %rax
        movq    %rax, JUMP_RETURN(%rdi)
        movq    %rbx, JUMP_RBX(%rdi)
        movq    %rdi, %rbx
        call    _setjmp@PLT
        // 0 now; 1 from PlatformLongJump, whose value is in the buffer.
        testl   %eax, %eax
        jz      1f
        movq    JUMP_VALUE(%rbx), %rax
1:
        movq    JUMP_RETURN(%rbx), %rcx
        movq    JUMP_RBX(%rbx), %rbx
        jmpq    *%rcx
2:
        xorl    %eax, %eax
        ret
        .size   SetJump, .-SetJump
        .section .note.GNU-stack,"",@progbits
