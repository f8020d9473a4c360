// The clock value behind Instant and SystemTime: signed seconds and
// nanoseconds below 10^9.
#pragma once

#include <time.h>

#include "zel/base/core/option.hpp"
#include "zel/base/time/duration.hpp"

namespace zel::sys::pal::unix_::time {

using zel::time::Duration;

// The clocks behind Instant and SystemTime.
inline constexpr int MONOTONIC_CLOCK = CLOCK_MONOTONIC;
inline constexpr int REALTIME_CLOCK = CLOCK_REALTIME;

struct Timespec {
    i64 tv_sec;
    u32 tv_nsec;  // always below 1 000 000 000

    // Reads the clock; a failure or an impossible value panics.
    ZEL_API static Timespec now(int clock) ZEL_LINK("_ZN3zel3sys3pal4unix4time8Timespec3nowE");

    // self - other when self >= other, else Err(other - self).
    Result<Duration, Duration> sub_timespec(const Timespec& other) const;
    Option<Timespec> checked_add_duration(Duration d) const;
    Option<Timespec> checked_sub_duration(Duration d) const;

    constexpr auto operator<=>(const Timespec&) const = default;
};

// The arithmetic is inline: Instant and SystemTime operations compile into
// their users.
inline Result<Duration, Duration> Timespec::sub_timespec(const Timespec& other) const {
    if (*this >= other) {
        u64 secs;
        u32 nsec;
        if (tv_nsec >= other.tv_nsec) {
            secs = static_cast<u64>(tv_sec) - static_cast<u64>(other.tv_sec);
            nsec = tv_nsec - other.tv_nsec;
        } else {
            secs = static_cast<u64>(tv_sec) - 1 - static_cast<u64>(other.tv_sec);
            nsec = tv_nsec + zel::time::NANOS_PER_SEC - other.tv_nsec;
        }
        return Result<Duration, Duration>::ok(Duration{secs, nsec});
    }
    Result<Duration, Duration> r = other.sub_timespec(*this);
    return Result<Duration, Duration>::err(r.value());
}

inline Option<Timespec> Timespec::checked_add_duration(Duration d) const {
    // The builtins compute exactly across the signed and unsigned operands.
    i64 secs;
    if (__builtin_add_overflow(tv_sec, d.secs, &secs)) return None;
    u32 nsec = tv_nsec + d.nanos;
    if (nsec >= zel::time::NANOS_PER_SEC) {
        nsec -= zel::time::NANOS_PER_SEC;
        if (__builtin_add_overflow(secs, i64{1}, &secs)) return None;
    }
    return Timespec{secs, nsec};
}

inline Option<Timespec> Timespec::checked_sub_duration(Duration d) const {
    i64 secs;
    if (__builtin_sub_overflow(tv_sec, d.secs, &secs)) return None;
    i64 nsec = static_cast<i64>(tv_nsec) - static_cast<i64>(d.nanos);
    if (nsec < 0) {
        nsec += zel::time::NANOS_PER_SEC;
        if (__builtin_sub_overflow(secs, i64{1}, &secs)) return None;
    }
    return Timespec{secs, static_cast<u32>(nsec)};
}

}  // namespace zel::sys::pal::unix_::time
