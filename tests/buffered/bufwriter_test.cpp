// BufWriter: when bytes reach the inner writer (call shapes), the flush
// loop's faults (partial writes, errors, interrupted and zero writes,
// unwinding out of the inner writer), drop, and taking it apart.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace buf_test;
using io::buffered::BufWriter;
using Calls = std::vector<std::string>;

namespace {

// The inner writer holds only pointers to log and script, so a test can change the script and read
// the log after the writer was moved into a BufWriter. The fixture must outlive that BufWriter,
// whose destructor may still write; the tests therefore declare it first.
struct Fixture {
    ScriptWriter::Log log;
    std::deque<Step> script;
    ScriptWriter writer(bool vectored = true) { return ScriptWriter{&log, &script, vectored}; }
};

// The capacity is 8. Data that fits the spare room is buffered, even when it fills it exactly (5 +
// 3). Otherwise the old bytes go out first, to keep the order, and the new data is buffered if
// shorter than 8 (5 + 4) or passed on whole if not.
TEST(BufWriter, WritesReachTheInnerWriterOnlyWhenTheyMustBe) {
    struct Case {
        const char* name;
        usize prior, n;
        Calls calls;         // inner calls made by the second write
        std::string buffer;  // what is buffered afterwards
    } cases[] = {
        {"fits", 2, 3, {}, "PPccc"},
        {"exactly the spare room: cold path, still buffered", 5, 3, {}, "PPPPPccc"},
        {"more than the spare room: flush, then buffer", 5, 4, {"PPPPP"}, "cccc"},
        {"capacity or more: flush, then straight through", 5, 8, {"PPPPP", "cccccccc"}, ""},
        {"capacity into an empty buffer: straight through", 0, 8, {"cccccccc"}, ""},
        {"larger than the capacity", 0, 20, {std::string(20, 'c')}, ""},
    };
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            Fixture fx;
            BufWriter<ScriptWriter> w(8, fx.writer());
            // Each prior amount is below the capacity and so stays buffered. The empty log checked
            // next means that the calls compared later all come from the second write.
            if (c.prior) {
                ASSERT_TRUE(w.write(bytes(std::string(c.prior, 'P'))).is_ok());
            }
            ASSERT_TRUE(fx.log.calls.empty());
            std::string data(c.n, 'c');
            if (all) {
                ASSERT_TRUE(w.write_all(bytes(data)).is_ok()) << c.name;
            } else {
                IoResult<usize> r = w.write(bytes(data));
                ASSERT_TRUE(r.is_ok()) << c.name;
                EXPECT_EQ(r.value(), c.n) << c.name;
            }
            EXPECT_EQ(fx.log.calls, c.calls) << c.name << " all=" << all;
            EXPECT_EQ(as_std(w.buffer()), c.buffer) << c.name;
            // The big write goes through write or write_all as the caller asked.
            if (c.n >= 8) {
                EXPECT_EQ(fx.log.kinds.back(), all ? "write_all" : "write") << c.name;
            }
            // Writing 20 bytes at once does not make the buffer grow.
            EXPECT_EQ(w.capacity(), 8u);
        }
    }
}

// Each inner call is offered everything still unaccepted, so the list of calls shows the progress:
// with steps of 2 and 3 bytes, "abcdefg" is followed by "cdefg" and then "fg". Once the script is
// used up, writes are accepted in full.
TEST(BufWriter, FlushBufKeepsExactlyTheUnacceptedBytes) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool ok;
        Calls calls;
        std::string left;  // buffered after the flush
    } cases[] = {
        {"partial writes continue", {Step::accept(2), Step::accept(3)}, true, {"abcdefg", "cdefg", "fg"}, ""},
        {"interrupted is retried", {Step::accept(1), Step::fail(EINTR)}, true, {"abcdefg", "bcdefg", "bcdefg"}, ""},
        {"error after a partial write", {Step::accept(3), Step::fail(EIO)}, false, {"abcdefg", "defg"}, "defg"},
        {"error first", {Step::fail(EIO)}, false, {"abcdefg"}, "abcdefg"},
        {"zero after a partial write", {Step::accept(4), Step::zero()}, false, {"abcdefg", "efg"}, "efg"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.script.assign(c.script.begin(), c.script.end());
        BufWriter<ScriptWriter> w(8, fx.writer());
        ASSERT_TRUE(w.write(bytes("abcdefg")).is_ok());
        IoResult<Unit> r = w.flush_buf();
        EXPECT_EQ(r.is_ok(), c.ok) << c.name;
        EXPECT_EQ(fx.log.calls, c.calls) << c.name;
        EXPECT_EQ(as_std(w.buffer()), c.left) << c.name;
        // Errors returned by the inner writer do not set this flag, so the writer stays usable and
        // the flush can be tried again.
        EXPECT_FALSE(w.panicked());
        // Retrying writes the rest once: nothing lost, nothing twice.
        fx.script.clear();
        // log.out holds only accepted bytes. After "zero after a partial write" it has "abcd", and
        // this flush must add just "efg".
        ASSERT_TRUE(w.flush_buf().is_ok());
        EXPECT_EQ(fx.log.out, "abcdefg") << c.name;
        EXPECT_TRUE(w.buffer().is_empty());
    }
}

