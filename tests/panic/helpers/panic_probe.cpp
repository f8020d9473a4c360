// A program as the Ovel compiler emits it (main through the runtime entry)
// that panics in the way its first argument names. Findings go to the
// report descriptor as "key=value" lines; the report and abort texts are
// checked from outside.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "const_panics.hpp"
#include "frames.hpp"
#include "support/probe.hpp"
#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/io/error.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/io/stdio.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/panicking/panic_count.hpp"
#include "zel/system/panicking/panicking.hpp"
#include "zel/system/rt.hpp"

using zel::Str;
namespace pc = zel::panicking::panic_count;

namespace {

using zel_test::report;
// main fills both before run_as_main starts; run reads them as globals because the callable handed
// to run_as_main captures nothing.
std::string mode, arg;

// Spells a location as file:line:column, the form in which a report prints it, so that the test
// can paste a "loc" value straight into the text it expects. The file name is taken by length, not
// up to a terminator.
std::string where(const zel::panic::Location* at) {
    return std::string(at->file.chars, at->file.len) + ":" + std::to_string(at->line) + ":" + std::to_string(at->col);
}

std::string text(Str s) { return std::string(s.chars, s.len); }

// How many times the formatted message's argument was formatted.
int formatted = 0;
// The Display specialization near the end of the file adds one to formatted each time a Counted is
// written. A message formatted once for the hook and again for the payload would therefore show as
// 2.
struct Counted {
    int v;
};

// Leaves a "dropped" line when destroyed. The order of these lines is the order in which unwinding
// ran the destructors, and their absence shows that nothing unwound.
struct Guard {
    const char* name;
    ~Guard() { report(std::string("dropped=") + name); }
};

// A boxed value of type T on the library's heap.
template <typename T> zel::panicking::BoxAny box_of(T v) {
    // The storage is sized and aligned for T, and the table below must belong to the same T: it is
    // what a later downcast or drop of the box goes by. The caller receives the box and has to
    // pass it on.
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(T), alignof(T)});
    return zel::panicking::BoxAny{new (mem) T(v), &zel::any::AnyTableOf<T>::table};
}

// A payload whose drop panics.
struct DropPanics {
    int v;
    // Destructors are noexcept by default, and a panic could not leave one. noexcept(false) lets
    // it travel on to whoever is dropping the payload.
    ~DropPanics() noexcept(false) { zel::panicking::panic("drop of the payload", ZEL_HERE()); }
};

// Copies the callable to the heap and pairs it with the call table for its type. Even a lambda
// without captures has size 1, so the data pointer refers to real storage, unlike the size 0 that
// the default hook reports in "take_hook".
template <typename F> zel::panicking::HookFn boxed_hook(F f) {
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(F), alignof(F)});
    return zel::panicking::HookFn{new (mem) F(f),
                                  &zel::FnTableOf<F, void, const zel::panicking::PanicHookInfo*>::table};
}

// The global counter keeps the always-abort flag in the same word as the number of panics, so the
// flag is masked off before the number is reported.
u_int64_t counts() { return pc::GLOBAL_PANIC_COUNT.load() & ~pc::ALWAYS_ABORT_BIT; }

// The location is reported before the panic because nothing after the panic runs. Callers pass
// ZEL_HERE() themselves, so that the record names their line and not this helper.
[[noreturn]] void panic_here(const char* what, const zel::panic::Location* at) {
    report("loc=" + where(at));
    zel::panicking::panic(Str(what, std::strlen(what)), at);
}

void raise_panic(void*) { zel::panicking::panic("through frames", ZEL_HERE()); }

// Kept out of line so that each depth has a frame of its own to unwind. cxx_frames(2) creates
// "outer" and calls depth 1, which creates "inner" and panics; the drops then come as inner,
// outer.
__attribute__((noinline)) void cxx_frames(int depth) {
    Guard g{depth == 1 ? "inner" : "outer"};
    if (depth == 1) zel::panicking::panic("through C++", ZEL_HERE());
    if (depth > 1) cxx_frames(depth - 1);
}

