// zel::unwind::try_raw(f, data, on_panic) for AArch64 (see zel/unwind/try.hpp).
//
// data and on_panic live in callee-saved registers across the call of f, so
// the landing pad finds them after the unwinder has restored those
// registers. The landing pad receives the exception pointer in x0.

#include "zel/unwind/try_common.inc"

    TRY_RAW_BEGIN 2
    stp     x29, x30, [sp, #-32]!
    .cfi_def_cfa_offset 32
    .cfi_offset 29, -32
    .cfi_offset 30, -24
    mov     x29, sp
    stp     x19, x20, [sp, #16]
    .cfi_offset 19, -16
    .cfi_offset 20, -8
    mov     x19, x1                 // data
    mov     x20, x2                 // on_panic
    mov     x3, x0
    mov     x0, x1
.Lcall_f:
    blr     x3
.Lcall_f_end:
    mov     w0, #0
.Lreturn:
    .cfi_remember_state
    ldp     x19, x20, [sp, #16]
    .cfi_restore 19
    .cfi_restore 20
    ldp     x29, x30, [sp], #32
    .cfi_restore 29
    .cfi_restore 30
    .cfi_def_cfa_offset 0
    ret
    .cfi_restore_state
.Llanding_pad:
    mov     x1, x0
    mov     x0, x19
.Lcall_on_panic:
    blr     x20
.Lcall_on_panic_end:
    mov     w0, #1
    b       .Lreturn
    TRY_RAW_END
