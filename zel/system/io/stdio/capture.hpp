// The targets of the printing functions and the per-thread output capture
// that takes their output instead of the stream.
#pragma once

#include <atomic>

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sync/poison/mutex.hpp"

namespace zel::io::stdio {

// ------------------------------------------------------------- printing
// The targets of the printing functions: the thread's capture sink when one
// is installed, else the stream. A failure panics with
// "failed printing to stdout: <error>" (or stderr).
ZEL_API void _print(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio6_printE");
ZEL_API void _eprint(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio7_eprintE");

// ------------------------------------------------------- output capture
// The capture sink: a shared, reference-counted byte vector behind a mutex.
struct CaptureSink {
    std::atomic<usize> strong;
    sync::poison::mutex::Mutex<vec::Vec<u8>> data;
};

// One counted reference to a sink (or nothing).
// A reference as exported signatures carry it (trivially copyable, one
// register): the sink's address, owning one count; null for nothing.
// OutputCapture converts from and into it.
struct [[nodiscard]] RawOutputCapture {
    CaptureSink* sink;
};

class OutputCapture {
public:
    OutputCapture() = default;
    ZEL_API static RawOutputCapture new_() ZEL_LINK("_ZN3zel2io5stdio13OutputCapture3newE");
    OutputCapture(RawOutputCapture r) : p_(r.sink) {}
    operator RawOutputCapture() && { return RawOutputCapture{into_raw()}; }
    OutputCapture(const OutputCapture& o) : p_(o.p_) {
        if (p_ != nullptr) p_->strong.fetch_add(1, std::memory_order_relaxed);
    }
    OutputCapture(OutputCapture&& o) : p_(o.p_) { o.p_ = nullptr; }
    OutputCapture& operator=(OutputCapture&& o) {
        if (this != &o) {
            release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    OutputCapture& operator=(const OutputCapture&) = delete;
    ~OutputCapture() { release(); }

    bool is_some() const { return p_ != nullptr; }
    CaptureSink* get() const { return p_; }
    CaptureSink* into_raw() {
        CaptureSink* p = p_;
        p_ = nullptr;
        return p;
    }
    static OutputCapture from_raw(CaptureSink* p) {
        OutputCapture c;
        c.p_ = p;
        return c;
    }

private:
    void release() {
        if (p_ != nullptr && p_->strong.fetch_sub(1, std::memory_order_release) == 1) free_sink(p_);
        p_ = nullptr;
    }
    ZEL_API static void free_sink(CaptureSink* p) ZEL_LINK("_ZN3zel2io5stdio13OutputCapture9free_sinkE");
    CaptureSink* p_ = nullptr;
};

// Installs sink (or nothing) as this thread's capture and returns the one
// before. Panics with "cannot access a Thread Local Storage value during or
// after destruction" once the thread's slot is gone.
ZEL_API RawOutputCapture set_output_capture(RawOutputCapture sink) ZEL_LINK("_ZN3zel2io5stdio18set_output_captureE");
// The same, but false (and the sink dropped) instead of the panic.
ZEL_API bool try_set_output_capture(RawOutputCapture sink, OutputCapture* previous)
    ZEL_LINK("_ZN3zel2io5stdio22try_set_output_captureE");
// Whether the output went to this thread's capture sink.
ZEL_API bool print_to_buffer_if_capture_used(fmt::Arguments args)
    ZEL_LINK("_ZN3zel2io5stdio31print_to_buffer_if_capture_usedE");
// Capture sink, else standard error; errors are dropped.
ZEL_API void attempt_print_to_stderr(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio23attempt_print_to_stderrE");

// Set the first time a capture is installed; until then printing does not
// touch the thread-local slot.
ZEL_API extern constinit std::atomic<bool> OUTPUT_CAPTURE_USED;

}  // namespace zel::io::stdio
