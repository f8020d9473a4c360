// Clocks: the monotonic Instant and the wall-clock SystemTime.
#pragma once

#include "zel/system/sys/pal/unix/time.hpp"

namespace zel::time {

using sys::pal::unix_::time::Timespec;

// A reading of the monotonic clock. The checked methods do the arithmetic and the rest wrap them,
// differing only in what they make of None: differences become zero, while sums with a Duration
// panic.
struct Instant {
    Timespec t;

    ZEL_API static Instant now() ZEL_LINK("_ZN3zel4time7Instant3nowE");
    // None when earlier is in fact the later one: 7 s since 5 s gives 2 s, 5 s since 7 s gives
    // None. The error of sub_timespec holds the reversed distance, which is dropped here.
    Option<Duration> checked_duration_since(Instant earlier) const {
        auto r = t.sub_timespec(earlier.t);
        if (r.is_err()) return None;
        return r.value();
    }
    Duration saturating_duration_since(Instant earlier) const {
        Option<Duration> d = checked_duration_since(earlier);
        return d.is_some() ? d.value() : Duration::zero();
    }
    // Saturates rather than panics, as does operator- on two instants. Zero can therefore mean
    // equal or swapped; call checked_duration_since where that matters.
    Duration duration_since(Instant earlier) const { return saturating_duration_since(earlier); }
    Duration elapsed() const { return now().saturating_duration_since(*this); }
    Option<Instant> checked_add(Duration d) const {
        Option<Timespec> r = t.checked_add_duration(d);
        if (r.is_none()) return None;
        return Instant{r.value()};
    }
    Option<Instant> checked_sub(Duration d) const {
        Option<Timespec> r = t.checked_sub_duration(d);
        if (r.is_none()) return None;
        return Instant{r.value()};
    }
    // Panics when the sum cannot be represented; use checked_add for a duration that may be huge.
    Instant operator+(Duration d) const {
        Option<Instant> r = checked_add(d);
        if (r.is_none()) panicking::panic("overflow when adding duration to instant", ZEL_HERE());
        return r.value();
    }
    Instant operator-(Duration d) const {
        Option<Instant> r = checked_sub(d);
        if (r.is_none()) panicking::panic("overflow when subtracting duration from instant", ZEL_HERE());
        return r.value();
    }
    Duration operator-(Instant earlier) const { return saturating_duration_since(earlier); }
    // The sum is complete before the assignment, so an overflow panics with this instant
    // unchanged.
    Instant& operator+=(Duration d) { return *this = *this + d; }
    Instant& operator-=(Duration d) { return *this = *this - d; }
    auto operator<=>(const Instant&) const = default;
};

// The second time was later than the first, by this much.
struct SystemTimeError {
    Duration d;
    Duration duration() const { return d; }
};

// A reading of the wall clock, which can be set back between two readings. Differences therefore
// return a Result instead of quietly becoming zero as they do for Instant.
struct SystemTime {
    Timespec t;

    static constexpr SystemTime UNIX_EPOCH() { return SystemTime{Timespec{0, 0}}; }
    // The nanosecond part stops one short of a full second, at 999,999,999. saturating_add returns
    // this value on overflow.
    static constexpr SystemTime MAX() { return SystemTime{Timespec{INT64_MAX, NANOS_PER_SEC - 1}}; }
    // Nanoseconds count forward from tv_sec even when that is negative, so the earliest time has 0
    // there, not the largest value.
    static constexpr SystemTime MIN() { return SystemTime{Timespec{INT64_MIN, 0}}; }

    ZEL_API static SystemTime now() ZEL_LINK("_ZN3zel4time10SystemTime3nowE");
    // The error carries how far earlier lies ahead: 10 s since 13 s fails with a duration of 3 s,
    // and SystemTimeError::duration() returns it.
    Result<Duration, SystemTimeError> duration_since(SystemTime earlier) const {
        auto r = t.sub_timespec(earlier.t);
        if (r.is_err()) return Result<Duration, SystemTimeError>::err(SystemTimeError{r.error()});
        return Result<Duration, SystemTimeError>::ok(r.value());
    }
    // Fails if the clock now reads earlier than this time, for example after it was set back.
    Result<Duration, SystemTimeError> elapsed() const { return now().duration_since(*this); }
    Duration saturating_duration_since(SystemTime earlier) const {
        auto r = duration_since(earlier);
        return r.is_ok() ? r.value() : Duration::zero();
    }
    Option<SystemTime> checked_add(Duration d) const {
        Option<Timespec> r = t.checked_add_duration(d);
        if (r.is_none()) return None;
        return SystemTime{r.value()};
    }
    Option<SystemTime> checked_sub(Duration d) const {
        Option<Timespec> r = t.checked_sub_duration(d);
        if (r.is_none()) return None;
        return SystemTime{r.value()};
    }
    // The only failure of checked_add is taken to be running past the top of the range, hence MAX;
    // saturating_sub mirrors this with MIN.
    SystemTime saturating_add(Duration d) const {
        Option<SystemTime> r = checked_add(d);
        return r.is_some() ? r.value() : MAX();
    }
    SystemTime saturating_sub(Duration d) const {
        Option<SystemTime> r = checked_sub(d);
        return r.is_some() ? r.value() : MIN();
    }
    SystemTime operator+(Duration d) const {
        Option<SystemTime> r = checked_add(d);
        if (r.is_none()) panicking::panic("overflow when adding duration to `SystemTime`", ZEL_HERE());
        return r.value();
    }
    SystemTime operator-(Duration d) const {
        Option<SystemTime> r = checked_sub(d);
        if (r.is_none()) panicking::panic("overflow when subtracting duration from `SystemTime`", ZEL_HERE());
        return r.value();
    }
    SystemTime& operator+=(Duration d) { return *this = *this + d; }
    SystemTime& operator-=(Duration d) { return *this = *this - d; }
    auto operator<=>(const SystemTime&) const = default;
};

ZEL_API fmt::Result debug_instant(const Instant* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4time64_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..time..Instant$GT$3fmtE");
ZEL_API fmt::Result debug_system_time(const SystemTime* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4time67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..time..SystemTime$GT$3fmtE");
ZEL_API fmt::Result display_system_time_error(const SystemTimeError* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4time74_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..time..SystemTimeError$GT$3fmtE");

}  // namespace zel::time

namespace zel::fmt {
template <> struct Debug<time::Instant> {
    static constexpr auto fn = &time::debug_instant;
};
template <> struct Debug<time::SystemTime> {
    static constexpr auto fn = &time::debug_system_time;
};
template <> struct Display<time::SystemTimeError> {
    static constexpr auto fn = &time::display_system_time_error;
};
}  // namespace zel::fmt
