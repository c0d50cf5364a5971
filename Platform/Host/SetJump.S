// SetJump for the host build: a tail call into the C library's _setjmp, so that the
// context recorded is that of SetJump's caller, as the firmware kit's contract says.
        .text
        .globl  SetJump
        .type   SetJump, @function
SetJump:
        jmp     _setjmp@PLT
        .size   SetJump, .-SetJump
        .section .note.GNU-stack,"",@progbits
