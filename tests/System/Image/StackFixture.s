# A hand-made image for scripts/stack-report: each function's stack is known by hand, and
# the code holds the shapes a linear disassembly gets wrong.
#
#   FixtureEntry  frame 40, calls Dispatch
#   Dispatch      frame 40; a jump table of three cases placed after its code (its index
#                 check a compare, a move and the jump), so that a
#                 linear pass reads the table as instructions and runs on across the first
#                 bytes of Deep. Case 0 releases the frame and jumps to Tail (a tail call),
#                 case 1 calls Deep, case 2 calls through a pointer (into firmware).
#   Deep          frame 216 (two pushes and 200), calls Report
#   Tail          frame 72, calls Leaf
#   Report        frame 56, calls Release while fewer than two Reports are under way
#   Release       frame 40, calls Report: the recursion Report guards
#   Startup       frame 56; calls the three steps of StepTable one after another, through
#                 the register the table was loaded into, in a loop that ends at the test
#                 of its index against the table's size, then calls After
#   StepEarly     frame 40, calls Lookup on one path, before any step has fetched
#   StepFetch     frame 40, calls Fetch on every path
#   StepLate      frame 56, calls Lookup once StepFetch has run
#   After         frame 88, calls Lookup once every step has run
#   Fetch         frame 40; tests and sets Fetched before it calls Lookup, and never clears
#                 it: a guard that turns back every call after its first
#   Lookup        frame 72 (a push and 64), calls Fetch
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
        movl    %ecx, %eax
        ja      .Lout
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

        .globl  Startup
Startup:
        pushq   %rsi
        pushq   %rbx
        subq    $40, %rsp
        xorl    %ebx, %ebx
        leaq    StepTable(%rip), %rsi
.Lnext:
        cmpq    $24, %rbx
        je      .Lsteps_done
        callq   *(%rbx,%rsi)
        addq    $8, %rbx
        jmp     .Lnext
.Lsteps_done:
        callq   After
        addq    $40, %rsp
        popq    %rbx
        popq    %rsi
        retq

        .globl  StepEarly
StepEarly:
        subq    $40, %rsp
        testl   %ecx, %ecx
        je      .Learly_done
        callq   Lookup
.Learly_done:
        addq    $40, %rsp
        retq

        .globl  StepFetch
StepFetch:
        subq    $40, %rsp
        callq   Fetch
        addq    $40, %rsp
        retq

        .globl  StepLate
StepLate:
        subq    $56, %rsp
        callq   Lookup
        addq    $56, %rsp
        retq

        .globl  After
After:
        subq    $88, %rsp
        callq   Lookup
        addq    $88, %rsp
        retq

        .globl  Fetch
Fetch:
        subq    $40, %rsp
        cmpb    $0, Fetched(%rip)
        jne     .Lfetched
        movb    $1, Fetched(%rip)
        callq   Lookup
.Lfetched:
        addq    $40, %rsp
        retq

        .globl  Lookup
Lookup:
        pushq   %rbx
        subq    $64, %rsp
        callq   Fetch
        addq    $64, %rsp
        popq    %rbx
        retq

        .section .rdata,"dr"
        .globl  StepTable
        .p2align 3
StepTable:
        .quad   StepEarly
        .quad   StepFetch
        .quad   StepLate

        .bss
        .globl  ReportDepth
ReportDepth:
        .byte   0
        .globl  Fetched
Fetched:
        .byte   0
