/*
 * Supplies the bodies of the fixed-text panics. Each function pairs one string literal with the
 * location it was given and hands both to panicking::panic, which wraps the text as format
 * arguments and starts an unwinding panic. No state is shared and no operand is received, so a
 * report names the kind of failure and the place but not the values involved. The arithmetic texts
 * under overflow_panic that have a counterpart in panic_const repeat it word for word, so a change
 * of wording has to be made in both places to keep the reports alike.
 */
#include "zel/base/panic/const_messages.hpp"

#include "zel/base/panicking.hpp"

namespace zel::panicking::panic_const {

// Two things called panic meet here: before `::` lookup ignores functions, so `panic::Location`
// finds the namespace zel::panic, while the plain call finds the function in the enclosing
// zel::panicking.
void panic_const_add_overflow(const panic::Location* caller) { panic("attempt to add with overflow", caller); }
void panic_const_sub_overflow(const panic::Location* caller) { panic("attempt to subtract with overflow", caller); }
void panic_const_mul_overflow(const panic::Location* caller) { panic("attempt to multiply with overflow", caller); }
void panic_const_div_overflow(const panic::Location* caller) { panic("attempt to divide with overflow", caller); }
void panic_const_rem_overflow(const panic::Location* caller) {
    panic("attempt to calculate the remainder with overflow", caller);
}
void panic_const_neg_overflow(const panic::Location* caller) { panic("attempt to negate with overflow", caller); }
void panic_const_shl_overflow(const panic::Location* caller) { panic("attempt to shift left with overflow", caller); }
void panic_const_shr_overflow(const panic::Location* caller) { panic("attempt to shift right with overflow", caller); }
// The zero-divisor texts are kept apart from the overflow ones because no quotient exists here at
// all, rather than one that does not fit.
void panic_const_div_by_zero(const panic::Location* caller) { panic("attempt to divide by zero", caller); }
void panic_const_rem_by_zero(const panic::Location* caller) {
    panic("attempt to calculate the remainder with a divisor of zero", caller);
}
void panic_const_coroutine_resumed(const panic::Location* caller) {
    panic("coroutine resumed after completion", caller);
}
void panic_const_coroutine_resumed_panic(const panic::Location* caller) {
    panic("coroutine resumed after panicking", caller);
}
void panic_const_coroutine_resumed_drop(const panic::Location* caller) {
    panic("coroutine resumed after async drop", caller);
}
void panic_const_async_fn_resumed(const panic::Location* caller) {
    panic("`async fn` resumed after completion", caller);
}
void panic_const_async_fn_resumed_panic(const panic::Location* caller) {
    panic("`async fn` resumed after panicking", caller);
}
void panic_const_async_fn_resumed_drop(const panic::Location* caller) {
    panic("`async fn` resumed after async drop", caller);
}
void panic_const_async_gen_fn_resumed(const panic::Location* caller) {
    panic("`async gen fn` resumed after completion", caller);
}
void panic_const_async_gen_fn_resumed_panic(const panic::Location* caller) {
    panic("`async gen fn` resumed after panicking", caller);
}
void panic_const_async_gen_fn_resumed_drop(const panic::Location* caller) {
    panic("`async gen fn` resumed after async drop", caller);
}
void panic_const_gen_fn_none(const panic::Location* caller) {
    panic("`gen fn` should just keep returning `None` after completion", caller);
}
void panic_const_gen_fn_none_panic(const panic::Location* caller) {
    panic("`gen fn` should just keep returning `None` after panicking", caller);
}
// Worded as "resumed", unlike the other two `gen fn` texts, which speak of returning `None`.
void panic_const_gen_fn_none_drop(const panic::Location* caller) { panic("`gen fn` resumed after async drop", caller); }

}  // namespace zel::panicking::panic_const

namespace zel::num::imp::overflow_panic {

// These functions lie outside zel::panicking, so the call has to be qualified; a bare `panic`
// would find only the namespace zel::panic.
void add(const panic::Location* caller) { panicking::panic("attempt to add with overflow", caller); }
void sub(const panic::Location* caller) { panicking::panic("attempt to subtract with overflow", caller); }
void mul(const panic::Location* caller) { panicking::panic("attempt to multiply with overflow", caller); }
void rem(const panic::Location* caller) {
    panicking::panic("attempt to calculate the remainder with overflow", caller);
}
void neg(const panic::Location* caller) { panicking::panic("attempt to negate with overflow", caller); }
void shl(const panic::Location* caller) { panicking::panic("attempt to shift left with overflow", caller); }
void shr(const panic::Location* caller) { panicking::panic("attempt to shift right with overflow", caller); }
void pow(const panic::Location* caller) { panicking::panic("attempt to exponentiate with overflow", caller); }
// The values are not reported: a cast of 300 to an unsigned 8-bit type, whose largest value is
// 255, would show neither number.
void cast_integer(const panic::Location* caller) { panicking::panic("attempt to cast integer with overflow", caller); }

}  // namespace zel::num::imp::overflow_panic

namespace zel::num::imp::int_sqrt {
void panic_for_negative_argument(const panic::Location* caller) {
    panicking::panic("argument of integer square root cannot be negative", caller);
}
}  // namespace zel::num::imp::int_sqrt

namespace zel::num::imp::int_log10 {
void panic_for_nonpositive_argument(const panic::Location* caller) {
    panicking::panic("argument of integer logarithm must be positive", caller);
}
}  // namespace zel::num::imp::int_log10
