# A hand-made image for scripts/stack-report: each function's stack is known by hand, and
# the code holds the shapes a linear disassembly gets wrong.
#
#   FixtureEntry  frame 40, calls Dispatch
#   Dispatch      frame 40; a jump table of three cases placed after its code, so that a
#                 linear pass reads the table as instructions and runs on across the first
#                 bytes of Deep. Case 0 releases the frame and jumps to Tail (a tail call),
#                 case 1 calls Deep, case 2 calls through a pointer (into firmware).
#   Deep          frame 216 (two pushes and 200), calls Report
#   Tail          frame 72, calls Leaf
#   Report        frame 56, calls Release while fewer than two Reports are under way
#   Release       frame 40, calls Report: the recursion Report guards
        .text
        .globl  FixtureEntry
FixtureEntry:
        pushq   %rbx
        subq    $32, %rsp
        callq   Dispatch
        addq    $32, %rsp
        popq    %rbx
        retq

        .globl  Dispatch
Dispatch:
        subq    $40, %rsp
        cmpl    $2, %ecx
        ja      .Lout
        movl    %ecx, %eax
        leaq    .Ltable(%rip), %rdx
        movslq  (%rdx,%rax,4), %rax
        addq    %rdx, %rax
        jmpq    *%rax
.Lcase0:
        addq    $40, %rsp
        jmp     Tail
.Lcase1:
        callq   Deep
        jmp     .Lout
.Lcase2:
        callq   *%r8
.Lout:
        addq    $40, %rsp
        retq
.Ltable:
        .long   .Lcase0-.Ltable
        .long   .Lcase1-.Ltable
        .long   .Lcase2-.Ltable

        .globl  Deep
Deep:
        pushq   %rsi
        pushq   %rdi
        subq    $200, %rsp
        callq   Report
        addq    $200, %rsp
        popq    %rdi
        popq    %rsi
        retq

        .globl  Tail
Tail:
        subq    $72, %rsp
        callq   Leaf
        addq    $72, %rsp
        retq

        .globl  Leaf
Leaf:
        retq

        .globl  Report
Report:
        pushq   %rbx
        subq    $48, %rsp
        cmpb    $2, ReportDepth(%rip)
        jae     .Lrefused
        incb    ReportDepth(%rip)
        callq   Release
        decb    ReportDepth(%rip)
.Lrefused:
        addq    $48, %rsp
        popq    %rbx
        retq

        .globl  Release
Release:
        subq    $40, %rsp
        callq   Report
        addq    $40, %rsp
        retq

        .bss
        .globl  ReportDepth
ReportDepth:
        .byte   0