// A wrong-state access of the vocabulary types, one per argument: the
// access is on the line reported as "line", the error's Debug form (when
// there is one) is reported as "debug".
void unwrap_wrong_state(const std::string& which) {
    // Has to run before the wrong access, which does not return. The test appends this text to the
    // fixed part of the expected message.
    auto debug_of = [](const zel::io::Error& e) { report("debug=" + text(zel::format<"{:?}">(e).as_str())); };
    if (which == "none") {
        zel::Option<int> none;
        // The access must stay on the line right after this one. The test opens this source file
        // at the reported line and searches it for the call, so a line inserted between the two
        // breaks the expected location.
        report("line=" + std::to_string(__LINE__ + 1));
        (void)none.value();
    }
    if (which == "take_none") {
        zel::Option<std::string> none;
        report("line=" + std::to_string(__LINE__ + 1));
        (void)none.take();
    }
    if (which == "os_error") {
        // EBADF is used because the test can build the same message with strerror(EBADF).
        zel::io::IoResult<zel::usize> r = zel::io::err<zel::usize>(zel::io::Error::from_os_code(EBADF));
        debug_of(r.error());
        report("line=" + std::to_string(__LINE__ + 1));
        (void)r.value();
    }
    if (which == "custom_error") {
        // The const result makes the access go through a value() callable on const objects, while
        // the case above uses a mutable one.
        const zel::io::IoResult<zel::usize> r =
            zel::io::err<zel::usize>(zel::io::Error::new_(zel::io::ErrorKind::InvalidData, "no such record"));
        debug_of(r.error());
        report("line=" + std::to_string(__LINE__ + 1));
        (void)r.value();
    }
    if (which == "unit_error") {
        zel::io::IoResult<zel::Unit> r = zel::io::IoResult<zel::Unit>::err(
            zel::io::Error::from_simple_message(&zel::io::error::consts::WRITE_ALL_EOF));
        debug_of(r.error());
        report("line=" + std::to_string(__LINE__ + 1));
        (void)r.value();
    }
    if (which == "error_of_ok") {
        // The reverse mistake: asking a successful result for its error. The expected message
        // contains no Debug form, so no "debug" line is reported.
        zel::Result<int, int> r = zel::Result<int, int>::ok(7);
        report("line=" + std::to_string(__LINE__ + 1));
        (void)r.error();
    }
}

