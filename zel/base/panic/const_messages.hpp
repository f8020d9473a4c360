// The constant-message panics the compiler emits for failed arithmetic and
// resumed coroutines: each takes only the caller's location and unwinds
// with its fixed text.
#pragma once

#include "zel/base/panic/location.hpp"

namespace zel::panicking::panic_const {
// The link string spells the qualified name with each part preceded by its length: 24 is the 12
// characters of "panic_const_" plus the 12 of "add_overflow". A rename has to update both the part
// and its count. The string carries no parameter types, so a changed signature does not show in
// it. [[noreturn]] stands on this first declaration and the definitions need not repeat it; a body
// that did return would be undefined behaviour.
[[noreturn]] ZEL_API void panic_const_add_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_add_overflowE");
[[noreturn]] ZEL_API void panic_const_sub_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_sub_overflowE");
[[noreturn]] ZEL_API void panic_const_mul_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_mul_overflowE");
// Division overflows in two's complement for the minimum divided by -1: with 32 bits, -2147483648
// / -1 would be 2147483648, one above the largest value.
[[noreturn]] ZEL_API void panic_const_div_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_div_overflowE");
// The matching remainder is mathematically 0, but the division behind it has the quotient that
// does not fit.
[[noreturn]] ZEL_API void panic_const_rem_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_rem_overflowE");
// For a signed 8-bit value, negating -128 would give 128, one above the maximum of 127.
[[noreturn]] ZEL_API void panic_const_neg_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_neg_overflowE");
[[noreturn]] ZEL_API void panic_const_shl_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_shl_overflowE");
[[noreturn]] ZEL_API void panic_const_shr_overflow(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const24panic_const_shr_overflowE");
[[noreturn]] ZEL_API void panic_const_div_by_zero(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const23panic_const_div_by_zeroE");
[[noreturn]] ZEL_API void panic_const_rem_by_zero(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const23panic_const_rem_by_zeroE");
// From here to the end of the namespace the functions form a grid: four kinds of body (coroutine,
// `async fn`, `async gen fn`, `gen fn`), each with three ways of having ended. The plain name
// means completion, `_panic` a panic and `_drop` an async drop.
[[noreturn]] ZEL_API void panic_const_coroutine_resumed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const29panic_const_coroutine_resumedE");
[[noreturn]] ZEL_API void panic_const_coroutine_resumed_panic(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const35panic_const_coroutine_resumed_panicE");
[[noreturn]] ZEL_API void panic_const_coroutine_resumed_drop(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const34panic_const_coroutine_resumed_dropE");
[[noreturn]] ZEL_API void panic_const_async_fn_resumed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const28panic_const_async_fn_resumedE");
[[noreturn]] ZEL_API void panic_const_async_fn_resumed_panic(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const34panic_const_async_fn_resumed_panicE");
[[noreturn]] ZEL_API void panic_const_async_fn_resumed_drop(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const33panic_const_async_fn_resumed_dropE");
[[noreturn]] ZEL_API void panic_const_async_gen_fn_resumed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const32panic_const_async_gen_fn_resumedE");
[[noreturn]] ZEL_API void panic_const_async_gen_fn_resumed_panic(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const38panic_const_async_gen_fn_resumed_panicE");
[[noreturn]] ZEL_API void panic_const_async_gen_fn_resumed_drop(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const37panic_const_async_gen_fn_resumed_dropE");
// The suffix `none` replaces `resumed` for this kind, in the function name and in its link string
// alike.
[[noreturn]] ZEL_API void panic_const_gen_fn_none(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const23panic_const_gen_fn_noneE");
[[noreturn]] ZEL_API void panic_const_gen_fn_none_panic(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const29panic_const_gen_fn_none_panicE");
[[noreturn]] ZEL_API void panic_const_gen_fn_none_drop(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking11panic_const28panic_const_gen_fn_none_dropE");
}  // namespace zel::panicking::panic_const

namespace zel::num::imp::overflow_panic {
// The short names do not clash with the panic_const set because the link string includes the
// namespace path. There is no division entry in this group, while pow and cast_integer have no
// counterpart in panic_const.
[[noreturn]] ZEL_API void add(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3addE");
[[noreturn]] ZEL_API void sub(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3subE");
[[noreturn]] ZEL_API void mul(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3mulE");
[[noreturn]] ZEL_API void rem(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3remE");
[[noreturn]] ZEL_API void neg(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3negE");
[[noreturn]] ZEL_API void shl(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3shlE");
[[noreturn]] ZEL_API void shr(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3shrE");
[[noreturn]] ZEL_API void pow(const panic::Location* caller) ZEL_LINK("_ZN3zel3num3imp14overflow_panic3powE");
[[noreturn]] ZEL_API void cast_integer(const panic::Location* caller)
    ZEL_LINK("_ZN3zel3num3imp14overflow_panic12cast_integerE");
}  // namespace zel::num::imp::overflow_panic

// The argument checks of the integer square root and logarithm, at the
// caller's location.
namespace zel::num::imp::int_sqrt {
// Zero is not covered by this message, since its square root is 0; only arguments below zero are.
[[noreturn]] ZEL_API void panic_for_negative_argument(const panic::Location* caller)
    ZEL_LINK("_ZN3zel3num3imp8int_sqrt27panic_for_negative_argumentE");
}  // namespace zel::num::imp::int_sqrt
namespace zel::num::imp::int_log10 {
// Stricter than the square root's check: zero is refused as well, because a logarithm is undefined
// there.
[[noreturn]] ZEL_API void panic_for_nonpositive_argument(const panic::Location* caller)
    ZEL_LINK("_ZN3zel3num3imp9int_log1030panic_for_nonpositive_argumentE");
}  // namespace zel::num::imp::int_log10
