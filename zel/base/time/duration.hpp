// A span of time: unsigned seconds and nanoseconds below 10^9. The
// arithmetic is inline code compiled into every user.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/panicking.hpp"

namespace zel::time {

inline constexpr u32 NANOS_PER_SEC = 1000000000;

struct Duration {
    u64 secs = 0;
    u32 nanos = 0;  // always below NANOS_PER_SEC

    static constexpr Duration zero() { return Duration{}; }
    static constexpr Duration max() { return Duration{UINT64_MAX, NANOS_PER_SEC - 1}; }
    // Carries whole seconds out of the nanoseconds; an overflow of the
    // seconds panics with "overflow in Duration::new".
    static constexpr Duration new_(u64 secs, u32 nanos) {
        if (nanos < NANOS_PER_SEC) return Duration{secs, nanos};
        u64 extra = nanos / NANOS_PER_SEC;
        u64 s;
        if (__builtin_add_overflow(secs, extra, &s)) panicking::panic("overflow in Duration::new", ZEL_HERE());
        return Duration{s, nanos % NANOS_PER_SEC};
    }
    static constexpr Duration from_secs(u64 s) { return Duration{s, 0}; }
    static constexpr Duration from_millis(u64 ms) {
        return Duration{ms / 1000, static_cast<u32>(ms % 1000) * 1000000u};
    }
    static constexpr Duration from_micros(u64 us) {
        return Duration{us / 1000000, static_cast<u32>(us % 1000000) * 1000u};
    }
    static constexpr Duration from_nanos(u64 ns) {
        return Duration{ns / NANOS_PER_SEC, static_cast<u32>(ns % NANOS_PER_SEC)};
    }

    constexpr bool is_zero() const { return secs == 0 && nanos == 0; }
    constexpr u32 subsec_nanos() const { return nanos; }

    constexpr Option<Duration> checked_add(Duration o) const {
        u64 s;
        if (__builtin_add_overflow(secs, o.secs, &s)) return None;
        u32 n = nanos + o.nanos;
        if (n >= NANOS_PER_SEC) {
            n -= NANOS_PER_SEC;
            if (__builtin_add_overflow(s, u64{1}, &s)) return None;
        }
        return Duration{s, n};
    }
    constexpr Option<Duration> checked_sub(Duration o) const {
        u64 s;
        if (__builtin_sub_overflow(secs, o.secs, &s)) return None;
        u32 n;
        if (nanos >= o.nanos) {
            n = nanos - o.nanos;
        } else {
            if (s == 0) return None;
            --s;
            n = nanos + NANOS_PER_SEC - o.nanos;
        }
        return Duration{s, n};
    }
    constexpr Duration saturating_add(Duration o) const {
        Option<Duration> r = checked_add(o);
        return r.is_some() ? r.value() : max();
    }
    constexpr Duration saturating_sub(Duration o) const {
        Option<Duration> r = checked_sub(o);
        return r.is_some() ? r.value() : zero();
    }
    constexpr Duration operator-(Duration o) const {
        Option<Duration> r = checked_sub(o);
        if (r.is_none()) panicking::panic("overflow when subtracting durations", ZEL_HERE());
        return r.value();
    }

    constexpr auto operator<=>(const Duration&) const = default;
};
static_assert(sizeof(Duration) == 16);

}  // namespace zel::time

namespace zel::fmt {}  // namespace zel::fmt

namespace zel::time {

// The Debug form: the largest unit that is at least 1 ("s", "ms", "µs",
// "ns"), a decimal fraction without trailing zeros, or rounded half to even
// to the formatter's precision.
ZEL_API fmt::Result debug_duration(const Duration* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4time65_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..time..Duration$GT$3fmtE");

// The error of making a Duration from float seconds.
struct TryFromFloatSecsError {
    u8 kind;  // 0: the value was negative; otherwise too big or not a number
};
ZEL_API fmt::Result display_try_from_float_secs_error(const TryFromFloatSecsError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4time80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..time..TryFromFloatSecsError$GT$3fmtE");

}  // namespace zel::time

namespace zel::fmt {
template <> struct Debug<time::Duration> {
    static constexpr auto fn = &time::debug_duration;
};
template <> struct Display<time::TryFromFloatSecsError> {
    static constexpr auto fn = &time::display_try_from_float_secs_error;
};
}  // namespace zel::fmt
