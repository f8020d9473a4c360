// zel::unwind::try_raw(f, data, on_panic) for x86_64 (see zel/unwind/try.hpp).
//
// data and on_panic live in callee-saved registers across the call of f, so
// the landing pad finds them after the unwinder has restored those
// registers. The landing pad receives the exception pointer in %rax.

#include "zel/unwind/try_common.inc"

    TRY_RAW_BEGIN 4
    pushq   %rbx
    .cfi_def_cfa_offset 16
    .cfi_offset %rbx, -16
    pushq   %r12
    .cfi_def_cfa_offset 24
    .cfi_offset %r12, -24
    subq    $8, %rsp                // 16-byte alignment at the calls
    .cfi_def_cfa_offset 32
    movq    %rsi, %rbx              // data
    movq    %rdx, %r12              // on_panic
    movq    %rdi, %rax
    movq    %rsi, %rdi
.Lcall_f:
    call    *%rax
.Lcall_f_end:
    xorl    %eax, %eax
.Lreturn:
    .cfi_remember_state
    addq    $8, %rsp
    .cfi_def_cfa_offset 24
    popq    %r12
    .cfi_restore %r12
    .cfi_def_cfa_offset 16
    popq    %rbx
    .cfi_restore %rbx
    .cfi_def_cfa_offset 8
    ret
    .cfi_restore_state
.Llanding_pad:
    movq    %rbx, %rdi
    movq    %rax, %rsi
.Lcall_on_panic:
    call    *%r12
.Lcall_on_panic_end:
    movl    $1, %eax
    jmp     .Lreturn
    TRY_RAW_END
