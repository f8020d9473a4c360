// The writing defaults against scripted writers, the vectored advance and
// its panics, the formatted-write adapter, the vector and cursor writers.
#include <gtest/gtest.h>
#include <sys/uio.h>

#include "io_support.hpp"
#include "zel/alloc_layer/io/vec_write.hpp"
#include "zel/base/io/cursor.hpp"

using namespace io_test;
using zel::io::IoResult;
using zel::io::IoSlice;

namespace {

// Drives the io writers through io::dyn_write and compares the bytes that arrive, the number of
// calls and the error with fixed expectations. Most tests use a ScriptWriter, loaded with steps or
// a chunk size before the call and read back through got and calls after it. The table tests build
// a fresh writer for each row, so no script or count carries over. Panics are checked in death
// tests, whose statement runs in a child process. Inputs made by bytes_of are measured with strlen
// and so end at the first NUL.
Bytes bytes_of(const char* s) { return Bytes(reinterpret_cast<const u8*>(s), strlen(s)); }

TEST(IoSlice, LaidOutAsIovec) {
    // writev steps through its array by sizeof(iovec) and reads the pointer and length at these
    // offsets, so a mismatch would make the cast below hand the kernel wrong addresses.
    static_assert(sizeof(IoSlice) == sizeof(iovec));
    static_assert(offsetof(IoSlice, base) == offsetof(iovec, iov_base));
    static_assert(offsetof(IoSlice, len) == offsetof(iovec, iov_len));
    static_assert(offsetof(io::IoSliceMut, len) == offsetof(iovec, iov_len));
    // An array goes to writev as it is.
    IoSlice s[] = {IoSlice(bytes_of("ab")), IoSlice(bytes_of("cde"))};
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(writev(p[1], reinterpret_cast<const iovec*>(s), 2), 5);
    // Zero-filled and larger than the five bytes read, so a NUL follows them and EXPECT_STREQ
    // stops there.
    char buf[8] = {};
    ASSERT_EQ(read(p[0], buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "abcde");
    close(p[0]);
    close(p[1]);
}

TEST(IoSlice, AdvanceSlices) {
    struct Case {
        std::vector<std::string> parts;
        usize n;
        // What the view must still cover after n bytes are taken from its front: "abc", "de" less
        // 2 leaves "c", "de", and less 3 drops the first slice whole.
        std::vector<std::string> left;
    } cases[] = {
        {{"abc", "de"}, 0, {"abc", "de"}},
        {{"", "", "abc"}, 0, {"abc"}},  // leading empty slices go
        {{"abc", "de"}, 2, {"c", "de"}},
        {{"abc", "de"}, 3, {"de"}},
        {{"abc", "", "de"}, 3, {"de"}},
        {{"abc", "de"}, 5, {}},
        {{}, 0, {}},
    };
    for (Case& c : cases) {
        std::vector<IoSlice> v;
        for (auto& s : c.parts) v.push_back(IoSlice(Bytes(reinterpret_cast<const u8*>(s.data()), s.size())));
        // advance_slices narrows this view, while v keeps its size; the result is therefore read
        // from view, not from v.
        Slice<IoSlice> view(v.data(), v.size());
        IoSlice::advance_slices(view, c.n);
        std::vector<std::string> left;
        for (IoSlice& s : view) left.emplace_back(reinterpret_cast<const char*>(s.base), s.len);
        EXPECT_EQ(left, c.left) << c.n;
    }
}

TEST(IoSliceDeath, AdvancingTooFarPanics) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            IoSlice s(bytes_of("abc"));
            s.advance(4);
        },
        "advancing IoSlice beyond its length");
    // The commas in the braced array would split a macro argument, so this body sits in a lambda
    // and EXPECT_DEATH gets a plain call. The slices hold 2 + 1 bytes and the advance asks for 4.
    auto past_the_end = [] {
        IoSlice s[] = {IoSlice(bytes_of("ab")), IoSlice(bytes_of("c"))};
        Slice<IoSlice> v(s, 2);
        IoSlice::advance_slices(v, 4);
    };
    EXPECT_DEATH(past_the_end(), "advancing io slices beyond their length");
}

TEST(IoSlice, DebugIsTheByteList) {
    IoSlice s(bytes_of("\x01\xff"));
    EXPECT_EQ(text(zel::format<"{:?}">(s)), "[1, 255]");
}

