// The reading defaults against scripted readers: the windows read_to_end
// offers (probe, hint limits, lifting), what stays after errors, the UTF-8
// guard, exact reads, and the panics of readers that report too much.
#include <gtest/gtest.h>

#include "io_support.hpp"

using namespace io_test;
using zel::io::IoResult;

namespace {

// The tests run the library's default reading functions through io::dyn_read on readers that
// follow a script, then compare the result, the vector or buffer, and the list of window sizes the
// reader recorded. RawScriptReader has its own read_buf and writes straight into the spare memory,
// while the same object cast to ScriptReader goes in as a reader that only has read, so one script
// can cover both routes. Scripted bytes count up modulo 251, so counts_up finds a lost, doubled or
// moved byte. A script is used up as it is read, so each run needs a fresh reader, and once it is
// empty each further read reports end of input. hint_max is the largest usize, from which the hint
// table builds values that overflow.
usize hint_max() { return ~usize{0}; }

// The empty script answers the first read with 0, so the end is known before the vector has to
// grow and its capacity stays 0.
TEST(ReadToEnd, EmptyStreamIntoEmptyVectorAllocatesNothing) {
    ScriptReader r;
    vec::Vec<u8> v;
    IoResult<usize> n = io::read::default_read_to_end(io::dyn_read(r), &v, None);
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(r.offered, std::vector<usize>{32});  // only the stack probe
}

// A full vector does not show whether the stream has ended. Growing it just to ask would spoil a
// buffer the caller sized exactly, so the question is put with a small read elsewhere, and only
// further data would justify more capacity.
TEST(ReadToEnd, ExactlySizedVectorKeepsItsCapacity) {
    for (bool raw : {false, true}) {
        RawScriptReader r;
        r.script = {Step::bytes(100)};
        vec::Vec<u8> v = vec::Vec<u8>::with_capacity(100);
        // The cast changes the static type that dyn_read sees, which hides read_buf; without it
        // both rounds would take the same route.
        IoResult<usize> n = raw ? io::read::default_read_to_end(io::dyn_read(r), &v, None)
                                : io::read::default_read_to_end(io::dyn_read(static_cast<ScriptReader&>(r)), &v, None);
        ASSERT_TRUE(n.is_ok());
        EXPECT_EQ(n.value(), 100u);
        EXPECT_EQ(v.capacity(), 100u) << "raw=" << raw;
        EXPECT_TRUE(counts_up(v.as_slice()));
        // The window fit the vector; the end was found by the 32-byte probe.
        EXPECT_EQ(r.offered, (std::vector<usize>{100, 32}));
    }
}

// Per-read limits from the size hint: they never change with a hint.
TEST(ReadToEnd, HintGivesTheRoundedLimit) {
    // The limits fit hint + 1024 rounded up to a multiple of 8192: 7168 + 1024 = 8192 stays, 7169
    // + 1024 = 8193 becomes 16384. The last three rows overflow and get the plain 8192: the first
    // two in the addition, while hint_max() - 1024 survives it and overflows in the rounding.
    struct Case {
        usize hint, limit;
    } cases[] = {{0, 8192},
                 {100, 8192},
                 {7168, 8192},
                 {7169, 16384},
                 {8192, 16384},
                 {hint_max(), 8192},
                 {hint_max() - 1023, 8192},
                 {hint_max() - 1024, 8192}};
    for (const Case& c : cases) {
        RawScriptReader r;
        r.script = {Step::bytes(200000)};
        // With 1 MiB of room and 200000 bytes to read, neither the spare capacity nor the data
        // shortens the first two windows, so the recorded sizes are the limit itself.
        vec::Vec<u8> v = vec::Vec<u8>::with_capacity(1 << 20);
        IoResult<usize> n = io::read::default_read_to_end(io::dyn_read(r), &v, Option<usize>(c.hint));
        ASSERT_TRUE(n.is_ok());
        EXPECT_EQ(n.value(), 200000u);
        ASSERT_GE(r.offered.size(), 3u);
        EXPECT_EQ(r.offered[0], c.limit) << "hint " << c.hint;
        EXPECT_EQ(r.offered[1], c.limit) << "hint " << c.hint;
        EXPECT_TRUE(counts_up(v.as_slice()));
    }
}

// Without a hint the first read is 8 KiB; a read into memory nobody had
// initialised lifts the limit, so the next window is the whole spare room.
TEST(ReadToEnd, WithoutHintTheLimitIsLiftedAfterTheFirstRead) {
    for (bool raw : {false, true}) {
        RawScriptReader r;
        r.script = {Step::bytes(100000)};
        vec::Vec<u8> v = vec::Vec<u8>::with_capacity(1 << 17);
        IoResult<usize> n = raw ? io::read::default_read_to_end(io::dyn_read(r), &v, None)
                                : io::read::default_read_to_end(io::dyn_read(static_cast<ScriptReader&>(r)), &v, None);
        ASSERT_TRUE(n.is_ok());
        ASSERT_GE(r.offered.size(), 2u);
        EXPECT_EQ(r.offered[0], 8192u);
        // The first read filled 8192 of the 131072 bytes, so the second window is the remaining
        // 122880, although only 91808 bytes are left to read.
        EXPECT_EQ(r.offered[1], (usize{1} << 17) - 8192) << "raw=" << raw;
        EXPECT_EQ(v.len(), 100000u);
        EXPECT_TRUE(counts_up(v.as_slice()));
    }
}

// A zero-filling reader that returned less than its window left the rest
// initialised: the next window ends exactly there.
TEST(ReadToEnd, NextWindowEndsAtTheInitialisedMark) {
    ScriptReader r;
    // A step ends a read even when more data follows, so the separate first step of 100 bytes
    // forces the short read.
    r.script = {Step::bytes(100), Step::bytes(100000)};
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(1 << 17);
    ASSERT_TRUE(io::read::default_read_to_end(io::dyn_read(r), &v, None).is_ok());
    ASSERT_GE(r.offered.size(), 3u);
    EXPECT_EQ(r.offered[0], 8192u);
    // After the first read 100 bytes are filled and 8192 are initialised. A window of 8092 ends at
    // that mark and needs no new zeroing.
    EXPECT_EQ(r.offered[1], 8192u - 100);
    EXPECT_TRUE(counts_up(v.as_slice()));
}

// The error result carries no count, so the vector's length is the caller's only way to learn how
// much arrived. The text put in beforehand shows that old content survives and that new bytes go
// after it.
TEST(ReadToEnd, DataBeforeAnErrorStaysInTheVector) {
    struct Case {
        std::deque<Step> script;
        usize kept;
    } cases[] = {
        {{Step::bytes(5000), Step::fail(EIO)}, 5000},
        {{Step::bytes(10), Step::fail(ECONNRESET)}, 10},  // the error comes at the probe-sized tail
        {{Step::fail(EIO)}, 0},                           // at the very first probe
    };
    for (Case& c : cases) {
        RawScriptReader r;
        r.script = c.script;
        vec::Vec<u8> v;
        v.extend_from_slice(Bytes(reinterpret_cast<const u8*>("old"), 3));
        IoResult<usize> n = io::read::default_read_to_end(io::dyn_read(r), &v, None);
        ASSERT_TRUE(n.is_err());
        EXPECT_NE(n.error().kind(), io::ErrorKind::Interrupted);
        EXPECT_EQ(v.len(), 3 + c.kept);
        // The script's bytes start after the three of "old", and their count begins at 0 there.
        EXPECT_TRUE(counts_up(Bytes(v.data() + 3, v.len() - 3)));
    }
}

TEST(ReadToEnd, InterruptionsAreRetriedEverywhere) {
    RawScriptReader r;
    // At the first probe, in the middle, and at the final probe.
    r.script = {Step::fail(EINTR), Step::bytes(10), Step::fail(EINTR), Step::bytes(70000), Step::fail(EINTR)};
    vec::Vec<u8> v;
    IoResult<usize> n = io::read::default_read_to_end(io::dyn_read(r), &v, None);
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 70010u);
    EXPECT_TRUE(counts_up(v.as_slice()));
}

