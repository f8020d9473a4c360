// A small Ovel program as the compiler emits it: the process's main hands a
// callable main, the arguments and the SIGPIPE policy to the runtime entry,
// and returns the exit code it gives back. Its output goes through the
// standard streams' printing functions.
#include "zel/base/core/dyn.hpp"
#include "zel/base/path/path.hpp"
#include "zel/system/env/env.hpp"
#include "zel/system/fs/dirs.hpp"
#include "zel/system/io/print.hpp"
#include "zel/system/process/command.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/thread/spawn.hpp"

namespace {

// The user's main: greets each argument the runtime saved for it (as text:
// one that is not UTF-8 would panic), then reads the environment.
int ovel_main() {
    zel::env::Args args = zel::env::args();
    zel::usize count = args.len();
    args.next();  // the program's own name
    if (count == 1) {
        zel::println<"zel demo: no arguments">();
    } else {
        zel::println<"zel demo: the {} arguments are">(count - 1);
        zel::usize i = 1;
        for (zel::Option<zel::string::String> a = args.next(); a.is_some(); a = args.next(), ++i)
            zel::println<"  {:>2}: {}">(i, a.value().as_str());
    }
    zel::Result<zel::string::String, zel::env::VarError> home = zel::env::var("HOME");
    if (home.is_ok()) zel::println<"zel demo: HOME is {}">(home.value().as_str());
    else zel::println<"zel demo: HOME: {}">(home.error());
    zel::Result<zel::string::String, zel::env::VarError> unset = zel::env::var("ZEL_DEMO_UNSET");
    if (unset.is_err()) zel::println<"zel demo: ZEL_DEMO_UNSET: {}">(unset.error());
    zel::eprintln<"zel demo: {} on standard error">("a line");

    // A named thread that computes a value, and one that panics: its report
    // names it, and its join hands back the payload instead of ending the
    // process.
    auto sum = zel::thread::Builder().name("summer").spawn([] {
        int total = 0;
        for (int i = 1; i <= 100; ++i) total += i;
        zel::Option<zel::Str> name = zel::thread::current::current().name();
        zel::println<"zel demo: thread '{}' adds up 1..100">(name.is_some() ? name.value() : zel::Str("?"));
        return total;
    });
    if (sum.is_err()) {
        zel::eprintln<"zel demo: could not start a thread: {}">(sum.error());
        return 1;
    }
    auto total = sum.value().join();
    if (total.is_ok()) zel::println<"zel demo: it says {}">(total.value());
    zel::io::IoResult<zel::usize> cpus = zel::thread::available_parallelism();
    if (cpus.is_ok()) zel::println<"zel demo: {} threads can run at once here">(cpus.value());
    else zel::eprintln<"zel demo: the parallelism is not known: {}">(cpus.error());
    zel::path::Path where("/usr/lib/../share/./zel//demo.tar.gz");
    zel::println<"zel demo: the path {} has the components {:?}">(where.display(), where.components());
    zel::println<"zel demo: its file name is {:?}, its extension {:?}">(where.file_name(), where.extension());
    // A small tree in the temporary directory: written, listed, read back
    // and removed.
    zel::path::PathBuf tree = zel::env::temp_dir();
    tree.push(zel::path::Path("zel-demo-tree"));
    (void)zel::fs::remove_dir_all(tree);
    zel::path::PathBuf sub = tree.as_path().join(zel::path::Path("notes"));
    zel::path::PathBuf file = sub.as_path().join(zel::path::Path("hello.txt"));
    zel::io::IoResult<zel::Unit> made = zel::fs::create_dir_all(sub);
    if (made.is_ok()) made = zel::fs::write(file, zel::Str("written by the zel demo\n"));
    if (made.is_err()) {
        zel::eprintln<"zel demo: could not write {}: {}">(file.display(), made.error());
        return 1;
    }
    zel::io::IoResult<zel::fs::ReadDir> listing = zel::fs::read_dir(sub);
    if (listing.is_ok()) {
        for (zel::io::IoResult<zel::fs::DirEntry>& entry : listing.value()) {
            if (entry.is_ok()) zel::println<"zel demo: {} holds {:?}">(sub.display(), entry.value().file_name());
            else zel::eprintln<"zel demo: listing failed: {}">(entry.error());
        }
    }
    zel::io::IoResult<zel::string::String> text = zel::fs::read_to_string(file);
    if (text.is_ok()) zel::print<"zel demo: it says: {}">(text.value().as_str());
    else zel::eprintln<"zel demo: could not read it back: {}">(text.error());
    zel::io::IoResult<zel::Unit> removed = zel::fs::remove_dir_all(tree);
    if (removed.is_ok()) zel::println<"zel demo: removed {}">(tree.display());
    else zel::eprintln<"zel demo: could not remove {}: {}">(tree.display(), removed.error());
    // A child process: what it writes is captured, its exit status shown.
    zel::io::IoResult<zel::process::Output> ran =
        zel::process::Command("sh").arg("-c").arg("echo hello from $0; echo to stderr >&2; exit 3").output();
    if (ran.is_ok()) {
        const zel::process::Output& out = ran.value();
        zel::print<"zel demo: the child wrote: {}">(zel::ffi::os_str::OsStr(out.stdout_.as_slice()).display());
        zel::print<"zel demo: and on its stderr: {}">(zel::ffi::os_str::OsStr(out.stderr_.as_slice()).display());
        zel::println<"zel demo: it ended with {}">(out.status);
    } else {
        zel::eprintln<"zel demo: could not run a child: {}">(ran.error());
    }
    auto failed = zel::thread::Builder().name("doomed").spawn([]() -> int { ZEL_PANIC("gave up after {} tries", 3); });
    if (failed.is_err()) {
        zel::eprintln<"zel demo: could not start a thread: {}">(failed.error());
        return 1;
    }
    auto outcome = failed.value().join();
    if (outcome.is_err()) zel::println<"zel demo: caught the thread's panic: {}">(outcome.error().text());
    // No line feed: the runtime's cleanup writes it out at exit.
    zel::print<"bye\n{}">("(flushed at exit)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto user_main = [] { return ovel_main(); };
    zel::rt::MainFn fn = zel::dyn_fn<zel::i32>(user_main);
    return static_cast<int>(zel::rt::lang_start_internal(fn, argc, reinterpret_cast<const zel::u8* const*>(argv),
                                                         zel::rt::SIGPIPE_DEFAULT));
}