TEST(WriteAll, Cases) {
    struct Case {
        const char* name;
        std::deque<Step> script;
        // The most bytes taken per call when there is no script; 2 splits "hello" into "he", "ll"
        // and "o", hence 3 calls.
        usize chunk;
        const char* data;
        std::string got;
        int want;  // 0 ok, -1 the WriteZero constant, else the OS code
        int calls;
    } cases[] = {
        {"one write", {}, ~usize{0}, "hello", "hello", 0, 1},
        {"short writes", {}, 2, "hello", "hello", 0, 3},
        {"interrupted retried, nothing doubled",
         {Step::bytes(2), Step::fail(EINTR), Step::bytes(3)},
         0,
         "hello",
         "hello",
         0,
         3},
        {"zero write", {Step::bytes(1), Step::bytes(0)}, 0, "hello", "h", -1, 2},
        {"error", {Step::bytes(3), Step::fail(ENOSPC)}, 0, "hello", "hel", ENOSPC, 2},
        {"empty buffer makes no call", {}, 0, "", "", 0, 0},
    };
    for (Case& c : cases) {
        ScriptWriter w;
        w.script = c.script;
        w.chunk = c.chunk;
        // In the interrupted row the writer takes "he", fails with EINTR, then takes "llo"; got
        // shows that the retry resumes at offset 2.
        IoResult<Unit> r = io::dyn_write(w).write_all(bytes_of(c.data));
        EXPECT_EQ(w.got, c.got) << c.name;
        EXPECT_EQ(w.calls, c.calls) << c.name;
        if (c.want == 0) {
            EXPECT_TRUE(r.is_ok()) << c.name;
        } else if (c.want == -1) {
            // ASSERT leaves the test here on an ok result, before r.error() is read.
            ASSERT_TRUE(r.is_err());
            EXPECT_TRUE(is_const(r.error(), io::error::consts::WRITE_ALL_EOF)) << c.name;
            EXPECT_EQ(display(r.error()), "failed to write whole buffer");
            EXPECT_EQ(r.error().kind(), io::ErrorKind::WriteZero);
        } else {
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(r.error().raw_os_error().value_or(0), c.want) << c.name;
        }
    }
}

TEST(WriteAllVectored, AdvancesThroughTheSlices) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::deque<Step> script;
        std::string got;
        int want;
        // With one slice served per call, the short-writes row takes "a", "b", "c", "de" and, with
        // its four steps used up, "f": five calls. The interrupted row counts its two EINTR calls
        // as well.
        int calls;
    } cases[] = {
        {"only empty slices: no call", {"", "", ""}, {}, "", 0, 0},
        {"short writes across slices",
         {"ab", "", "cde", "f"},
         {Step::bytes(1), Step::bytes(3), Step::bytes(1), Step::bytes(9)},
         "abcdef",
         0,
         5},
        {"interrupted",
         {"abc", "def"},
         {Step::fail(EINTR), Step::bytes(4), Step::fail(EINTR), Step::bytes(2)},
         "abcdef",
         0,
         5},
        {"zero write", {"abc"}, {Step::bytes(0)}, "", -1, 1},
        {"error", {"abc", "d"}, {Step::bytes(2), Step::fail(EPIPE)}, "ab", EPIPE, 2},
    };
    for (Case& c : cases) {
        // A vectored writer: takes from the first non-empty slice only, at
        // most the script's count, like the default.
        ScriptWriter w;
        w.script = c.script;
        // Built anew for each row because write_all_vectored takes a mutable view and moves the
        // slices forward as bytes are accepted.
        std::vector<IoSlice> v;
        for (auto& s : c.parts) v.push_back(IoSlice(Bytes(reinterpret_cast<const u8*>(s.data()), s.size())));
        IoResult<Unit> r = io::dyn_write(w).write_all_vectored(Slice<IoSlice>(v.data(), v.size()));
        EXPECT_EQ(w.got, c.got) << c.name;
        EXPECT_EQ(w.calls, c.calls) << c.name;
        if (c.want == 0) EXPECT_TRUE(r.is_ok()) << c.name;
        else if (c.want == -1)
            EXPECT_TRUE(r.is_err() && is_const(r.error(), io::error::consts::WRITE_ALL_EOF)) << c.name;
        else EXPECT_TRUE(r.is_err() && r.error().raw_os_error().value_or(0) == c.want) << c.name;
    }
}

// Stores nothing and claims extra bytes beyond what it was handed, so a caller that relied on the
// count would run past its buffer.
struct Overreporting {
    usize extra;
    io::IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        usize n = 0;
        for (const IoSlice& s : bufs) n += s.len;
        return io::IoResult<usize>::ok(n + extra);
    }
    io::IoResult<usize> write(Bytes b) { return io::IoResult<usize>::ok(b.len + extra); }
    io::IoResult<Unit> flush() { return io::ok(); }
};

