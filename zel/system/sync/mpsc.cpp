#include "zel/system/sync/mpsc.hpp"

namespace zel::sync::mpsc {

// The texts are padded like any text, so width and alignment apply.
fmt::Result recv_error_display(const RecvError*, fmt::Formatter* f) { return f->pad("receiving on a closed channel"); }

fmt::Result try_recv_error_display(const TryRecvError* v, fmt::Formatter* f) {
    return f->pad(*v == TryRecvError::Empty ? Str("receiving on an empty channel")
                                            : Str("receiving on a closed channel"));
}

fmt::Result recv_timeout_error_display(const RecvTimeoutError* v, fmt::Formatter* f) {
    return f->pad(*v == RecvTimeoutError::Timeout ? Str("timed out waiting on channel")
                                                  : Str("channel is empty and sending half is closed"));
}

}  // namespace zel::sync::mpsc
