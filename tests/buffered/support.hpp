// The instrumented inner reader and writer of the buffered I/O tests.
// Both follow a script of steps (accept at most n bytes, fail with an OS
// error, report 0, throw a C++ exception) and record every call, so the
// tests see the exact call shapes and where each byte went.
#pragma once

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/io/buffered/buffered.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace buf_test {

using namespace zel;
using io::IoResult;

inline std::string text(const string::String& s) { return std::string(s.as_str().chars, s.len()); }
inline std::string as_std(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
inline std::string as_std(const vec::Vec<u8>& v) { return as_std(v.as_slice()); }
inline Bytes bytes(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
inline std::string display(const io::Error& e) { return text(zel::format<"{}">(e)); }
inline bool is_const(const io::Error& e, const io::error::SimpleMessage& m) {
    return e.tag() == io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == &m;
}
inline io::Error os_error(int code) { return zel::io::Error::from_raw_os_error(code); }
inline bool is_os(const io::Error& e, int code) {
    return e.raw_os_error().is_some() && e.raw_os_error().value() == code;
}

// The exception an inner call throws to unwind through the adapters.
struct InnerUnwound {};

struct Step {
    enum Kind { Accept, Fail, Zero, Throw } kind = Accept;
    usize n = ~usize{0};
    int error = 0;
    static Step accept(usize n) { return Step{Accept, n, 0}; }
    static Step fail(int e) { return Step{Fail, 0, e}; }
    static Step zero() { return Step{Zero, 0, 0}; }
    static Step unwind() { return Step{Throw, 0, 0}; }
};

// A writer: each call takes the next step (accept everything once the
// script is empty). `calls` holds what every call was offered (slices of a
// vectored call joined by '|'), `out` everything accepted.
struct ScriptWriter {
    struct Log {
        std::vector<std::string> calls;
        std::vector<std::string> kinds;  // "write", "write_all", "writev"
        std::string out;
        int flushes = 0;
    };
    Log* log;
    std::deque<Step>* script;
    bool vectored = true;

    Step next() {
        if (script->empty()) return Step{};
        Step s = script->front();
        script->pop_front();
        if (s.kind == Step::Throw) throw InnerUnwound{};
        return s;
    }
    IoResult<usize> take(Bytes b) {
        Step s = next();
        if (s.kind == Step::Fail) return IoResult<usize>::err(os_error(s.error));
        if (s.kind == Step::Zero) return IoResult<usize>::ok(0);
        usize n = s.n < b.len ? s.n : b.len;
        log->out += as_std(Bytes(b.ptr, n));
        return IoResult<usize>::ok(n);
    }
    IoResult<usize> write(Bytes b) {
        log->calls.push_back(as_std(b));
        log->kinds.push_back("write");
        return take(b);
    }
    IoResult<Unit> write_all(Bytes b) {
        log->calls.push_back(as_std(b));
        log->kinds.push_back("write_all");
        IoResult<usize> r = take(b);
        if (r.is_err()) return IoResult<Unit>::err(std::move(r.error()));
        log->out += as_std(Bytes(b.ptr + r.value(), b.len - r.value()));
        return io::ok();
    }
    IoResult<usize> write_vectored(Slice<const io::IoSlice> bufs) {
        std::string joined, all;
        for (usize i = 0; i < bufs.len; ++i) {
            if (i) joined += '|';
            joined += as_std(bufs[i].as_slice());
            all += as_std(bufs[i].as_slice());
        }
        log->calls.push_back(joined);
        log->kinds.push_back("writev");
        return take(bytes(all));
    }
    bool is_write_vectored() const { return vectored; }
    IoResult<Unit> flush() {
        log->flushes++;
        return io::ok();
    }
};

// A reader over `data`: each read takes the next step (hand out at most n
// bytes, fail, ...; as much as asked once the script is empty) and records
// the size it was offered.
struct ScriptReader {
    std::string data;
    usize at = 0;
    std::deque<Step> script{};
    std::vector<usize> offered{};
    std::vector<const u8*> targets{};  // where each read wrote
    int to_end_calls = 0;
    bool vectored = false;

    IoResult<usize> read(BytesMut b) {
        offered.push_back(b.len);
        targets.push_back(b.ptr);
        Step s = script.empty() ? Step{} : script.front();
        if (!script.empty()) script.pop_front();
        if (s.kind == Step::Fail) return IoResult<usize>::err(os_error(s.error));
        if (s.kind == Step::Throw) throw InnerUnwound{};
        usize n = data.size() - at;
        if (n > b.len) n = b.len;
        if (s.kind == Step::Zero) n = 0;
        if (n > s.n) n = s.n;
        for (usize i = 0; i < n; ++i) b.ptr[i] = static_cast<u8>(data[at + i]);
        at += n;
        return IoResult<usize>::ok(n);
    }
    IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs) {
        usize total = 0;
        for (const io::IoSliceMut& s : bufs) total += s.len;
        offered.push_back(total);
        targets.push_back(bufs.len ? bufs[0].base : nullptr);
        usize given = 0;
        for (const io::IoSliceMut& s : bufs)
            for (usize i = 0; i < s.len && at < data.size(); ++i, ++given) s.base[i] = static_cast<u8>(data[at++]);
        return IoResult<usize>::ok(given);
    }
    bool is_read_vectored() const { return vectored; }
};

// The reader borrowed, so tests keep looking at it after handing it over.
struct RefReader {
    ScriptReader* r;
    IoResult<usize> read(BytesMut b) { return r->read(b); }
    IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs) { return r->read_vectored(bufs); }
    bool is_read_vectored() const { return r->vectored; }
    IoResult<usize> read_to_end(vec::Vec<u8>* v) {
        r->to_end_calls++;
        return io::read::default_read_to_end(io::dyn_read(*this), v, None);
    }
};

}  // namespace buf_test