TEST(WriteDeath, WritersThatReportTooMuchPanic) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    auto vectored = [] {
        // Three bytes are offered and 4 reported, so the panic comes from advance_slices;
        // write_all below has its own check and message for the same case.
        Overreporting w{1};
        IoSlice s[] = {IoSlice(bytes_of("ab")), IoSlice(bytes_of("c"))};
        (void)io::dyn_write(w).write_all_vectored(Slice<IoSlice>(s, 2));
    };
    EXPECT_DEATH(vectored(), "advancing io slices beyond their length");
    EXPECT_DEATH(
        {
            Overreporting w{1};
            (void)io::dyn_write(w).write_all(bytes_of("abc"));
        },
        "writer reported more bytes than it was given");
}

// A value whose Display fails on its own.
struct Refuses {};
}  // namespace
// A specialization must be declared in a namespace that encloses the template, so the unnamed
// namespace closes before it and reopens after. It has to precede the first formatting of Refuses.
template <> struct zel::fmt::Display<Refuses> {
    static Result fmt(const Refuses&, Formatter&) { return ERR; }
};
namespace {

TEST(WriteFmt, TheDestinationsErrorComesBack) {
    ScriptWriter w;
    w.script = {Step::bytes(3), Step::fail(ENOSPC)};  // "x =" fits, the rest fails
    int v = 42;
    fmt::FormatArgs<"x = {}", int> a(v);
    IoResult<Unit> r = io::dyn_write(w).write_fmt(a.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error().value_or(0), ENOSPC);
    EXPECT_EQ(w.got, "x =");

    ScriptWriter ok;
    ok.chunk = 1;  // one byte per call: write_all holds it together
    // U+00E9 is two bytes in UTF-8, 0xc3 0xa9, so one byte per call splits the character across
    // two writes.
    char32_t c = U'\u00e9';
    Str bang("!");
    fmt::FormatArgs<"{} = {}{}", int, char32_t, Str> b(v, c, bang);
    ASSERT_TRUE(io::dyn_write(ok).write_fmt(b.get()).is_ok());
    EXPECT_EQ(ok.got, "42 = \xc3\xa9!");
}

TEST(WriteFmtDeath, AFormattingErrorWithoutAStreamErrorPanics) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    auto refusing = [] {
        ScriptWriter w;
        Refuses x;
        // The writer accepts "a", then Display returns ERR with no writer error recorded;
        // write_fmt has no error to hand back and panics.
        fmt::FormatArgs<"a{}", Refuses> a(x);
        (void)io::dyn_write(w).write_fmt(a.get());
    };
    EXPECT_DEATH(refusing(), "a formatting trait implementation returned an error when the underlying stream did not");
}

TEST(VecWriter, AppendsEverything) {
    vec::Vec<u8> v;
    io::VecWriter vw = io::vec_writer(v);
    io::DynWrite w = io::dyn_write(vw);
    EXPECT_TRUE(w.is_write_vectored());
    ASSERT_EQ(w.write(bytes_of("ab")).value(), 2u);
    IoSlice s[] = {IoSlice(bytes_of("cd")), IoSlice(bytes_of("")), IoSlice(bytes_of("efg"))};
    // The count covers all three slices, 2 + 0 + 3, so the empty one in the middle does not end
    // the write.
    ASSERT_EQ(w.write_vectored(Slice<const IoSlice>(s, 3)).value(), 5u);
    int n = 7;
    fmt::FormatArgs<"[{}]", int> a(n);
    ASSERT_TRUE(w.write_fmt(a.get()).is_ok());
    ASSERT_TRUE(w.flush().is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.len()), "abcdefg[7]");
}

TEST(SliceCursor, WritesWhatFits) {
    u8 buf[6];
    io::SliceCursor c(BytesMut(buf, 6));
    io::DynWrite w = io::dyn_write(c);
    EXPECT_EQ(w.write(bytes_of("abcd")).value(), 4u);
    // Two of the six bytes are free, so "ef" is copied and the count says 2; a full buffer then
    // gives an ok result of 0, not an error.
    EXPECT_EQ(w.write(bytes_of("efgh")).value(), 2u);
    EXPECT_EQ(w.write(bytes_of("i")).value(), 0u);
    EXPECT_EQ(c.position(), 6u);
    c.set_position(100);  // beyond the end counts as the end
    EXPECT_EQ(w.write(bytes_of("j")).value(), 0u);
    EXPECT_EQ(c.position(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "abcdef");

    // Formatted: the part that fits is copied, then the WriteZero constant.
    u8 small[5];
    // "v=" and "123" fill the five bytes; the next write returns 0, which write_all turns into
    // WRITE_ALL_EOF.
    io::SliceCursor d(BytesMut(small, 5));
    int v = 12345;
    fmt::FormatArgs<"v={}", int> a(v);
    IoResult<Unit> r = io::dyn_write(d).write_fmt(a.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_const(r.error(), io::error::consts::WRITE_ALL_EOF));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 5), "v=123");
}

}  // namespace
