// SetJump and LongJump for the image: the Microsoft x64 convention's callee-saved state
// (RBX, RBP, RDI, RSI, R12-R15, RSP), the return address, MXCSR and XMM6-XMM15.
        .text
        .globl  SetJump
        .def    SetJump; .scl 2; .type 32; .endef
SetJump:
        pushq   %rcx
        subq    $32, %rsp
        call    InternalAssertJumpBuffer
        addq    $32, %rsp
        popq    %rcx
        testq   %rcx, %rcx
        jz      1f
        movq    %rbx, 0x00(%rcx)
        movq    %rbp, 0x08(%rcx)
        movq    %rdi, 0x10(%rcx)
        movq    %rsi, 0x18(%rcx)
        movq    %r12, 0x20(%rcx)
        movq    %r13, 0x28(%rcx)
        movq    %r14, 0x30(%rcx)
        movq    %r15, 0x38(%rcx)
        leaq    8(%rsp), %rdx
        movq    %rdx, 0x40(%rcx)
        movq    (%rsp), %rdx
        movq    %rdx, 0x48(%rcx)
        stmxcsr 0x50(%rcx)
        // The XMM slots through RAX = RCX + 0x78, so that every offset fits in a byte.
        leaq    0x78(%rcx), %rax
        movdqu  %xmm6, -0x20(%rax)
        movdqu  %xmm7, -0x10(%rax)
        movdqu  %xmm8, 0x00(%rax)
        movdqu  %xmm9, 0x10(%rax)
        movdqu  %xmm10, 0x20(%rax)
        movdqu  %xmm11, 0x30(%rax)
        movdqu  %xmm12, 0x40(%rax)
        movdqu  %xmm13, 0x50(%rax)
        movdqu  %xmm14, 0x60(%rax)
        movdqu  %xmm15, 0x70(%rax)
1:
        xorl    %eax, %eax
        ret

// PlatformLongJump(JumpBuffer in RCX, Value in RDX): resumes at SetJump's return with RAX
// holding Value.
        .globl  PlatformLongJump
        .def    PlatformLongJump; .scl 2; .type 32; .endef
PlatformLongJump:
        movq    0x00(%rcx), %rbx
        movq    0x08(%rcx), %rbp
        movq    0x10(%rcx), %rdi
        movq    0x18(%rcx), %rsi
        movq    0x20(%rcx), %r12
        movq    0x28(%rcx), %r13
        movq    0x30(%rcx), %r14
        movq    0x38(%rcx), %r15
        ldmxcsr 0x50(%rcx)
        leaq    0x78(%rcx), %rax
        movdqu  -0x20(%rax), %xmm6
        movdqu  -0x10(%rax), %xmm7
        movdqu  0x00(%rax), %xmm8
        movdqu  0x10(%rax), %xmm9
        movdqu  0x20(%rax), %xmm10
        movdqu  0x30(%rax), %xmm11
        movdqu  0x40(%rax), %xmm12
        movdqu  0x50(%rax), %xmm13
        movdqu  0x60(%rax), %xmm14
        movdqu  0x70(%rax), %xmm15
        movq    %rdx, %rax
        movq    0x40(%rcx), %rsp
        jmpq    *0x48(%rcx)