// New bytes may stay in the string only if they are valid UTF-8 as a whole; otherwise it goes back
// to its old text, here "pre:". A read error is what gets reported even when the text is invalid
// too, but the invalid bytes are still dropped.
TEST(ReadToString, TheUtf8Guard) {
    struct Source {
        std::string data;
        int fail_after = 0;  // an OS error once data is out
        usize pos = 0;
        io::IoResult<usize> read(BytesMut b) {
            if (pos == data.size()) {
                if (fail_after) return io::IoResult<usize>::err(zel::io::Error::from_raw_os_error(fail_after));
                return io::IoResult<usize>::ok(0);
            }
            usize n = std::min(b.len, data.size() - pos);
            memcpy(b.ptr, data.data() + pos, n);
            pos += n;
            return io::IoResult<usize>::ok(n);
        }
    };
    struct Case {
        const char* name;
        std::string data;
        int fail;
        std::string after;  // the string's text afterwards
        int want;           // 0 ok, -1 invalid-UTF-8 constant, else the OS code
    } cases[] = {
        {"valid", "h\xc3\xa9llo", 0, "pre:h\xc3\xa9llo", 0},
        {"invalid", "ab\xff", 0, "pre:", -1},
        {"split sequence at the end", "ab\xc3", 0, "pre:", -1},
        {"read error after valid text keeps it", "ok", EIO, "pre:ok", EIO},
        {"read error after invalid text wins", "\xff", EIO, "pre:", EIO},
    };
    for (Case& c : cases) {
        Source s{c.data, c.fail};
        string::String str = string::String::from("pre:");
        IoResult<usize> n = io::read::default_read_to_string(io::dyn_read(s), &str, None);
        EXPECT_EQ(text(str), c.after) << c.name;
        if (c.want == 0) {
            ASSERT_TRUE(n.is_ok()) << c.name;
            // The count covers only the new bytes: 6 for the first row, without the 4 of "pre:".
            EXPECT_EQ(n.value(), c.data.size());
        } else if (c.want == -1) {
            ASSERT_TRUE(n.is_err()) << c.name;
            EXPECT_TRUE(is_const(n.error(), io::error::consts::INVALID_UTF8)) << c.name;
            EXPECT_EQ(display(n.error()), "stream did not contain valid UTF-8");
        } else {
            ASSERT_TRUE(n.is_err()) << c.name;
            EXPECT_EQ(n.error().raw_os_error().value_or(0), c.want) << c.name;
        }
    }
}

