// The constant-message entry points, by name, with their texts.
#pragma once

#include <utility>

#include "zel/base/panic/const_messages.hpp"

// Pairs a panic function with the label to report it by and the message it is expected to produce.
// The shared signature, a single Location pointer, lets one loop drive functions from several
// namespaces. Calling fn is meant to end in a panic, so a loop over the entries has to catch each
// one before it can go on to the next. Nothing ties name to fn: it is a plain string, and a row
// with the wrong label would still compile. The strings are literals with static lifetime, so an
// entry can be copied freely.
struct ConstPanic {
    const char* name;
    void (*fn)(const zel::panic::Location*);
    const char* text;
};

// The array takes its length from the rows, so a new entry joins any range-based loop by itself.
// Being inline, it is one object shared by the sources that include it, and since it holds only
// addresses and literals it is ready before dynamic initialisation such as test registration.
// Texts are not unique: panic_const_add_overflow and overflow_panic::add share one, so identify an
// entry by name. Nor can a text be derived from its name: the gen_fn_none rows say "should just
// keep returning `None`" for completion and panicking, but "resumed after async drop" for the drop
// case.
inline const ConstPanic CONST_PANICS[] = {
    {"panic_const_add_overflow", &zel::panicking::panic_const::panic_const_add_overflow,
     "attempt to add with overflow"},
    {"panic_const_sub_overflow", &zel::panicking::panic_const::panic_const_sub_overflow,
     "attempt to subtract with overflow"},
    {"panic_const_mul_overflow", &zel::panicking::panic_const::panic_const_mul_overflow,
     "attempt to multiply with overflow"},
    {"panic_const_div_overflow", &zel::panicking::panic_const::panic_const_div_overflow,
     "attempt to divide with overflow"},
    {"panic_const_rem_overflow", &zel::panicking::panic_const::panic_const_rem_overflow,
     "attempt to calculate the remainder with overflow"},
    {"panic_const_neg_overflow", &zel::panicking::panic_const::panic_const_neg_overflow,
     "attempt to negate with overflow"},
    {"panic_const_shl_overflow", &zel::panicking::panic_const::panic_const_shl_overflow,
     "attempt to shift left with overflow"},
    {"panic_const_shr_overflow", &zel::panicking::panic_const::panic_const_shr_overflow,
     "attempt to shift right with overflow"},
    {"panic_const_div_by_zero", &zel::panicking::panic_const::panic_const_div_by_zero, "attempt to divide by zero"},
    {"panic_const_rem_by_zero", &zel::panicking::panic_const::panic_const_rem_by_zero,
     "attempt to calculate the remainder with a divisor of zero"},
    {"panic_const_coroutine_resumed", &zel::panicking::panic_const::panic_const_coroutine_resumed,
     "coroutine resumed after completion"},
    {"panic_const_coroutine_resumed_panic", &zel::panicking::panic_const::panic_const_coroutine_resumed_panic,
     "coroutine resumed after panicking"},
    {"panic_const_coroutine_resumed_drop", &zel::panicking::panic_const::panic_const_coroutine_resumed_drop,
     "coroutine resumed after async drop"},
    {"panic_const_async_fn_resumed", &zel::panicking::panic_const::panic_const_async_fn_resumed,
     "`async fn` resumed after completion"},
    {"panic_const_async_fn_resumed_panic", &zel::panicking::panic_const::panic_const_async_fn_resumed_panic,
     "`async fn` resumed after panicking"},
    {"panic_const_async_fn_resumed_drop", &zel::panicking::panic_const::panic_const_async_fn_resumed_drop,
     "`async fn` resumed after async drop"},
    {"panic_const_async_gen_fn_resumed", &zel::panicking::panic_const::panic_const_async_gen_fn_resumed,
     "`async gen fn` resumed after completion"},
    {"panic_const_async_gen_fn_resumed_panic", &zel::panicking::panic_const::panic_const_async_gen_fn_resumed_panic,
     "`async gen fn` resumed after panicking"},
    {"panic_const_async_gen_fn_resumed_drop", &zel::panicking::panic_const::panic_const_async_gen_fn_resumed_drop,
     "`async gen fn` resumed after async drop"},
    {"panic_const_gen_fn_none", &zel::panicking::panic_const::panic_const_gen_fn_none,
     "`gen fn` should just keep returning `None` after completion"},
    {"panic_const_gen_fn_none_panic", &zel::panicking::panic_const::panic_const_gen_fn_none_panic,
     "`gen fn` should just keep returning `None` after panicking"},
    {"panic_const_gen_fn_none_drop", &zel::panicking::panic_const::panic_const_gen_fn_none_drop,
     "`gen fn` resumed after async drop"},
    {"overflow_panic::add", &zel::num::imp::overflow_panic::add, "attempt to add with overflow"},
    {"overflow_panic::sub", &zel::num::imp::overflow_panic::sub, "attempt to subtract with overflow"},
    {"overflow_panic::mul", &zel::num::imp::overflow_panic::mul, "attempt to multiply with overflow"},
    {"overflow_panic::rem", &zel::num::imp::overflow_panic::rem, "attempt to calculate the remainder with overflow"},
    {"overflow_panic::neg", &zel::num::imp::overflow_panic::neg, "attempt to negate with overflow"},
    {"overflow_panic::shl", &zel::num::imp::overflow_panic::shl, "attempt to shift left with overflow"},
    {"overflow_panic::shr", &zel::num::imp::overflow_panic::shr, "attempt to shift right with overflow"},
    {"overflow_panic::pow", &zel::num::imp::overflow_panic::pow, "attempt to exponentiate with overflow"},
    {"overflow_panic::cast_integer", &zel::num::imp::overflow_panic::cast_integer,
     "attempt to cast integer with overflow"},
    {"int_sqrt::panic_for_negative_argument", &zel::num::imp::int_sqrt::panic_for_negative_argument,
     "argument of integer square root cannot be negative"},
    {"int_log10::panic_for_nonpositive_argument", &zel::num::imp::int_log10::panic_for_nonpositive_argument,
     "argument of integer logarithm must be positive"},
};
