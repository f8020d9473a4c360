// LineWriter and LineWriterShim: the inner calls each write makes (one
// for the complete lines), what is buffered after partial acceptance, the
// joined flush of write_all, the vectored form, and errors on the way.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace buf_test;
using io::buffered::BufWriter;
using io::buffered::LineWriter;
using io::buffered::LineWriterShim;
using Calls = std::vector<std::string>;

namespace {

// Members are destroyed in reverse order, so lw goes first, while the log and script its inner
// writer points to are still alive. That matters because dropping a buffered writer can still
// write what it holds. A copied Fixture would keep pointing at the original's log and script.
struct Fixture {
    ScriptWriter::Log log;
    std::deque<Step> script;
    LineWriter<ScriptWriter> lw;
    // The small default capacity lets short literals fall on either side of the limit; tests that
    // need more room pass their own.
    explicit Fixture(usize cap = 8) : lw(cap, ScriptWriter{&log, &script, true}) {}
};

TEST(LineWriter, CompleteLinesLeaveInOneCallAndTheTailIsBuffered) {
    Fixture fx(1024);
    EXPECT_EQ(fx.lw.capacity(), 1024u);
    IoResult<usize> r = fx.lw.write(bytes("abc"));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 3u);
    EXPECT_TRUE(fx.log.calls.empty());
    // The buffered "abc" has to leave before the line it begins is completed, so it goes out in
    // its own call ahead of "d\n". The log is cumulative, hence two entries.
    r = fx.lw.write(bytes("d\ne"));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 3u);
    EXPECT_EQ(fx.log.calls, (Calls{"abc", "d\n"}));
    EXPECT_EQ(as_std(fx.lw.buffer()), "e");
    ASSERT_TRUE(fx.lw.flush().is_ok());
    EXPECT_EQ(fx.log.out, "abcd\ne");
    // A count of one shows that sending the completed line earlier did not flush the inner writer.
    EXPECT_EQ(fx.log.flushes, 1);
}

TEST(LineWriter, WhatIsBufferedAfterTheInnerWriterTakesPartOfTheLines) {
    struct Case {
        const char* name;
        std::string data;
        // With capacity 8, the third row has 1 byte accepted and 4 buffered, so 5 is returned and
        // "xy" is left to the caller. The fourth row offers 21 bytes and 1 is accepted; the next
        // 8, "123\n567\n", end in a newline and are kept, giving 9. In the fifth row the next 8
        // bytes hold no newline and are kept whole, again giving 9.
        usize accept;  // of the lines
        usize returned;
        std::string buffered;
    } cases[] = {
        {"all lines, short tail", "abc\ndef", ~usize{0}, 7, "def"},
        {"all lines, tail of the capacity or more", "a\n0123456789", ~usize{0}, 2, ""},
        {"part of the lines, the rest fits", "abcd\nxy", 1, 5, "bcd\n"},
        {"part of long lines: a capacity of them cut after a newline", "0123\n567\n9abcdefghij\n", 1, 9, "123\n567\n"},
        {"part of long lines without a newline in reach", "abcdefghijklmn\n", 1, 9, "bcdefghi"},
        {"nothing of the lines", "ab\ncd", 0, 0, ""},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // One step is scripted. A second inner call would be accepted in full, so the size check
        // on the calls is what catches a retry.
        fx.script = {c.accept == 0 ? Step::zero() : Step::accept(c.accept)};
        IoResult<usize> r = fx.lw.write(bytes(c.data));
        ASSERT_TRUE(r.is_ok()) << c.name;
        EXPECT_EQ(r.value(), c.returned) << c.name;
        EXPECT_EQ(as_std(fx.lw.buffer()), c.buffered) << c.name;
        ASSERT_EQ(fx.log.calls.size(), 1u) << c.name;
        // Each row contains a newline; adding 1 keeps the last one in the prefix that the inner
        // writer must be offered.
        std::string lines = c.data.substr(0, c.data.rfind('\n') + 1);
        EXPECT_EQ(fx.log.calls[0], lines) << c.name;
        // The count is exactly what was taken: accepted plus buffered.
        EXPECT_EQ(fx.log.out + as_std(fx.lw.buffer()), c.data.substr(0, c.returned)) << c.name;
    }
}