// Each mode is a block that must end in a panic, an abort or a return. A block that is left
// normally falls through the remaining tests to "unknown mode" and status 2, which is also what an
// unrecognised argument to "unwrap" or "const" gives.
int run() {
    // The kernel's thread id is the number a report prints in parentheses after the thread name.
    report("tid=" + std::to_string(::syscall(SYS_gettid)));
    if (mode == "unwrap") unwrap_wrong_state(arg);
    if (mode == "static") {
        // A caught panic, then one out of main: two reports, one note.
        auto r = zel::catch_unwind([] { panic_here("first", ZEL_HERE()); });
        report("caught=" + (r.is_err() ? text(r.error().text()) : std::string("no")));
        report("panicking=" + std::to_string(zel::panicking::panic_count::is_panicking()));
        // Both numbers are expected to be back at 0 here: catching the panic has to undo what
        // raising it counted.
        report("count=" + std::to_string(counts()) + "," + std::to_string(pc::get_count()));
        panic_here("boom", ZEL_HERE());
    }
    if (mode == "formatted") {
        auto r = zel::catch_unwind([] {
            Counted c{7};
            // Taken once and used twice. A second ZEL_HERE() would record another line, and "loc"
            // would no longer match the report.
            const zel::panic::Location* at = ZEL_HERE();
            report("loc=" + where(at));
            zel::panic_at<"value {} done">(at, c);
        });
        report("formatted=" + std::to_string(formatted));
        // A message with arguments arrives as an owned String, not as a Str, so the downcast asks
        // for String and yields null for anything else.
        auto* s = r.is_err() ? r.error().downcast<zel::string::String>() : nullptr;
        report("payload=" + (s ? text(s->as_str()) : std::string("not a string")));
        return 0;
    }
    if (mode == "any") {
        // The default hook names a non-text payload; resume_unwind prints nothing.
        int v = 5;
        const zel::panic::Location* at = ZEL_HERE();
        report("loc=" + where(at));
        // The record is built by hand and the hook called directly, so nothing unwinds. The
        // payload merely points at the local v, which outlives the call.
        zel::panicking::PanicHookInfo info{{&v, &zel::any::AnyTableOf<int>::table}, at, true, false};
        zel::panicking::default_hook(&info);
        auto r = zel::catch_unwind([] { zel::panic::resume_unwind(box_of<int>(41)); });
        int* got = r.is_err() ? r.error().downcast<int>() : nullptr;
        report("resumed=" + (got ? std::to_string(*got) : std::string("none")));
        // This one leaves main uncaught: the test expects status 101 and no further text on
        // standard error.
        zel::panic::resume_unwind(box_of<long>(3));
    }
    if (mode == "take_hook") {
        // With no custom hook, take_hook hands out the default as a callable
        // that reports like it.
        zel::panicking::set_hook(boxed_hook([](const zel::panicking::PanicHookInfo*) { report("custom=1"); }));
        zel::panicking::HookFn custom = zel::panicking::take_hook();
        report(std::string("custom_back=") + (custom.data != nullptr ? "1" : "0"));
        // The custom hook was removed by the previous take, so this call finds none installed. The
        // test expects a non-null data pointer together with size 0.
        zel::panicking::HookFn dflt = zel::panicking::take_hook();
        report(std::string("default_boxed=") + (dflt.data != nullptr ? "1" : "0"));
        report(std::string("default_size=") + std::to_string(dflt.vtable->header.size));
        // Replaced, so dropped: a zero-size box frees nothing.
        zel::panicking::set_hook(dflt);
        zel::panicking::set_hook(boxed_hook([](const zel::panicking::PanicHookInfo*) { report("custom=2"); }));
        (void)zel::panicking::take_hook();  // the second custom hook, leaked
        // All custom hooks have been taken out again, so this report must have the default form
        // and no "custom" line may appear.
        panic_here("after take", ZEL_HERE());
    }
    if (mode == "hook_panics") {
        // Two "loc" lines result: the outer panic's first, then the one from inside the hook. The
        // abort text names the second.
        zel::panicking::set_hook(
            boxed_hook([](const zel::panicking::PanicHookInfo*) { panic_here("in hook", ZEL_HERE()); }));
        panic_here("outer", ZEL_HERE());
    }
    if (mode == "set_hook_panicking") {
        zel::panicking::set_hook(boxed_hook([](const zel::panicking::PanicHookInfo*) {
            // The empty hook is just an argument to make the call with. The test expects set_hook
            // to panic here because the thread is already panicking.
            zel::panicking::set_hook(zel::panicking::HookFn{nullptr, nullptr});
        }));
        panic_here("outer", ZEL_HERE());
    }
    if (mode == "nounwind") {
        // Present to show that no unwinding takes place: the test requires that no "dropped" line
        // appears.
        Guard g{"main"};
        const zel::panic::Location* at = ZEL_HERE();
        report("loc=" + where(at));
        int n = 9;
        zel::fmt::FormatArgs<"cannot unwind {}", int> a(n);
        zel::panicking::panic_nounwind_fmt(a.get(), false, at);
    }
    if (mode == "always_abort") {
        // fetch_or sets the flag and leaves the count in the other bits as it was. With the flag
        // set, the panic below is expected to print a short text and abort without the usual
        // thread header.
        pc::GLOBAL_PANIC_COUNT.fetch_or(pc::ALWAYS_ABORT_BIT);
        Counted c{3};
        const zel::panic::Location* at = ZEL_HERE();
        report("loc=" + where(at));
        zel::panic_at<"child {}">(at, c);
    }
    if (mode == "always_abort_resume") {
        pc::GLOBAL_PANIC_COUNT.fetch_or(pc::ALWAYS_ABORT_BIT);
        // A resumed panic brings neither message nor location, so the expected text is just
        // "aborting due to panic".
        zel::panic::resume_unwind(box_of<int>(1));
    }
    if (mode == "resume_in_hook") {
        zel::panicking::set_hook(
            boxed_hook([](const zel::panicking::PanicHookInfo*) { zel::panic::resume_unwind(box_of<int>(1)); }));
        panic_here("outer", ZEL_HERE());
    }
    if (mode == "count_in_drop") {
        // The second panic starts while the first unwinds: the hook sees 2.
        zel::panicking::set_hook(boxed_hook([](const zel::panicking::PanicHookInfo* info) {
            report("hook_count=" + std::to_string(pc::get_count()) + " " +
                   text(zel::panicking::payload_as_str(info->payload)));
        }));
        // Unwinding from "first" destroys d, whose destructor starts the second panic. The hook
        // then reports "1 first" followed by "2 in drop", and the process aborts.
        struct PanicsInDrop {
            ~PanicsInDrop() noexcept(false) { zel::panicking::panic("in drop", ZEL_HERE()); }
        } d;
        zel::panicking::panic("first", ZEL_HERE());
    }
    if (mode == "cxx_frames") {
        auto r = zel::catch_unwind([] { cxx_frames(2); });
        report("caught=" + (r.is_err() ? text(r.error().text()) : std::string("no")));
        // Frames whose unwind data names the library's personality.
        frames_reset();
        auto r2 = zel::catch_unwind([] { frames_cleanups(3, &raise_panic, nullptr); });
        std::string ev;
        // Joins the recorded event numbers in order; three cleanup frames are expected to give
        // "123".
        for (int i = 0; i < frames_count(); ++i) ev += std::to_string(frames_event(i));
        report("frames=" + ev + " caught=" + std::to_string(r2.is_err()));
        return 0;
    }
    if (mode == "foreign") {
        // An ordinary C++ exception, not a panic. The catch site is expected to abort on it, so a
        // "returned" line would mean that it had been let through.
        auto r = zel::catch_unwind([] { throw 42; });
        report("returned");
        return 0;
    }
    if (mode == "swallow") {
        // The handler ends without rethrowing, which destroys the exception object. That is
        // expected to abort the process, so "after_catch" must not be reported.
        try {
            zel::panicking::panic("swallowed", ZEL_HERE());
        } catch (...) {
            report("in_catch");
        }
        report("after_catch");
        return 0;
    }
    if (mode == "noexcept") {
        // The panic meets a frame that does not let exceptions out, and the test expects the raise
        // itself to fail with error 3.
        frames_noexcept(&raise_panic, nullptr);
        return 0;
    }
    if (mode == "uncaught") {
        // No catch site anywhere: the raise runs off the stack.
        return 0;
    }
    if (mode == "drop_panics") {
        // Built in place because box_of takes its argument by value: destroying that parameter
        // would already panic, before the payload was ever raised.
        void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(DropPanics), alignof(DropPanics)});
        zel::panic::resume_unwind(
            zel::panicking::BoxAny{new (mem) DropPanics{1}, &zel::any::AnyTableOf<DropPanics>::table});
    }
    if (mode == "exit3") return 3;
    if (mode == "const") {
        // The table is shared with the test, which starts the probe once for each name in it.
        // Passing the location from here makes the report name this file.
        for (const ConstPanic& c : CONST_PANICS)
            if (arg == c.name) c.fn(ZEL_HERE());
    }
    if (mode == "null_pointer") zel::panicking::panic_null_pointer_dereference(ZEL_HERE());
    if (mode == "null_reference") zel::panicking::panic_null_reference_constructed(ZEL_HERE());
    // The arguments are the required alignment and the address: 0x1003 is 4099, which leaves 3
    // when divided by 8.
    if (mode == "misaligned") zel::panicking::panic_misaligned_pointer_dereference(8, 0x1003, ZEL_HERE());
    // The shift puts the value entirely in the upper 64 bits. It must print as 0xabcd followed by
    // sixteen zeros; code that kept the lower half would print zero.
    if (mode == "invalid_enum")
        zel::panicking::panic_invalid_enum_construction(static_cast<unsigned __int128>(0xABCD) << 64, ZEL_HERE());
    if (mode == "assert_eq") {
        int one = 1;
        // Holds, so it must pass without a report; the next one fails with left 1 and right 2.
        ZEL_ASSERT_EQ(one, 1);
        ZEL_ASSERT_EQ(one, 2);
    }
    if (mode == "assert_ne_msg") {
        // 3 and 4 differ, so the message "unused 0" must not show up. The second check fails and
        // its context reads "context 5 of x".
        ZEL_ASSERT_NE_MSG(3, 4, "unused {}", 0);
        ZEL_ASSERT_NE_MSG(3, 3, "context {} of {}", 5, Str("x"));
    }
    if (mode == "bounds") zel::panicking::panic_bounds_check(7, 3, ZEL_HERE());
    if (mode == "assert_matches") {
        int five = 5;
        ZEL_ASSERT_MATCHES(five, [](int v) { return v == 5; });
        // The report shows the source text of this predicate as its right side, so editing it
        // means editing the expected text in panic_test.cpp.
        ZEL_ASSERT_MATCHES(five, [](int v) { return v > 7; });
    }
    // No location is passed here; the report is expected to name a fixed place in the library
    // instead of this line.
    if (mode == "const_fmt") zel::panicking::const_panic_fmt(zel::fmt::Arguments::from_str("constant text"));
    if (mode == "capture") {
        // The report goes into the thread's capture sink, which is back in
        // its slot afterwards: the next print lands there too.
        zel::io::stdio::OutputCapture sink = zel::io::stdio::OutputCapture::new_();
        // A second handle to the same sink. The first is moved into the thread's slot below, and
        // the captured bytes are read through this one.
        zel::io::stdio::OutputCapture keep = sink;
        zel::io::stdio::OutputCapture none = zel::io::stdio::set_output_capture(std::move(sink));
        auto r = zel::catch_unwind([] { panic_here("captured", ZEL_HERE()); });
        zel::fmt::FormatArgs<"printed after\n"> after;
        zel::io::stdio::_print(after.get());
        // Puts an empty capture in the slot, so that later output of this thread no longer goes to
        // the sink being read.
        zel::io::stdio::OutputCapture back = zel::io::stdio::set_output_capture(zel::io::stdio::OutputCapture());
        // The guard must live as long as bytes, which refers to data behind the lock. The text is
        // copied into got before any of it is changed.
        auto locked = keep.get()->data.lock();
        const auto& bytes = *locked.value();
        std::string got(reinterpret_cast<const char*>(bytes.as_slice().ptr), bytes.len());
        // One line a key: the lines of the capture, escaped.
        for (char& c : got)
            if (c == '\n') c = '|';
        report("captured=" + got);
        report(std::string("caught=") + (r.is_err() ? "1" : "0"));
        return 0;
    }
    if (mode == "pthread_exit") {
        // A forced unwind passes through a catch site: cleanups run, the
        // catch site does not stop it, the thread ends.
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                auto r = zel::catch_unwind([] {
                    Guard g{"in_thread"};
                    // The exit value 7 travels as a pointer and is what pthread_join hands back.
                    // The guard above must still be dropped on the way out.
                    pthread_exit(reinterpret_cast<void*>(7));
                });
                report("caught_forced=1");
                return nullptr;
            },
            nullptr);
        void* ret = nullptr;
        pthread_join(t, &ret);
        report("joined=" + std::to_string(reinterpret_cast<long>(ret)));
        // Asked on the main thread after the join: a forced unwind is no panic and must not leave
        // one counted.
        report("panicking=" + std::to_string(zel::panicking::panic_count::is_panicking()));
        return 0;
    }
    report("unknown mode");
    return 2;
}

}  // namespace

template <> struct zel::fmt::Display<Counted> {
    static Result fmt(const Counted& c, Formatter& f) {
        // Counts before writing, so every call is seen, including one whose write fails.
        ++formatted;
        return zel::write<"{}">(f.buf, c.v);
    }
};

int main(int argc, char** argv) {
    // Absent arguments become empty strings; building a std::string from a null pointer would be
    // undefined.
    mode = argc > 1 ? argv[1] : "";
    arg = argc > 2 ? argv[2] : "";
    // Handled before run_as_main, while the thread has no runtime name and no catch site beneath
    // it. run is not reached, so the thread id is reported here as well.
    if (mode == "uncaught") {
        report("tid=" + std::to_string(::syscall(SYS_gettid)));
        zel::panicking::panic("nobody catches", ZEL_HERE());
    }
    return zel_test::run_as_main(argc, argv, [] { return run(); });
}
