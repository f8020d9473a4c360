// Shared pieces of the I/O tests: a scripted reader and writer that record
// what they were offered, and the texts of errors.
#pragma once

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/io/read.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace io_test {

using namespace zel;

inline std::string text(const string::String& s) { return std::string(s.as_str().chars, s.len()); }
inline std::string display(const io::Error& e) { return text(zel::format<"{}">(e)); }
inline bool is_const(const io::Error& e, const io::error::SimpleMessage& m) {
    return e.tag() == io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == &m;
}

// One step of a script: hand out `give` bytes (0 = end of input), or fail
// with the OS error `error`.
struct Step {
    usize give = 0;
    int error = 0;
    static Step bytes(usize n) { return Step{n, 0}; }
    static Step fail(int e) { return Step{0, e}; }
    static Step eof() { return Step{0, 0}; }
};

// A reader that follows its script (end of input after the last step) and
// records the size of every buffer it was offered. The bytes it hands out
// count up from 0 (mod 251), so lost or doubled bytes show. With raw set
// it reads into uninitialised memory, as descriptors do.
struct ScriptReader {
    std::deque<Step> script;
    bool raw = false;
    usize produced = 0;
    std::vector<usize> offered;
    usize overreport = 0;  // added to every count: a broken reader

    usize fill(u8* p, usize cap) {
        offered.push_back(cap);
        if (script.empty()) return 0;
        Step s = script.front();
        if (s.error != 0) return ~usize{0};
        usize n = s.give < cap ? s.give : cap;
        for (usize i = 0; i < n; ++i) p[i] = static_cast<u8>((produced + i) % 251);
        produced += n;
        if (n == s.give) script.pop_front();
        else script.front().give -= n;
        return n;
    }
    io::IoResult<usize> read(BytesMut b) {
        usize n = fill(b.ptr, b.len);
        if (n == ~usize{0}) {
            int e = script.front().error;
            script.pop_front();
            return io::IoResult<usize>::err(zel::io::Error::from_raw_os_error(e));
        }
        return io::IoResult<usize>::ok(n + overreport);
    }
};

// The same reader with its own read_buf that leaves memory as it is.
struct RawScriptReader : ScriptReader {
    io::IoResult<Unit> read_buf(io::BorrowedCursor c) {
        io::IoResult<usize> r = read(BytesMut(c.as_mut_ptr(), c.capacity()));
        if (r.is_err()) return io::IoResult<Unit>::err(std::move(r.error()));
        c.advance(r.value());
        return io::ok();
    }
};

inline bool counts_up(Bytes b, usize from = 0) {
    for (usize i = 0; i < b.len; ++i)
        if (b[i] != static_cast<u8>((from + i) % 251)) return false;
    return true;
}

// A writer that takes at most `chunk` bytes a call, following a script of
// errors and zero-writes, and keeps what it accepted.
struct ScriptWriter {
    std::deque<Step> script;  // consulted per call: give = max accepted (0 = accept nothing)
    usize chunk = ~usize{0};
    std::string got;
    int calls = 0;
    usize overreport = 0;
    bool vectored = false;

    io::IoResult<usize> write(Bytes b) {
        ++calls;
        usize limit = chunk;
        if (!script.empty()) {
            Step s = script.front();
            script.pop_front();
            if (s.error != 0) return io::IoResult<usize>::err(zel::io::Error::from_raw_os_error(s.error));
            limit = s.give;
        }
        usize n = b.len < limit ? b.len : limit;
        got.append(reinterpret_cast<const char*>(b.ptr), n);
        return io::IoResult<usize>::ok(n + overreport);
    }
    io::IoResult<Unit> flush() { return io::ok(); }
};

}  // namespace io_test