TEST(BufWriter, FlushErrorsAreTheInnerErrorOrTheBufferedWriteZero) {
    Fixture fx;
    // An inner write that accepts nothing for non-empty data must end the loop with an error,
    // since repeating it might never finish.
    fx.script = {Step::zero()};
    BufWriter<ScriptWriter> w(8, fx.writer());
    ASSERT_TRUE(w.write(bytes("xy")).is_ok());
    IoResult<Unit> r = w.flush();
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_const(r.error(), io::error::consts::BUFFERED_WRITE_ZERO));
    EXPECT_EQ(display(r.error()), "failed to write the buffered data");
    EXPECT_EQ(fx.log.flushes, 0);  // the inner flush only after a complete flush_buf

    // "xy" is still buffered after the first failure, so this flush reaches the inner writer again
    // and returns its error as it came. The third flush then delivers the same two bytes once.
    fx.script = {Step::fail(ENOSPC)};
    r = w.flush();
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_os(r.error(), ENOSPC));
    ASSERT_TRUE(w.flush().is_ok());
    EXPECT_EQ(fx.log.flushes, 1);
    EXPECT_EQ(fx.log.out, "xy");
}

TEST(BufWriter, ColdWritesReturnAFlushErrorWithoutTakingTheData) {
    // Both write and write_all must refuse in the same way: if the flush that makes room fails,
    // none of the new data is taken, so the caller can submit all of it again.
    for (bool all : {false, true}) {
        Fixture fx;
        BufWriter<ScriptWriter> w(8, fx.writer());
        ASSERT_TRUE(w.write(bytes("12345")).is_ok());
        // The 6 new bytes do not fit beside 5, which forces a flush. It gets "12" out and then
        // fails, leaving "345".
        fx.script = {Step::accept(2), Step::fail(EIO)};
        std::string data = "abcdef";
        bool ok = all ? w.write_all(bytes(data)).is_ok() : w.write(bytes(data)).is_ok();
        EXPECT_FALSE(ok);
        EXPECT_EQ(as_std(w.buffer()), "345");
        EXPECT_EQ(fx.log.out, "12");
        // An error of the straight-through write comes back too.
        fx.script = {Step::accept(~usize{0}), Step::fail(EPIPE)};
        // Nine bytes exceed the capacity, so "345" is flushed first, which the script accepts in
        // full, and the direct write then meets EPIPE. The old bytes are out and the buffer is
        // empty, while none of the nine was taken.
        std::string big(9, 'b');
        if (all) {
            IoResult<Unit> r = w.write_all(bytes(big));
            ASSERT_TRUE(r.is_err());
            EXPECT_TRUE(is_os(r.error(), EPIPE));
        } else {
            IoResult<usize> r = w.write(bytes(big));
            ASSERT_TRUE(r.is_err());
            EXPECT_TRUE(is_os(r.error(), EPIPE));
        }
        EXPECT_EQ(fx.log.out, "12345");
        EXPECT_TRUE(w.buffer().is_empty());
    }
}

TEST(BufWriter, DropFlushesAndIgnoresErrors) {
    Fixture fx;
    {
        // The inner scope ends the writer's life before the log is examined; nothing has been
        // written up to that point.
        BufWriter<ScriptWriter> w(16, fx.writer());
        ASSERT_TRUE(w.write(bytes("hello")).is_ok());
        EXPECT_TRUE(fx.log.calls.empty());
    }
    EXPECT_EQ(fx.log.calls, Calls{"hello"});
    EXPECT_EQ(fx.log.out, "hello");

    Fixture bad;
    bad.script = {Step::accept(2), Step::fail(EIO)};
    {
        BufWriter<ScriptWriter> w(16, bad.writer());
        ASSERT_TRUE(w.write(bytes("hello")).is_ok());
    }
    // The destructor goes on after the partial write but gives up at the first real error. It
    // cannot report it, and "llo" is lost with the writer, so code that needs to know must flush
    // beforehand.
    EXPECT_EQ(bad.log.calls, (Calls{"hello", "llo"}));
    EXPECT_EQ(bad.log.out, "he");
    EXPECT_EQ(bad.log.flushes, 0);
}

