/*
 * Gives the three receive errors their display texts. Each function passes one fixed string to the
 * formatter's pad and returns its result, so the caller sees a formatting failure.
 */
#include "zel/system/sync/mpsc.hpp"

namespace zel::sync::mpsc {

// The texts are padded like any text, so width and alignment apply.
fmt::Result display_recv_error(const RecvError*, fmt::Formatter* f) { return f->pad("receiving on a closed channel"); }

// Disconnected reads the same as RecvError.
fmt::Result display_try_recv_error(const TryRecvError* v, fmt::Formatter* f) {
    return f->pad(*v == TryRecvError::Empty ? Str("receiving on an empty channel")
                                            : Str("receiving on a closed channel"));
}

// Disconnected is worded differently here than in the other two errors.
fmt::Result display_recv_timeout_error(const RecvTimeoutError* v, fmt::Formatter* f) {
    return f->pad(*v == RecvTimeoutError::Timeout ? Str("timed out waiting on channel")
                                                  : Str("channel is empty and sending half is closed"));
}

}  // namespace zel::sync::mpsc
