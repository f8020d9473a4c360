// A program as the Ovel compiler emits it, whose main prints through the
// standard streams as the first argument says. Findings go to the report
// descriptor as "key=value" lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "support/probe.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/system/io/print.hpp"
#include "zel/system/io/stdio.hpp"
#include "zel/system/io/stdio/copy.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/rt.hpp"

using namespace zel;
namespace stdio = zel::io::stdio;
using zel::sys::fd::unix_::FileDesc;

namespace {

using zel_test::report;
// Runs one scenario per process: main stores the first argument here, wraps run in a callable and
// passes it to the runtime's start function, so the prints happen between the runtime's setup and
// its cleanup. run compares the stored mode with the known names in turn and takes at most one
// branch. What a branch prints is judged from outside the process, while report carries what is
// seen from inside, such as lock counts and descriptor states. A mode that matches nothing prints
// nothing and returns 0.
std::string mode;

// Asks the kernel for the state: F_GETFL fails on a descriptor that is not open, and the null
// device is recognised by its device number, not by a path. An open "/dev/null" with FD_CLOEXEC
// set gives "null cloexec"; a pipe without the flag gives "other".
std::string describe_fd(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return "closed";
    struct stat st, null_st;
    fstat(fd, &st);
    stat("/dev/null", &null_st);
    bool is_null = S_ISCHR(st.st_mode) && st.st_rdev == null_st.st_rdev;
    bool cloexec = fcntl(fd, F_GETFD) & FD_CLOEXEC;
    return std::string(is_null ? "null" : "other") + (cloexec ? " cloexec" : "");
}

std::string str_of(const string::String& s) {
    Str v = s.as_str();
    return std::string(v.chars, v.len);
}

// A value whose Display prints to standard output itself: the nested print
// re-enters the lock the outer one holds.
struct Nested {};

}  // namespace

template <> struct zel::fmt::Display<Nested> {
    static Result fmt(const Nested&, Formatter& f) {
        zel::print<"inner">();
        // The guard lives until the return, so the count covers the outer print's hold and this
        // one, 2 in all; the print of "inner" has already let go of its own.
        auto g = stdio::stdout_().lock();
        report("nested_count=" + std::to_string(stdio::stdout_().inner->lock_count()));
        return f.write_str("X");
    }
};