TEST(BufWriter, UnwindingOutOfTheInnerWriterLeavesItPanicked) {
    Fixture fx;
    fx.script = {Step::accept(3), Step::unwind()};
    // The writer is on the heap so that the test decides when its destructor runs: after
    // into_parts, with the calls counted just before.
    auto* w = new BufWriter<ScriptWriter>(16, fx.writer());
    ASSERT_TRUE(w->write(bytes("abcdefgh")).is_ok());
    EXPECT_FALSE(w->panicked());
    // The first inner call takes "abc" and the second throws, so the exception leaves flush_buf in
    // the middle of its loop, with three bytes already delivered.
    EXPECT_THROW((void)w->flush_buf(), InnerUnwound);
    // The guard removed what was accepted before the unwind.
    EXPECT_TRUE(w->panicked());
    EXPECT_EQ(as_std(w->buffer()), "defgh");
    EXPECT_EQ(fx.log.out, "abc");

    // The writer stays panicked, and taking it apart says so.
    auto parts = std::move(*w).into_parts();
    // The buffered bytes come back on the error side because the inner writer may have taken part
    // of them before it unwound. They are still available, but the caller has to ask for them
    // knowingly.
    ASSERT_TRUE(parts.buffered.is_err());
    const io::buffered::WriterPanicked& p = parts.buffered.error();
    EXPECT_EQ(as_std(p.buffer()), "defgh");
    EXPECT_EQ(text(zel::format<"{}">(p)), "BufWriter inner writer panicked, what data remains unwritten is not known");
    // The debug form shows the length and capacity of the buffer, 5 of 16, and not the bytes.
    EXPECT_EQ(text(zel::format<"{:?}">(p)), "WriterPanicked { buffer: 5/16 }");
    EXPECT_EQ(text(zel::format<"{:#?}">(p)), "WriterPanicked {\n    buffer: 5/16,\n}");
    // This moves the bytes out of the object that p refers to, so p is not used after it.
    vec::Vec<u8> back = std::move(parts.buffered.error()).into_inner();
    EXPECT_EQ(as_std(back), "defgh");
    // Counted before the delete: a writer that was taken apart must not write its former contents
    // when it is destroyed.
    usize calls = fx.log.calls.size();
    delete w;
    EXPECT_EQ(fx.log.calls.size(), calls);
}

TEST(BufWriter, DropAfterAPanickedCallWritesNothing) {
    // Each of the inner calls that may unwind: flush, straight-through
    // write, write_all and the vectored write.
    for (int which = 0; which < 4; ++which) {
        Fixture fx;
        usize calls = 0;
        {
            BufWriter<ScriptWriter> w(4, fx.writer());
            ASSERT_TRUE(w.write(bytes("ab")).is_ok());
            // For the last three cases the first step lets the flush of "ab" through and the
            // second unwinds the direct write of ten bytes. A plain flush makes just one inner
            // write, so case 0 replaces the script with the unwinding step alone.
            fx.script = {Step::accept(~usize{0}), Step::unwind()};
            std::string big = "0123456789";
            io::IoSlice s[] = {io::IoSlice(bytes(big))};
            switch (which) {
                case 0:
                    fx.script = {Step::unwind()};
                    EXPECT_THROW((void)w.flush(), InnerUnwound);
                    break;
                case 1: EXPECT_THROW((void)w.write(bytes(big)), InnerUnwound); break;
                case 2: EXPECT_THROW((void)w.write_all(bytes(big)), InnerUnwound); break;
                case 3: EXPECT_THROW((void)w.write_vectored(Slice<const io::IoSlice>(s, 1)), InnerUnwound); break;
            }
            EXPECT_TRUE(w.panicked()) << which;
            // Only in case 0 did the unwind hit the flush itself, so "ab" is still there; in the
            // others it had been written before the throw.
            if (which == 0) {
                EXPECT_EQ(as_std(w.buffer()), "ab");
            }
            // This gives the destructor something it could write in every case. It must not,
            // because after an unwind nobody knows how much the inner writer took, and another
            // attempt might write bytes twice.
            ASSERT_TRUE(w.write(bytes("z")).is_ok());  // buffered, no inner call
            // Read inside the scope, so that a call made by the destructor at the closing brace
            // would show as a difference.
            calls = fx.log.calls.size();
        }
        EXPECT_EQ(fx.log.calls.size(), calls) << which;
    }
}

TEST(BufWriter, IntoPartsHandsBackTheBufferedBytesAndFlushesNothing) {
    Fixture fx;
    auto* w = new BufWriter<ScriptWriter>(16, fx.writer());
    ASSERT_TRUE(w->write(bytes("pending")).is_ok());
    auto parts = std::move(*w).into_parts();
    ASSERT_TRUE(parts.buffered.is_ok());
    EXPECT_EQ(as_std(parts.buffered.value()), "pending");
    // The log pointer shows that the inner writer handed back is the one that was put in.
    EXPECT_EQ(parts.inner.log, &fx.log);
    // "pending" now belongs to parts. If the destructor still wrote it, the bytes would exist both
    // in the output and in the caller's hands.
    delete w;
    EXPECT_TRUE(fx.log.calls.empty());
}

