// BufReader and the buffered-reader operations: when the inner reader is
// called and with what (bypass of large reads, one read per refill), what
// stays after an error (nothing read is lost), the UTF-8 rules of
// read_to_string and read_line.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace buf_test;
using io::buffered::BufReader;
using Reader = BufReader<RefReader>;

namespace {

// The letters repeat every 26 bytes from a fixed start, so counting(m) is a prefix of counting(n)
// for m < n, and counting(n).substr(k) is what a reader must deliver after k bytes. A byte that is
// skipped, repeated or out of order breaks the match.
std::string counting(usize n) {
    std::string s;
    for (usize i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// The capacity is 16 and the source holds 40 bytes, so two full refills are possible. The test
// walks one reader through fill, partial consume, over-consume, failure and refill, and each step
// relies on the state the last one left.
TEST(BufReader, FillBufReadsOnceIntoTheWholeBufferAndConsumeMovesThrough) {
    ScriptReader src{counting(40)};
    Reader r(16, RefReader{&src});
    IoResult<Bytes> b = r.fill_buf();
    ASSERT_TRUE(b.is_ok());
    EXPECT_EQ(as_std(b.value()), counting(16));
    EXPECT_EQ(src.offered, std::vector<usize>{16});
    // Ten of the 16 bytes are used up, leaving "klmnop". While unread bytes remain, fill_buf has
    // to return them rather than refill, since a refill would overwrite them.
    r.consume(10);
    ASSERT_EQ(as_std(r.fill_buf().value()), counting(16).substr(10));
    EXPECT_EQ(src.offered.size(), 1u);  // still buffered: no call
    // Six bytes are left here. Without the cap the position would run past the filled part, and
    // the next buffer() would describe a range that does not exist.
    r.consume(100);                     // capped at what is buffered
    EXPECT_TRUE(r.buffer().is_empty());
    // Errors empty the buffer; interrupted ones too (the loops retry).
    src.script = {Step::fail(EINTR), Step::fail(EIO)};
    // fill_buf makes a single attempt and hands EINTR to the caller like any other error. Retrying
    // is the job of the loops built on it, such as read_until.
    for (int e : {EINTR, EIO}) {
        IoResult<Bytes> f = r.fill_buf();
        ASSERT_TRUE(f.is_err());
        EXPECT_TRUE(is_os(f.error(), e));
        EXPECT_TRUE(r.buffer().is_empty());
    }
    // The two failed calls used up no input: the stream goes on at byte 16, directly after the
    // first fill.
    ASSERT_EQ(as_std(r.fill_buf().value()), counting(32).substr(16));
    // The buffer is initialised once: later refills say so to the reader.
    EXPECT_EQ(r.raw_buffer().initialized(), 16u);
}

TEST(BufReader, LargeReadsIntoAnEmptyBufferBypassIt) {
    // A read may skip the buffer only when two things hold: nothing is buffered and the request is
    // at least the capacity. The rows sit on both sides of each condition, with n = 15 and n = 16
    // around the capacity of 16.
    struct Case {
        const char* name;
        usize prefill;  // bytes consumed by an earlier 1-byte read (0 = none)
        usize n;
        bool direct;
    } cases[] = {
        {"capacity, empty buffer", 0, 16, true},
        {"more than capacity, empty buffer", 0, 40, true},
        {"below capacity", 0, 15, false},
        {"capacity with data buffered", 1, 16, false},
    };
    // The three entry points must take the same decision, so every row runs through each of them
    // with a fresh source and reader.
    for (int kind = 0; kind < 3; ++kind) {  // read, read_buf, read_vectored
        for (const Case& c : cases) {
            ScriptReader src{counting(100)};
            src.vectored = true;
            Reader r(16, RefReader{&src});
            u8 one;
            // This one-byte read pulls in 16 bytes and leaves 15 unread. The following 16-byte
            // request must take those first, because going straight to the source would deliver
            // later bytes ahead of them.
            if (c.prefill) {
                ASSERT_EQ(r.read(BytesMut(&one, 1)).value(), 1u);
            }
            std::vector<u8> out(c.n);
            usize got = 0;
            if (kind == 0) {
                got = r.read(BytesMut(out.data(), out.size())).value();
            } else if (kind == 1) {
                // The block wraps the same memory as out, so the pointer and content checks below
                // work for this kind too; the count comes from how far bb was filled.
                io::BorrowedBuf bb = io::BorrowedBuf::uninit(out.data(), out.size());
                ASSERT_TRUE(r.read_buf(bb.unfilled()).is_ok());
                got = bb.len();
            } else {
                // The request is split into 3 and n - 3 bytes, so for n = 16 neither slice (3 and
                // 13) reaches the capacity alone. Bypassing therefore has to depend on the total
                // length.
                io::IoSliceMut s[] = {io::IoSliceMut(BytesMut(out.data(), 3)),
                                      io::IoSliceMut(BytesMut(out.data() + 3, out.size() - 3))};
                got = r.read_vectored(Slice<io::IoSliceMut>(s, 2)).value();
            }
            // The address of the last inner read tells the two paths apart: it is the caller's
            // memory on a bypass and the reader's own buffer otherwise. In the prefilled row no
            // second inner call is needed, so this is still the address used by the one-byte read.
            const u8* target = src.targets.back();
            bool direct = target == out.data();
            EXPECT_EQ(direct, c.direct) << c.name << " kind " << kind;
            usize from = c.prefill ? 1 : 0;
            // A buffered read returns at most what one fill holds and does not go back for more.
            // With one byte already taken, a request for 16 yields min(16, 15) = 15; a direct read
            // of 40 yields all 40.
            usize expect = c.direct ? c.n : std::min<usize>(c.n, 16 - from);
            EXPECT_EQ(got, expect) << c.name << " kind " << kind;
            EXPECT_EQ(std::string(out.begin(), out.begin() + got), counting(100).substr(from, got)) << c.name;
            // The caller asked for 15 bytes but the source was offered the full 16, so the spare
            // byte stays buffered for the next read.
            if (!c.direct && !c.prefill) {
                EXPECT_EQ(src.offered.back(), 16u) << c.name;
            }
        }
    }
}

TEST(BufReader, ReadExactIsServedFromTheBufferWhenItCan) {
    ScriptReader src{counting(50)};
    Reader r(16, RefReader{&src});
    // Filling up front puts 16 bytes in the buffer, so the 10-byte read below can be met without
    // the source and leaves 6 for the one after it.
    ASSERT_EQ(r.fill_buf().value().len, 16u);
    u8 out[40];
    ASSERT_TRUE(r.read_exact(BytesMut(out, 10)).is_ok());
    EXPECT_EQ(src.offered.size(), 1u);
    EXPECT_EQ(std::string(out, out + 10), counting(10));
    // More than is buffered: the exact-read loop, nothing lost in between.
    ASSERT_TRUE(r.read_exact(BytesMut(out, 30)).is_ok());
    // The 6 leftover bytes come first and 24 more follow from the source, which ends at byte 40 of
    // 50.
    EXPECT_EQ(std::string(out, out + 30), counting(40).substr(10));
    // The end of input comes first: "failed to fill whole buffer".
    IoResult<Unit> e = r.read_exact(BytesMut(out, 20));
    // Only 10 bytes of input remain for a request of 20, so the read must fail rather than report
    // a short success.
    ASSERT_TRUE(e.is_err());
    EXPECT_TRUE(is_const(e.error(), io::error::consts::UNEXPECTED_EOF));

    // The same shortcut for the read_buf form: 12 of the 16 buffered bytes are copied and the
    // number of source calls stays at one.
    ScriptReader src2{counting(50)};
    Reader r2(16, RefReader{&src2});
    ASSERT_TRUE(r2.fill_buf().is_ok());
    io::BorrowedBuf bb = io::BorrowedBuf::uninit(out, 12);
    ASSERT_TRUE(r2.read_buf_exact(bb.unfilled()).is_ok());
    EXPECT_EQ(src2.offered.size(), 1u);
    EXPECT_EQ(as_std(bb.filled_bytes()), counting(12));
}

TEST(BufReader, ReadToEndTakesTheBufferThenTheInnerReader) {
    ScriptReader src{counting(100)};
    Reader r(16, RefReader{&src});
    u8 one;
    // One byte read leaves 15 in the buffer and 84 in the source, so the call below has to join
    // both parts in order.
    ASSERT_EQ(r.read(BytesMut(&one, 1)).value(), 1u);
    vec::Vec<u8> v;
    v.extend_from_slice(bytes("X"));
    IoResult<usize> n = r.read_to_end(&v);
    ASSERT_TRUE(n.is_ok());
    // The count covers only what this call appended, 15 + 84 = 99, and leaves out the "X" that was
    // already in the vector.
    EXPECT_EQ(n.value(), 99u);
    EXPECT_EQ(as_std(v), "X" + counting(100).substr(1));
    // After the buffer is drained the remainder is handed to the source's own read_to_end in a
    // single call, not pulled through the 16-byte buffer.
    EXPECT_EQ(src.to_end_calls, 1);
    EXPECT_TRUE(r.buffer().is_empty());

    // An inner error after data: everything read stays in the vector.
    ScriptReader bad{counting(100)};
    // The first step feeds fill_buf and the other two feed read_to_end, so the vector ends with 16
    // buffered bytes plus 20 from the source, 36 in total, despite the error.
    bad.script = {Step::accept(16), Step::accept(20), Step::fail(EIO)};
    Reader rb(16, RefReader{&bad});
    ASSERT_TRUE(rb.fill_buf().is_ok());
    vec::Vec<u8> w;
    IoResult<usize> e = rb.read_to_end(&w);
    ASSERT_TRUE(e.is_err());
    EXPECT_TRUE(is_os(e.error(), EIO));
    EXPECT_EQ(as_std(w), counting(36));
}

TEST(BufReader, ReadToStringValidatesAndNeverLosesReadData) {
    // Two failures are told apart. Invalid text leaves the string as it was, without even the
    // valid "ok" before the bad byte. An I/O error keeps the valid text read so far, because the
    // caller may try again and those bytes cannot be read twice. Both are tried on an empty and on
    // a non-empty string.
    struct Case {
        const char* name;
        std::string start, data;
        std::vector<Step> script;  // after the first fill of 15 bytes
        bool ok;
        std::string after;  // the string afterwards
        std::string next;   // what a second read_to_string appends
    } cases[] = {
        {"into empty", "", "hello wörld", {}, true, "hello wörld", ""},
        {"onto text", "ab", "cd", {}, true, "abcd", ""},
        {"invalid into empty: unchanged", "", "ok\xff", {}, false, "", ""},
        {"invalid onto text: unchanged", "ab", "cd\xff", {}, false, "ab", ""},
        {"error after data onto text: data kept",
         "ab",
         "0123456789abcdefXYZ",
         {Step::fail(EIO)},
         false,
         "ab0123456789abcde",
         "fXYZ"},
        {"error after data into empty: data kept",
         "",
         "0123456789abcdefXYZ",
         {Step::fail(EIO)},
         false,
         "0123456789abcde",
         "fXYZ"},
        {"error cuts a character: the rest waits in the buffer",
         "s",
         "0123456789abcd\xc3\xa9tail",
         {Step::fail(EIO)},
         false,
         "s0123456789abcd",
         "\xc3\xa9tail"},
    };
    for (const Case& c : cases) {
        ScriptReader src{c.data};
        // The 15-byte step places the error. In the last row it falls between \xc3 and \xa9: the
        // 14 whole characters are appended, and \xc3 must wait until its second byte arrives.
        src.script = {Step::accept(15)};
        src.script.insert(src.script.end(), c.script.begin(), c.script.end());
        Reader r(16, RefReader{&src});
        string::String s = string::String::from(Str(c.start.data(), c.start.size()));
        IoResult<usize> n = r.read_to_string(&s);
        EXPECT_EQ(n.is_ok(), c.ok) << c.name;
        // The count is in bytes, so "hello wörld" gives 12. A failing row with no script steps can
        // fail only because of its data; one with steps must return the source's error unchanged.
        if (n.is_ok()) EXPECT_EQ(n.value(), c.after.size() - c.start.size()) << c.name;
        else if (c.script.empty()) EXPECT_TRUE(is_const(n.error(), io::error::consts::INVALID_UTF8)) << c.name;
        else EXPECT_TRUE(is_os(n.error(), EIO)) << c.name;
        EXPECT_EQ(text(s), c.after) << c.name;
        // A second call must carry on exactly where the string stopped. For the cut character it
        // appends "\xc3\xa9tail", which is valid only if the held-back \xc3 comes first.
        if (!c.script.empty()) {
            ASSERT_TRUE(r.read_to_string(&s).is_ok()) << c.name;
            EXPECT_EQ(text(s), c.after + c.next) << c.name;
        }
    }
}

// The delimiter is kept in the result, and the end of input is a success: a last piece without a
// delimiter is returned as it is, then an empty piece with count 0. With capacity 4, "abcdefghij;"
// has to be put together from the fills "abcd", "efgh" and "ij;k".
TEST(BufReadOps, ReadUntilStopsAfterTheDelimiterOrAtTheEnd) {
    struct Case {
        const char* name;
        std::string data;
        usize cap;
        std::vector<Step> script;
        std::vector<std::string> pieces;  // successive read_until results
    } cases[] = {
        {"in the first fill", "ab;cd;", 16, {}, {"ab;", "cd;", ""}},
        {"across fills", "abcdefghij;k", 4, {}, {"abcdefghij;", "k", ""}},
        {"delimiter last byte of a fill", "abc;def", 4, {}, {"abc;", "def", ""}},
        {"empty input", "", 4, {}, {""}},
        {"interrupted refills are retried", "ab;c", 2, {Step::accept(1), Step::fail(EINTR)}, {"ab;", "c", ""}},
        {"long runs (word search)",
         std::string(40, 'x') + ";" + std::string(20, 'y'),
         64,
         {},
         {std::string(40, 'x') + ";", std::string(20, 'y'), ""}},
    };
    for (const Case& c : cases) {
        ScriptReader src{c.data};
        src.script.assign(c.script.begin(), c.script.end());
        Reader r(c.cap, RefReader{&src});
        for (const std::string& want : c.pieces) {
            // A new vector for each piece, since read_until appends and the comparison is with one
            // piece alone.
            vec::Vec<u8> v;
            IoResult<usize> n = r.read_until(';', &v);
            ASSERT_TRUE(n.is_ok()) << c.name;
            EXPECT_EQ(n.value(), want.size()) << c.name;
            EXPECT_EQ(as_std(v), want) << c.name;
        }
    }
    // Another error returns with the bytes appended so far kept.
    ScriptReader src{"abcdef;"};
    src.script = {Step::accept(3), Step::fail(EIO)};
    Reader r(4, RefReader{&src});
    vec::Vec<u8> v;
    IoResult<usize> e = r.read_until(';', &v);
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(as_std(v), "abc");
    // The retry appends to the same vector and counts only its own four bytes, "def;", which
    // completes the piece without a gap or a repeat.
    ASSERT_EQ(r.read_until(';', &v).value(), 4u);
    EXPECT_EQ(as_std(v), "abcdef;");
}

// With capacity 8 the first fill ends inside the second line, before its newline, so the bad line
// is gathered over two fills before it is checked.
TEST(BufReadOps, ReadLineKeepsOnlyWholeTextAndLinesStripTheirEnds) {
    ScriptReader src{"one\ntw\xffo\nthree\r\nlast"};
    Reader r(8, RefReader{&src});
    string::String s = string::String::from("x");
    // The count is 4 for "one\n"; the "x" already in the string is not included.
    ASSERT_EQ(r.read_line(&s).value(), 4u);
    EXPECT_EQ(text(s), "xone\n");
    IoResult<usize> bad = r.read_line(&s);
    ASSERT_TRUE(bad.is_err());
    EXPECT_TRUE(is_const(bad.error(), io::error::consts::INVALID_UTF8));
    EXPECT_EQ(text(s), "xone\n");  // cut back to its old length

    ScriptReader src2{"one\ntw\xffo\nthree\r\n\nlast"};
    Reader r2(8, RefReader{&src2});
    std::vector<std::string> got;
    auto it = io::buf_read::lines(r2);
    // An invalid line arrives as an error item and does not end the iteration; its bytes are used
    // up, so the next item is "three". An empty line is an item too, which keeps it distinct from
    // the end of input.
    for (auto line = it.next(); line.is_some(); line = it.next())
        got.push_back(line.value().is_ok() ? text(line.value().value()) : "<" + display(line.value().error()) + ">");
    EXPECT_EQ(got, (std::vector<std::string>{"one", "<stream did not contain valid UTF-8>", "three", "", "last"}));

    // Two delimiters in a row give an empty piece, but the one at the very end gives none after
    // it. With capacity 4 the piece "bc" also spans two fills.
    ScriptReader src3{"a,,bc,"};
    std::vector<std::string> pieces;
    auto sp = io::buf_read::split(Reader(4, RefReader{&src3}), ',');
    for (auto p = sp.next(); p.is_some(); p = sp.next()) pieces.push_back(as_std(p.value().value()));
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "bc"}));
}

TEST(BufReader, BackshiftMovesTheUnreadBytesToTheFront) {
    ScriptReader src{counting(20)};
    Reader r(16, RefReader{&src});
    ASSERT_TRUE(r.fill_buf().is_ok());
    r.consume(5);
    // raw_buffer() gives only const access, while backshift changes the buffer. The cast is
    // allowed because r itself is not const.
    io::buffered::bufreader::Buffer& b = const_cast<io::buffered::bufreader::Buffer&>(r.raw_buffer());
    b.backshift();
    EXPECT_EQ(b.pos(), 0u);
    // The 16 - 5 = 11 unread bytes now start at 0, which frees 5 bytes at the end for more input.
    // Both positions must move together with the data, or the unread range would be wrong.
    EXPECT_EQ(b.filled(), 11u);
    EXPECT_EQ(as_std(r.buffer()), counting(16).substr(5));
}

}  // namespace