namespace {

int run() {
    if (mode == "lines") {
        for (int i = 1; i <= 3; ++i) zel::println<"line {}">(i);
    } else if (mode == "no-eol") {
        zel::print<"abc">();
    } else if (mode == "no-eol-exit") {
        zel::print<"abc">();
        // Ends the process without returning through run, so "abc" depends on the flush in the
        // exit path.
        process::exit(0);
    } else if (mode == "buffer") {
        std::string a(1000, 'a'), b(100, 'b');
        zel::print<"{}">(Str(a.data(), a.size()));
        zel::print<"{}">(Str(b.data(), b.size()));
    } else if (mode == "big") {
        std::string a(2000, 'a');
        zel::print<"{}">(Str(a.data(), a.size()));
    } else if (mode == "mixed") {
        zel::println<"out 1">();
        zel::eprintln<"err 1">();
        zel::println<"out {}">(2);
        zel::eprint<"err {}{}">(2, '\n');
        zel::println<"out 3">();
    } else if (mode == "unbuffered-err") {
        zel::eprint<"{}-{}">("ab", "cd");
    } else if (mode == "closed-out") {
        // Closed only after the runtime has started. The first print ends its line and so attempts
        // a write at once; the second leaves its text for the cleanup.
        close(1);
        zel::println<"into nothing {}">(1);
        zel::print<"no line feed">();
        report("printed=1");
    } else if (mode == "closed-err") {
        close(2);
        zel::eprintln<"into nothing">();
        report("printed=1");
    } else if (mode == "nested") {
        zel::println<"[{}]">(Nested{});
    } else if (mode == "capture") {
        stdio::OutputCapture sink = stdio::OutputCapture::new_();
        // A second handle is installed and sink is kept, so the collected bytes can still be read
        // after the capture is removed.
        stdio::OutputCapture before = stdio::set_output_capture(stdio::OutputCapture(sink));
        report(std::string("before_empty=") + (before.is_some() ? "0" : "1"));
        zel::println<"captured {}">(1);
        zel::eprintln<"captured {}">(2);
        // Joined at once, so its line is out before the capture is removed and "after" is printed.
        std::thread([] { zel::println<"other thread">(); }).join();
        stdio::OutputCapture back = stdio::set_output_capture(stdio::OutputCapture());
        report(std::string("back_is_sink=") + (back.get() == sink.get() ? "1" : "0"));
        zel::println<"after">();
        // v refers to data behind the lock, so the guard has to outlive it.
        auto g = sink.get()->data.lock();
        vec::Vec<u8>& v = *g.value();
        std::string text(reinterpret_cast<const char*>(v.data()), v.len());
        // A raw line feed would break the report's form of one finding per line.
        for (char& c : text)
            if (c == '\n') c = '|';
        report("sink=" + text);
    } else if (mode == "take-stdout") {
        // Without a line feed the text is still in the buffer when the descriptor is taken; it
        // reaches the old target only if take_fd flushes first.
        zel::print<"buffered">();
        zel::io::IoResult<FileDesc> r = stdio::stdout_().take_fd();
        if (r.is_err()) return 3;
        FileDesc fd = std::move(r.value());
        report("fd1=" + describe_fd(1));
        report("taken=" + describe_fd(fd.as_raw_fd()));
        (void)fd.write(Bytes(reinterpret_cast<const u8*>("+after"), 6));
        zel::println<"to null">();
    } else if (mode == "take-closed") {
        // Each standard descriptor closed in turn: afterwards it is open on
        // "/dev/null" again and not close-on-exec.
        for (int which = 0; which < 3; ++which) {
            // The copy gets the lowest free number from 10 up, which keeps it clear of the slots 0
            // to 2 that this loop empties.
            int keep = fcntl(which, F_DUPFD_CLOEXEC, 10);
            close(which);
            zel::io::IoResult<FileDesc> r = which == 0   ? stdio::stdin_().take_fd()
                                            : which == 1 ? stdio::stdout_().take_fd()
                                                         : stdio::stderr_().take_fd();
            report("ok" + std::to_string(which) + "=" + (r.is_ok() ? "1" : "0"));
            report("fd" + std::to_string(which) + "=" + describe_fd(which));
            if (r.is_ok()) report("taken" + std::to_string(which) + "=" + describe_fd(r.value().as_raw_fd()));
            // Puts the original back before the next round; dup2 also clears close-on-exec on the
            // target.
            dup2(keep, which);
            close(keep);
        }
    } else if (mode == "replace") {
        // Onto itself: the target stays open; else the source is closed.
        zel::io::IoResult<zel::Unit> same = os::unix_::io::replace_stdio_fd(1, FileDesc::from_raw_fd(1).into_raw());
        report(std::string("same_ok=") + (same.is_ok() ? "1" : "0"));
        report("same_fd1=" + describe_fd(1));
        int null_fd = open("/dev/null", O_WRONLY);
        zel::io::IoResult<zel::Unit> moved =
            os::unix_::io::replace_stdio_fd(2, FileDesc::from_raw_fd(null_fd).into_raw());
        report(std::string("moved_ok=") + (moved.is_ok() ? "1" : "0"));
        report("fd2=" + describe_fd(2));
        report("source=" + describe_fd(null_fd));
    } else if (mode == "stdin-lines") {
        string::String s;
        for (int i = 0; i < 3; ++i) {
            // Without this, a read at end of input would report the former line's text again.
            s.clear();
            auto n = stdio::stdin_().read_line(&s);
            std::string t = str_of(s);
            if (!t.empty() && t.back() == '\n') t.back() = '|';
            // 999 marks a failed read, which keeps it apart from the 0 of an end of input.
            report("line" + std::to_string(i) + "=" + std::to_string(n.is_ok() ? n.value() : 999) + ":" + t);
        }
    } else if (mode == "stdin-iter") {
        auto it = stdio::stdin_().lines();
        int i = 0;
        // The step also runs after continue, so a line that fails to decode uses up an index and
        // is counted.
        for (auto line = it.next(); line.is_some(); line = it.next(), ++i) {
            if (line.value().is_err()) {
                report("line" + std::to_string(i) + "=error:" + str_of(zel::format<"{}">(line.value().error())));
                continue;
            }
            report("line" + std::to_string(i) + "=" + str_of(line.value().value()));
        }
        report("count=" + std::to_string(i));
    } else if (mode == "copy-props") {
        using Kind = zel::sys::io::kernel_copy::linux_::DescriptorMeta::Kind;
        auto in = stdio::stdin_().lock().properties();
        auto out = stdio::stdout_().lock().properties();
        report("in_fd=" + std::to_string(in.fd) +
               " in_file=" + (in.meta.kind == Kind::Metadata && in.meta.copy_file_range_candidate(true) ? "1" : "0"));
        report("out_fd=" + std::to_string(out.fd) + " out_fifo=" + (out.meta.maybe_fifo() ? "1" : "0"));
    } else if (mode == "closed-in") {
        close(0);
        string::String s;
        auto n = stdio::stdin_().read_line(&s);
        report("read_line=" + std::to_string(n.is_ok() ? n.value() : 999));
        u8 b[1];
        zel::io::IoResult<zel::Unit> e = stdio::stdin_().read_exact(BytesMut(b, 1));
        report("exact=" + (e.is_ok() ? std::string("ok") : str_of(zel::format<"{}">(e.error()))));
    } else if (mode == "broken-pipe") {
        // The line feed forces the write here, so a failure strikes before the report below.
        zel::println<"into a closed pipe">();
        report("returned=1");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    auto user_main = [] { return run(); };
    rt::MainFn fn = dyn_fn<i32>(user_main);
    return static_cast<int>(
        rt::lang_start_internal(fn, argc, reinterpret_cast<const u8* const*>(argv), rt::SIGPIPE_DEFAULT));
}