TEST(BufWriter, VectoredWritesBufferOrGoThroughInOneCall) {
    // The sum of the slices is what counts against the capacity of 8, not any single one. "abc",
    // "defgh" and "ij" are each shorter than 8 but make 10 together, so they go through in one
    // call; the log joins the slices of a call with "|".
    struct Case {
        const char* name;
        std::string prior;
        std::vector<std::string> slices;
        Calls calls;
        std::string buffer;
    } cases[] = {
        {"all fit", "", {"ab", "", "cd"}, {}, "abcd"},
        {"fit after buffered data", "xy", {"ab", "cd"}, {}, "xyabcd"},
        {"too much with data buffered: flush, then buffer", "xyz", {"abc", "de", "f"}, {"xyz"}, "abcdef"},
        {"the sum reaches the capacity: one call with every slice",
         "x",
         {"abc", "defgh", "ij"},
         {"x", "abc|defgh|ij"},
         ""},
        {"one slice of the capacity into an empty buffer", "", {"abcdefgh"}, {"abcdefgh"}, ""},
    };
    for (const Case& c : cases) {
        Fixture fx;
        BufWriter<ScriptWriter> w(8, fx.writer());
        if (!c.prior.empty()) {
            ASSERT_TRUE(w.write(bytes(c.prior)).is_ok());
        }
        // The slices only refer to the strings in c.slices, which stay in place until the write is
        // done.
        std::vector<io::IoSlice> s;
        usize total = 0;
        for (const std::string& x : c.slices) s.push_back(io::IoSlice(bytes(x))), total += x.size();
        IoResult<usize> r = w.write_vectored(Slice<const io::IoSlice>(s.data(), s.size()));
        ASSERT_TRUE(r.is_ok()) << c.name;
        EXPECT_EQ(r.value(), total) << c.name;
        EXPECT_EQ(fx.log.calls, c.calls) << c.name;
        EXPECT_EQ(as_std(w.buffer()), c.buffer) << c.name;
    }
}

// Without vectored support in the inner writer, passing many slices on would gain nothing, so they
// are copied while they fit. The empty first slice is skipped, and "ab" and "cde" fill 5 of 8
// bytes.
TEST(BufWriter, VectoredWritesOverAPlainInnerWriter) {
    Fixture fx;
    BufWriter<ScriptWriter> w(8, fx.writer(false));
    EXPECT_FALSE(w.is_write_vectored());
    std::string a = "ab", b = "cde", c = "fghij";
    io::IoSlice s[] = {io::IoSlice(), io::IoSlice(bytes(a)), io::IoSlice(bytes(b)), io::IoSlice(bytes(c))};
    IoResult<usize> r = w.write_vectored(Slice<const io::IoSlice>(s, 4));
    ASSERT_TRUE(r.is_ok());
    // A short count is a valid result: rather than flush to make room for the last 5 bytes in the
    // 3 that are left, the call stops and leaves "fghij" to the caller.
    EXPECT_EQ(r.value(), 5u);  // ab and cde; fghij does not fit
    EXPECT_EQ(as_std(w.buffer()), "abcde");
    EXPECT_TRUE(fx.log.calls.empty());
    ASSERT_TRUE(w.flush().is_ok());
    // Both slices leave as one plain write, which is the gain from copying them together.
    EXPECT_EQ(fx.log.kinds, Calls{"write"});
}

}  // namespace

TEST(BufWriter, IntoInnerFlushesOrGivesTheWriterBackWithTheError) {
    Fixture fx;
    {
        BufWriter<ScriptWriter> w(16, fx.writer());
        ASSERT_TRUE(w.write(bytes("hello")).is_ok());
        // Unlike into_parts, this writes the buffered bytes out before it releases the inner
        // writer, so it can fail.
        auto r = std::move(w).into_inner();
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(fx.log.out, "hello");
    }
    EXPECT_EQ(fx.log.calls, Calls{"hello"});  // the writer that came out does not flush again

    Fixture bad;
    bad.script = {Step::accept(2), Step::fail(EIO)};
    BufWriter<ScriptWriter> w(16, bad.writer());
    ASSERT_TRUE(w.write(bytes("hello")).is_ok());
    auto r = std::move(w).into_inner();
    ASSERT_TRUE(r.is_err());
    // The error carries two things, the cause and the BufWriter itself, so the caller can flush
    // again or take it apart instead of losing the data.
    EXPECT_TRUE(is_os(r.error().error, EIO));
    EXPECT_EQ(as_std(r.error().writer.buffer()), "llo");  // what was not taken stays buffered
    EXPECT_EQ(bad.log.out, "he");
}
