// The error values of the channels' receiving side and their texts. The
// channel machinery itself is generic code in programs.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::sync::mpsc {

// Every sender is gone and nothing is left to receive.
struct RecvError {};
enum class TryRecvError : u8 { Empty = 0, Disconnected = 1 };
enum class RecvTimeoutError : u8 { Timeout = 0, Disconnected = 1 };

ZEL_API fmt::Result display_recv_error(const RecvError* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync4mpsc74_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sync..mpsc..RecvError$GT$3fmtE");
ZEL_API fmt::Result display_try_recv_error(const TryRecvError* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync4mpsc77_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sync..mpsc..TryRecvError$GT$3fmtE");
ZEL_API fmt::Result display_recv_timeout_error(const RecvTimeoutError* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync4mpsc81_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sync..mpsc..RecvTimeoutError$GT$3fmtE");

}  // namespace zel::sync::mpsc

namespace zel::fmt {
template <typename T> struct Display;
template <> struct Display<sync::mpsc::RecvError> {
    static constexpr auto fn = &sync::mpsc::display_recv_error;
};
template <> struct Display<sync::mpsc::TryRecvError> {
    static constexpr auto fn = &sync::mpsc::display_try_recv_error;
};
template <> struct Display<sync::mpsc::RecvTimeoutError> {
    static constexpr auto fn = &sync::mpsc::display_recv_timeout_error;
};
}  // namespace zel::fmt