TEST(LineWriter, AWaitingCompletedLineLeavesBeforeTextWithoutNewline) {
    Fixture fx;
    fx.script = {Step::accept(1)};
    ASSERT_EQ(fx.lw.write(bytes("ab\n")).value(), 3u);  // "b\n" buffered
    EXPECT_EQ(as_std(fx.lw.buffer()), "b\n");
    for (bool all : {false, true}) {
        // The first pass finds a buffer ending in a newline and sends "b\n" before storing "c".
        // The second finds "c", which completes no line, and appends to it, so there is no third
        // call.
        if (all) ASSERT_TRUE(fx.lw.write_all(bytes("d")).is_ok());
        else ASSERT_EQ(fx.lw.write(bytes("c")).value(), 1u);
    }
    EXPECT_EQ(fx.log.calls, (Calls{"ab\n", "b\n"}));
    EXPECT_EQ(as_std(fx.lw.buffer()), "cd");
}

TEST(LineWriter, LongTextWithoutNewlineGoesStraightThrough) {
    Fixture fx;
    ASSERT_TRUE(fx.lw.write(bytes("xy")).is_ok());
    // Thirteen bytes exceed the capacity of 8. "xy" is flushed first to keep the order, then the
    // new text reaches the inner writer without being buffered.
    IoResult<usize> r = fx.lw.write(bytes("0123456789abc"));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 13u);
    EXPECT_EQ(fx.log.calls, (Calls{"xy", "0123456789abc"}));
    EXPECT_TRUE(fx.lw.buffer().is_empty());
}

TEST(LineWriter, ErrorsComeBackWithNothingWrittenTwice) {
    // The flush of older data fails: nothing of the new text is taken.
    Fixture fx;
    ASSERT_TRUE(fx.lw.write(bytes("old")).is_ok());
    // Flushing "old" takes two calls: "o" is accepted, then "ld" fails and stays buffered for a
    // later attempt.
    fx.script = {Step::accept(1), Step::fail(EIO)};
    IoResult<usize> r = fx.lw.write(bytes("new\n"));
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_os(r.error(), EIO));
    EXPECT_EQ(fx.log.calls, (Calls{"old", "ld"}));
    EXPECT_EQ(as_std(fx.lw.buffer()), "ld");
    // The write of the lines fails: nothing of them is buffered.
    fx.script = {Step::accept(~usize{0}), Step::fail(EPIPE)};
    r = fx.lw.write(bytes("new\ntail"));
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_os(r.error(), EPIPE));
    EXPECT_TRUE(fx.lw.buffer().is_empty());
    EXPECT_EQ(fx.log.out, "old");
    // The caller can repeat the failed text: it appears once in the output, and 4 + 4 = 8 counts
    // the line plus the buffered tail.
    ASSERT_EQ(fx.lw.write(bytes("new\ntail")).value(), 8u);
    EXPECT_EQ(fx.log.out, "oldnew\n");
}

