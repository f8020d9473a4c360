// zel::unwind::try_raw(f, data, on_panic) for x86_64 (see zel/unwind/try.hpp).
//
// data and on_panic live in callee-saved registers across the call of f, so
// the landing pad finds them after the unwinder has restored those
// registers. The landing pad receives the exception pointer in %rax.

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
    .p2align 4
TRY_RAW:
EXPORTED_TRY_RAW:
    .cfi_startproc
    .cfi_personality 0x9b, PERSONALITY_REF
    .cfi_lsda 0x1b, .Ltry_lsda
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
    .long   0                       // type entry 1: catch-all
.Ltry_types_end:

    .hidden PERSONALITY_REF
    .weak   PERSONALITY_REF
    .section .data.rel.local.DW.ref._ZN3zel6unwind11personalityE, "awG", %progbits, DW.ref._ZN3zel6unwind11personalityE, comdat
    .p2align 3
    .type   PERSONALITY_REF, %object
    .size   PERSONALITY_REF, 8
PERSONALITY_REF:
    .quad   PERSONALITY

    .section .note.GNU-stack, "", %progbits
