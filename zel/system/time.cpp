/*
 * Reads the monotonic and the wall clock into the two time types and prints them; both debug
 * printers share one helper, so their output differs only in the type name.
 */
#include "zel/system/time.hpp"

#include "zel/base/fmt/compile.hpp"

namespace zel::time {

Instant Instant::now() { return Instant{Timespec::now(sys::pal::unix_::time::MONOTONIC_CLOCK)}; }
SystemTime SystemTime::now() { return SystemTime{Timespec::now(sys::pal::unix_::time::REALTIME_CLOCK)}; }

namespace {
fmt::Result debug_timespec(Str name, const Timespec& t, fmt::Formatter* f) {
    return f->debug_struct_field2_finish(name, "tv_sec", fmt::debug_value(t.tv_sec), "tv_nsec",
                                         fmt::debug_value(t.tv_nsec));
}
}  // namespace

fmt::Result debug_instant(const Instant* v, fmt::Formatter* f) { return debug_timespec("Instant", v->t, f); }
fmt::Result debug_system_time(const SystemTime* v, fmt::Formatter* f) { return debug_timespec("SystemTime", v->t, f); }
// The error value is ignored: the text is the same for a nanosecond or a year.
fmt::Result display_system_time_error(const SystemTimeError*, fmt::Formatter* f) {
    return f->write_str("second time provided was later than self");
}

}  // namespace zel::time