TEST(ReadExact, FillsOrReports) {
    // Each successful script adds up to the 64 bytes of the buffer, for example 1 + 7 + 20 + 36 or
    // 10 + 54, and the end-of-input row stops one byte short at 63.
    struct Case {
        const char* name;
        std::deque<Step> script;
        int want;  // 0 ok, -1 UnexpectedEof, else the OS code
    } cases[] = {
        {"one read", {Step::bytes(64)}, 0},
        {"many short reads", {Step::bytes(1), Step::bytes(7), Step::bytes(20), Step::bytes(36)}, 0},
        {"interrupted retried", {Step::bytes(10), Step::fail(EINTR), Step::bytes(54)}, 0},
        {"end of input", {Step::bytes(63)}, -1},
        {"error", {Step::bytes(5), Step::fail(EIO)}, EIO},
    };
    for (Case& c : cases) {
        for (bool cursor : {false, true}) {
            RawScriptReader r;
            r.script = c.script;
            u8 buf[64];
            IoResult<Unit> res = io::ok();
            io::BorrowedBuf bb = io::BorrowedBuf::uninit(buf, sizeof buf);
            if (cursor) res = io::read::default_read_buf_exact(io::dyn_read(r), bb.unfilled());
            else res = io::read::default_read_exact(io::dyn_read(r), BytesMut(buf, sizeof buf));
            if (c.want == 0) {
                ASSERT_TRUE(res.is_ok()) << c.name;
                EXPECT_TRUE(counts_up(Bytes(buf, 64))) << c.name;
                if (cursor) {
                    EXPECT_EQ(bb.filled, 64u);
                }
            } else if (c.want == -1) {
                ASSERT_TRUE(res.is_err()) << c.name;
                EXPECT_TRUE(is_const(res.error(), io::error::consts::UNEXPECTED_EOF)) << c.name;
                EXPECT_EQ(display(res.error()), "failed to fill whole buffer");
                if (cursor) {
                    // The cursor form keeps its progress in the BorrowedBuf, so the 63 bytes that
                    // did arrive can still be counted after the failure. The slice form has
                    // nowhere to report them.
                    EXPECT_EQ(bb.filled, 63u);
                }
            } else {
                ASSERT_TRUE(res.is_err()) << c.name;
                EXPECT_EQ(res.error().raw_os_error().value_or(0), c.want) << c.name;
            }
        }
    }
}