TEST(LineWriter, WriteAllJoinsBufferedDataAndNewLinesInOneWrite) {
    Fixture fx(16);
    ASSERT_TRUE(fx.lw.write_all(bytes("ab")).is_ok());
    // "ab" and "c\nd\n" make 6 bytes, which fit in the 16, so a single inner write carries them
    // and "e" is buffered afterwards.
    ASSERT_TRUE(fx.lw.write_all(bytes("c\nd\ne")).is_ok());
    EXPECT_EQ(fx.log.calls, Calls{"abc\nd\n"});
    EXPECT_EQ(fx.log.kinds, Calls{"write"});
    EXPECT_EQ(as_std(fx.lw.buffer()), "e");

    // With an empty buffer the lines go to the inner write_all directly,
    // however long they are.
    Fixture empty(4);
    ASSERT_TRUE(empty.lw.write_all(bytes("0123456\n89")).is_ok());
    EXPECT_EQ(empty.log.calls, Calls{"0123456\n"});
    EXPECT_EQ(empty.log.kinds, Calls{"write_all"});
    EXPECT_EQ(as_std(empty.lw.buffer()), "89");

    // A failure of the joined flush keeps the unwritten part buffered.
    Fixture bad(16);
    ASSERT_TRUE(bad.lw.write_all(bytes("ab")).is_ok());
    // The first write takes "abc" and the second fails. The rest of the joined lines stays, and
    // the tail "e" is not added to it.
    bad.script = {Step::accept(3), Step::fail(EIO)};
    IoResult<Unit> r = bad.lw.write_all(bytes("c\nd\ne"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(as_std(bad.lw.buffer()), "\nd\n");
    EXPECT_EQ(bad.log.out, "abc");
}

TEST(LineWriter, VectoredWritesSendTheLinesInOneCallAndBufferTheRest) {
    struct Case {
        const char* name;
        std::string prior;
        // Lines are separated from the tail by whole slices: the last slice with a newline goes
        // out entire, so "a\nb" takes its "b" along. In the fifth row 2 bytes go out, 7 are
        // buffered and one byte of "xy" fills the 8, giving 10.
        std::vector<std::string> slices;
        usize accept;
        Calls calls;
        usize returned;
        std::string buffered;
    } cases[] = {
        {"lines then tail slices", "", {"ab", "c\n", "de", "", "f"}, ~usize{0}, {"ab|c\n"}, 7, "def"},
        {"old data flushed first", "zz", {"a\nb", "c"}, ~usize{0}, {"zz", "a\nb"}, 4, "c"},
        {"last newline in an earlier slice", "", {"a\n", "b\nc", "dd"}, ~usize{0}, {"a\n|b\nc"}, 7, "dd"},
        {"partial write of the lines: nothing buffered", "", {"abc\n", "de"}, 2, {"abc\n"}, 2, ""},
        {"tail slices until one does not fit", "", {"a\n", "0123456", "xy"}, ~usize{0}, {"a\n"}, 10, "0123456x"},
        {"no newline: the buffered writer's vectored write", "q", {"ab", "cd"}, ~usize{0}, {}, 4, "qabcd"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        if (!c.prior.empty()) {
            ASSERT_TRUE(fx.lw.write(bytes(c.prior)).is_ok());
        }
        // With older data buffered, its flush uses up the first step and the lines meet c.accept.
        // Without it there is no flush, so that step is dropped to keep c.accept aimed at the
        // lines.
        fx.script = {Step::accept(~usize{0}), Step::accept(c.accept)};
        if (c.prior.empty()) fx.script.pop_front();
        std::vector<io::IoSlice> s;
        // The slices are views into the strings of the case, which must stay unchanged until the
        // write is done.
        for (const std::string& x : c.slices) s.push_back(io::IoSlice(bytes(x)));
        IoResult<usize> r = fx.lw.write_vectored(Slice<const io::IoSlice>(s.data(), s.size()));
        ASSERT_TRUE(r.is_ok()) << c.name;
        EXPECT_EQ(r.value(), c.returned) << c.name;
        EXPECT_EQ(fx.log.calls, c.calls) << c.name;
        EXPECT_EQ(as_std(fx.lw.buffer()), c.buffered) << c.name;
    }
}

TEST(LineWriter, VectoredWritesLookAtTheFirst1024SlicesOnly) {
    Fixture fx(4096);
    std::vector<std::string> parts(1100, "x");
    // The capacity of 4096 could hold all 1100 bytes, so the result of 1024 comes from the limit
    // on slices. The newline at index 1050 goes unseen and nothing is sent.
    parts[1050] = "\n";  // beyond the considered slices
    std::vector<io::IoSlice> s;
    for (const std::string& x : parts) s.push_back(io::IoSlice(bytes(x)));
    IoResult<usize> r = fx.lw.write_vectored(Slice<const io::IoSlice>(s.data(), s.size()));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 1024u);
    EXPECT_TRUE(fx.log.calls.empty());
    EXPECT_EQ(fx.lw.buffer().len, 1024u);
}

TEST(LineWriter, TheShimWorksOnABorrowedBufWriter) {
    ScriptWriter::Log log;
    std::deque<Step> script;
    BufWriter<ScriptWriter> bw(8, ScriptWriter{&log, &script, true});
    LineWriterShim<ScriptWriter> shim(bw);
    // The buffered tail shows up in bw itself, because the shim works on the borrowed writer's
    // buffer.
    ASSERT_EQ(shim.write(bytes("hi\nyo")).value(), 5u);
    EXPECT_EQ(log.calls, Calls{"hi\n"});
    EXPECT_EQ(as_std(bw.buffer()), "yo");
    ASSERT_TRUE(shim.flush().is_ok());
    EXPECT_EQ(log.out, "hi\nyo");
    // An inner writer that unwinds out of the line write leaves the
    // buffered writer panicked, so its drop writes nothing.
    script = {Step::unwind()};
    // The flush above emptied the buffer, so the exception comes out of the write of the line and
    // not out of a flush of older data.
    EXPECT_THROW((void)shim.write(bytes("boom\n")), InnerUnwound);
    EXPECT_TRUE(bw.panicked());
}

}  // namespace
