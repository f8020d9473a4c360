// zel::unwind::try_raw(f, data, on_panic) for AArch64 (see zel/unwind/try.hpp).
//
// data and on_panic live in callee-saved registers across the call of f, so
// the landing pad finds them after the unwinder has restored those
// registers. The landing pad receives the exception pointer in x0.

#define TRY_RAW _ZN3zel6unwind7try_rawE
#define EXPORTED_TRY_RAW _ZN3zel9panicking12catch_unwind7try_rawE
#define PERSONALITY _ZN3zel6unwind11personalityE
#define PERSONALITY_REF DW.ref._ZN3zel6unwind11personalityE

    .text
    .globl  TRY_RAW
    .hidden TRY_RAW
    .type   TRY_RAW, %function
// The exported name of the same code: catch sites outside the library
// reach the primitive with one call, not through a forwarding function.
    .globl  EXPORTED_TRY_RAW
    .type   EXPORTED_TRY_RAW, %function
    .p2align 2
TRY_RAW:
EXPORTED_TRY_RAW:
    .cfi_startproc
    .cfi_personality 0x9b, PERSONALITY_REF
    .cfi_lsda 0x1b, .Ltry_lsda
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
    .cfi_endproc
    .size   TRY_RAW, . - TRY_RAW
    .size   EXPORTED_TRY_RAW, . - TRY_RAW

// Call sites relative to the function start, landing pad relative to it as
// well. The call of f is caught by a catch-all; the call of on_panic is
// listed without a landing pad so that an unwind out of it continues to the
// caller instead of finding an uncovered call.
    .section .gcc_except_table, "a", %progbits
    .p2align 2
.Ltry_lsda:
    .byte   0xff                    // landing-pad base: function start
    .byte   0x9b                    // type table: indirect pc-relative sdata4
    .uleb128 .Ltry_types_end - .Ltry_types_offset
.Ltry_types_offset:
    .byte   0x01                    // call sites: uleb128
    .uleb128 .Ltry_call_sites_end - .Ltry_call_sites
.Ltry_call_sites:
    .uleb128 .Lcall_f - TRY_RAW
    .uleb128 .Lcall_f_end - .Lcall_f
    .uleb128 .Llanding_pad - TRY_RAW
    .uleb128 1                      // action record at offset 0
    .uleb128 .Lcall_on_panic - TRY_RAW
    .uleb128 .Lcall_on_panic_end - .Lcall_on_panic
    .uleb128 0                      // no landing pad
    .uleb128 0                      // no action
.Ltry_call_sites_end:
    .byte   1                       // type filter 1: catch
    .byte   0                       // no next action
    .p2align 2
    .word   0                       // type entry 1: catch-all
.Ltry_types_end:

    .hidden PERSONALITY_REF
    .weak   PERSONALITY_REF
    .section .data.rel.local.DW.ref._ZN3zel6unwind11personalityE, "awG", %progbits, DW.ref._ZN3zel6unwind11personalityE, comdat
    .p2align 3
    .type   PERSONALITY_REF, %object
    .size   PERSONALITY_REF, 8
PERSONALITY_REF:
    .xword  PERSONALITY

    .section .note.GNU-stack, "", %progbits