// Reading into the empty first slice would return 0, which looks like end of input, so it has to
// be skipped. Only one read is made, of 8 bytes, and the third slice is left alone although 92
// bytes remain.
TEST(ReadDefaults, VectoredReadsIntoTheFirstNonEmptySlice) {
    RawScriptReader r;
    r.script = {Step::bytes(100)};
    u8 a[4], b[8];
    io::IoSliceMut s[] = {io::IoSliceMut(BytesMut(a, 0)), io::IoSliceMut(BytesMut(b, 8)),
                          io::IoSliceMut(BytesMut(a, 4))};
    IoResult<usize> n = io::read::default_read_vectored(io::dyn_read(r), Slice<io::IoSliceMut>(s, 3));
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 8u);
    EXPECT_EQ(r.offered, std::vector<usize>{8});
}

TEST(BorrowedBuf, DebugForm) {
    u8 buf[8];
    io::BorrowedBuf b = io::BorrowedBuf::uninit(buf, 8);
    io::BorrowedCursor c = b.unfilled();
    c.append(Bytes(reinterpret_cast<const u8*>("x"), 1));
    // Appending one byte fills and initialises one; raising the mark to 3 afterwards makes the two
    // counters differ, so the text shows which is which.
    b.set_init(3);
    EXPECT_EQ(text(zel::format<"{:?}">(b)), "BorrowedBuf { init: 3, filled: 1, capacity: 8 }");
}

using ReadDeath = testing::Test;

// The surplus is added only to the reported count; the reader never writes past its window.
// Believing the count would treat bytes nobody wrote as data, or run past the buffer, so the
// caller has to stop: in the second block 4 + 1 = 5 is more than the 4 bytes offered.
TEST(ReadDeath, ReadersThatReportTooMuchPanic) {
    // In this style the child starts the test program afresh and runs only this test, instead of
    // going on from a fork of the current process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            RawScriptReader r;
            r.script = {Step::bytes(4)};
            r.overreport = 40;  // 44 > the 32-byte probe
            vec::Vec<u8> v;
            (void)io::read::small_probe_read(io::dyn_read(r), &v);
        },
        "reader reported more bytes than it was given");
    EXPECT_DEATH(
        {
            RawScriptReader r;
            r.script = {Step::bytes(4)};
            r.overreport = 1;
            u8 buf[4];
            (void)io::read::default_read_exact(io::dyn_read(r), BytesMut(buf, 4));
        },
        "reader reported more bytes than it was given");
}

}  // namespace
