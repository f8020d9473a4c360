// The command model before any child exists: program classification, the
// argument and environment arrays, the NUL placeholder, environment
// changes against the C library's environ, the standard-stream requests
// (descriptors checked through the kernel's /proc view) and the Debug forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/sys/process/unix/common.hpp"

namespace c = zel::sys::process::unix_::common;
using zel::Bytes;

// Declared outside the unnamed namespace: inside it the name would get internal linkage and no
// longer mean the C library's variable.
extern char** environ;

namespace {

// The length comes from the string and not from a terminator, so an embedded NUL reaches the
// library; the NUL tests depend on that.
Bytes bytes(const std::string& s) { return Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }
c::OsStr os(const std::string& s) { return c::OsStr(bytes(s)); }
std::string str(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
std::string str(zel::string::String s) { return std::string(s.as_str().chars, s.as_str().len); }
template <typename T> std::string debug(const T& v) { return str(zel::format<"{:?}">(v)); }
template <typename T> std::string debug_alt(const T& v) { return str(zel::format<"{:#?}">(v)); }

// Walks to the null pointer, as execve does, instead of trusting len(), so each use also checks
// the terminator.
std::vector<std::string> array_of(const c::CStringArray& a) {
    std::vector<std::string> v;
    char* const* p = a.as_ptr();
    for (zel::usize i = 0; p[i] != nullptr; ++i) v.push_back(p[i]);
    return v;
}

// The descriptors open right now, for comparing before and after a block. Listing the directory
// opens a descriptor of its own, which shows up in the listing and is left out; "." and ".." are
// skipped by their first character.
std::set<int> open_fds() {
    std::set<int> s;
    DIR* d = opendir("/proc/self/fd");
    int own = dirfd(d);
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && atoi(e->d_name) != own) s.insert(atoi(e->d_name));
    closedir(d);
    return s;
}

// What the descriptor refers to according to the kernel, such as "/dev/null"; empty when the
// descriptor is not open. readlink adds no terminator, hence the explicit length.
std::string fd_target(int fd) {
    char buf[PATH_MAX];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, n);
}
bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
// The mask drops status flags such as O_APPEND, leaving a value that can be compared with O_RDONLY
// or O_WRONLY.
int access_mode(int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; }

// The form depends on slashes alone: none gives BareName, even for the empty string, a leading one
// gives AbsolutePath, and one anywhere else gives RelativePath, so the trailing slash in "ls/" is
// enough.
TEST(CommandModel, ProgramFormAndArgumentZero) {
    struct Case {
        const char* program;
        c::ProgramForm form;
    } cases[] = {
        {"ls", c::ProgramForm::BareName},         {"", c::ProgramForm::BareName},
        {"./ls", c::ProgramForm::RelativePath},   {"bin/ls", c::ProgramForm::RelativePath},
        {"ls/", c::ProgramForm::RelativePath},    {"/bin/ls", c::ProgramForm::AbsolutePath},
        {"/", c::ProgramForm::AbsolutePath},
    };
    for (const Case& k : cases) {
        c::Command cmd(os(k.program));
        EXPECT_EQ(cmd.get_program_form(), k.form) << k.program;
        EXPECT_EQ(str(cmd.get_program().as_bytes()), k.program);
        // Argument 0 is a copy of its own, not the program's string.
        EXPECT_NE(static_cast<const void*>(cmd.get_argv().as_ptr()[0]),
                  static_cast<const void*>(cmd.get_program_cstr().as_c_str().as_ptr()));
        EXPECT_EQ(array_of(cmd.get_argv()), std::vector<std::string>{k.program});
        EXPECT_EQ(cmd.get_args().len(), 0u);
        EXPECT_FALSE(cmd.saw_nul());
    }
}

// len() counts argument 0 but not the closing null. After the first arg the array is "prog", "a0",
// null: length 2, with the null at index 2, which is i + 2 for i = 0. Checking after every push
// covers each growth of the array.
TEST(CommandModel, ArgumentsStayNullTerminated) {
    c::Command cmd(os("prog"));
    for (int i = 0; i < 40; ++i) {
        cmd.arg(os("a" + std::to_string(i)));
        ASSERT_EQ(cmd.get_argv().as_ptr()[i + 2], nullptr);
        ASSERT_EQ(cmd.get_argv().len(), static_cast<zel::usize>(i + 2));
    }
    // Replaces entry 0 in place: the array keeps its 41 entries (argument 0 and a0 to a39), and
    // the program to run stays "prog".
    cmd.set_arg_0(os("zero"));
    std::vector<std::string> v = array_of(cmd.get_argv());
    ASSERT_EQ(v.size(), 41u);
    EXPECT_EQ(v[0], "zero");
    EXPECT_EQ(v[40], "a39");
    EXPECT_EQ(str(cmd.get_program().as_bytes()), "prog");
    // The iterator starts behind argument 0, so it counts 40 and yields "a0" first.
    c::CStringArray::CStringIter it = cmd.get_args();
    EXPECT_EQ(it.len(), 40u);
    EXPECT_EQ(str(it.next().value().to_bytes()), "a0");

    c::CStringArray a;
    EXPECT_EQ(debug(a), "[]");
    // The byte 0xff is not valid UTF-8 and is shown as a hex escape, while the quote in the next
    // entry gets a backslash.
    a.push(std::move(zel::ffi::c_str::CString::new_(zel::Str("x\xff")).value()));
    a.push(std::move(zel::ffi::c_str::CString::new_(zel::Str("q\"")).value()));
    EXPECT_EQ(debug(a), "[\"x\\xff\", \"q\\\"\"]");
}

TEST(CommandModel, NulBecomesThePlaceholder) {
    // The explicit length 3 matters: built from the literal alone, the string would end at the NUL
    // and hold just "a".
    const std::string with_nul("a\0b", 3);
    auto set = [&](c::Command& cmd, int which) {
        switch (which) {
        case 0: cmd.arg(os(with_nul)); break;
        case 1: cmd.set_arg_0(os(with_nul)); break;
        case 2: cmd.cwd(os(with_nul)); break;
        case 3: cmd.chroot(os(with_nul)); break;
        }
    };
    // A new command for each setter, so a flag raised by one cannot hide that another fails to
    // raise it.
    for (int which = 0; which < 4; ++which) {
        c::Command cmd(os("prog"));
        set(cmd, which);
        EXPECT_TRUE(cmd.saw_nul()) << which;
    }
    c::Command p(os(with_nul));
    EXPECT_TRUE(p.saw_nul());
    EXPECT_EQ(str(p.get_program().as_bytes()), "<string-with-nul>");
    // Argument 0 is made from the program name, so it carries the placeholder as well.
    EXPECT_EQ(array_of(p.get_argv()), std::vector<std::string>{"<string-with-nul>"});

    // An environment entry: found only when the array is made.
    c::Command e(os("prog"));
    // Setting the value only records it. capture_env joins key and value into one string and meets
    // the NUL there, so it still returns true and the flag is what tells the caller.
    e.env_mut().set(os("K"), os(with_nul));
    EXPECT_FALSE(e.saw_nul());
    c::CStringArray envp;
    ASSERT_TRUE(e.capture_env(&envp));
    EXPECT_TRUE(e.saw_nul());
    std::vector<std::string> entries = array_of(envp);
    // The placeholder stands for the whole entry; the key "K" is not kept in front of it.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "<string-with-nul>"), entries.end());
}

// A chroot sets the working directory to "/" when none was given, since the old directory may lie
// outside the new root. A directory chosen earlier is kept.
TEST(CommandModel, CwdAndChroot) {
    c::Command a(os("p"));
    EXPECT_TRUE(a.get_current_dir().is_none());
    a.chroot(os("/srv/root"));
    EXPECT_EQ(str(a.get_current_dir().value().as_bytes()), "/");
    EXPECT_EQ(str(a.get_chroot().value().as_bytes()), "/srv/root");
    c::Command b(os("p"));
    b.cwd(os("/srv/work"));
    b.chroot(os("/srv/root"));
    EXPECT_EQ(str(b.get_current_dir().value().as_bytes()), "/srv/work");
}

// Builds the expected environment from environ directly. The search for '=' starts at index 1, so
// a leading '=' belongs to the name: "=A=b" becomes key "=A" with value "b". An entry without such
// a '=' is left out, and of two entries with the same name the first one stays.
std::map<std::string, std::string> environ_map() {
    std::map<std::string, std::string> m;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        size_t eq = s.find('=', 1);
        if (eq != std::string::npos) m.emplace(s.substr(0, eq), s.substr(eq + 1));
    }
    return m;
}

std::map<std::string, std::string> as_map(const c::CommandEnv::Map& m) {
    std::map<std::string, std::string> r;
    auto it = m.iter();
    while (auto kv = it.next()) r[str(kv.value().first->as_bytes())] = str(kv.value().second->value().as_bytes());
    return r;
}

// The key must equal "PATH" exactly, case included; a longer or shorter name does not count.
// Removing PATH counts as a change just as setting it does.
TEST(CommandModel, PathChangedOnlyForPath) {
    struct Case {
        const char* key;
        bool changes;
    } cases[] = {{"PATH", true}, {"path", false}, {"PATHX", false}, {"XPATH", false}, {"PAT", false}};
    for (const Case& k : cases) {
        c::CommandEnv s, r;
        s.set(os(k.key), os("v"));
        r.remove(os(k.key));
        EXPECT_EQ(s.path_changed(), k.changes) << k.key;
        EXPECT_EQ(r.path_changed(), k.changes) << k.key;
    }
}

// The requested changes live in the command and the process environment is never touched by them.
// The test follows them through three views: the resolved map, the list of changes and the array
// for exec.
TEST(CommandModel, EnvironmentChangesOverTheProcessEnvironment) {
    setenv("ZEL_CMD_KEEP", "keep", 1);
    setenv("ZEL_CMD_GONE", "gone", 1);
    c::Command cmd(os("prog"));
    c::CStringArray none;
    // False means that there is nothing to build: the child can use the parent's environment as it
    // is.
    EXPECT_FALSE(cmd.capture_env(&none)) << "unchanged environment is inherited";
    EXPECT_EQ(as_map(cmd.get_resolved_envs()), environ_map());

    // The value itself contains '=', which gives the entry "ZEL_CMD_NEW=n=1"; the first '=' ends
    // the name.
    cmd.env_mut().set(os("ZEL_CMD_NEW"), os("n=1"));
    cmd.env_mut().set(os("ZEL_CMD_KEEP"), os("changed"));
    cmd.env_mut().remove(os("ZEL_CMD_GONE"));
    // Removing a variable that does not exist leaves the resolved map as it was, yet it is
    // recorded and appears among the changes below.
    cmd.env_mut().remove(os("ZEL_CMD_NEVER_SET"));
    // Read from the process again after the changes: it still holds ZEL_CMD_KEEP=keep and
    // ZEL_CMD_GONE=gone, so the expected edits are applied by hand to this copy.
    std::map<std::string, std::string> expect = environ_map();
    expect["ZEL_CMD_NEW"] = "n=1";
    expect["ZEL_CMD_KEEP"] = "changed";
    expect.erase("ZEL_CMD_GONE");
    EXPECT_EQ(as_map(cmd.get_resolved_envs()), expect);

    // The changes themselves, in key order, removals with no value.
    std::vector<std::string> changes;
    c::CommandEnvs envs = cmd.get_envs();
    EXPECT_EQ(envs.len(), 4u);
    while (auto ch = envs.next())
        changes.push_back(str(ch.value().key.as_bytes()) + "=" +
                          (ch.value().value.is_some() ? str(ch.value().value.value().as_bytes()) : "<none>"));
    // Two sets and two removals make the four changes. NEVER_SET sorts before NEW because the
    // names first differ at 'V' and 'W'.
    EXPECT_EQ(changes, (std::vector<std::string>{"ZEL_CMD_GONE=<none>", "ZEL_CMD_KEEP=changed",
                                                 "ZEL_CMD_NEVER_SET=<none>", "ZEL_CMD_NEW=n=1"}));

    c::CStringArray envp;
    ASSERT_TRUE(cmd.capture_env(&envp));
    std::vector<std::string> entries = array_of(envp);
    // std::map iterates in byte order of its keys, so comparing the vectors checks the order of
    // the entries as well as their content.
    std::vector<std::string> want;
    for (auto& [k, v] : expect) want.push_back(k + "=" + v);
    EXPECT_EQ(entries, want) << "entries in key order";

    // After a clear, a removal forgets the key instead of recording it.
    cmd.env_mut_clear();
    cmd.env_mut().set(os("A"), os("1"));
    cmd.env_mut().remove(os("A"));
    cmd.env_mut().remove(os("B"));
    EXPECT_EQ(cmd.get_envs().len(), 0u);
    // Returning false here would mean inheriting the parent's environment, the opposite of a
    // clear. envp still held the entries of the earlier capture, and they must be gone as well.
    ASSERT_TRUE(cmd.capture_env(&envp)) << "a cleared environment is captured even when empty";
    EXPECT_EQ(array_of(envp), std::vector<std::string>{});
    // PATH was not named since the clear, but a cleared environment has lost the inherited one, so
    // this counts as a change.
    EXPECT_TRUE(cmd.get_env().have_changed_path());
    // Other tests in this process read the same environment, so the two variables are taken out
    // again.
    unsetenv("ZEL_CMD_KEEP");
    unsetenv("ZEL_CMD_GONE");
}

// The plain form reads like a shell line: directory, environment changes, program, arguments. The
// alternate form lists the fields.
TEST(CommandModel, DebugForms) {
    c::Command a(os("prog"));
    a.cwd(os("/tmp"));
    a.env_mut().set(os("A"), os("1"));
    a.arg(os("x"));
    // Argument 0 equals the program here and is therefore printed once.
    EXPECT_EQ(debug(a), "cd \"/tmp\" && A=\"1\" \"prog\" \"x\"");

    c::Command b(os("/bin/prog"));
    b.env_mut().remove(os("U1"));
    b.env_mut().remove(os("U2"));
    b.env_mut().set(os("V"), os("a b"));
    b.set_arg_0(os("zero"));
    b.arg(os("it's"));
    // Removals turn the prefix into "env -u NAME". Since argument 0 differs from the program, the
    // program comes first in brackets and argument 0 follows it.
    EXPECT_EQ(debug(b), "env -u U1 -u U2 V=\"a b\" [\"/bin/prog\"] \"zero\" \"it\\'s\"");

    c::Command d(os("p"));
    d.env_mut_clear();
    d.env_mut().set(os("K"), os("v"));
    // A cleared environment shows as "env -i", followed by what was set after the clear.
    EXPECT_EQ(debug(d), "env -i K=\"v\" \"p\"");

    c::Command e(os("p"));
    // Fields that were not set are left out, while create_pidfd is printed even when false. Unlike
    // get_args(), args includes argument 0.
    EXPECT_EQ(debug_alt(e), "Command {\n    program: \"p\",\n    args: [\n        \"p\",\n    ],\n"
                            "    create_pidfd: false,\n}");
    e.uid(5);
    e.pgroup(0);
    e.create_pidfd(true);
    e.stdout_(c::Stdio::make_pipe());
    // An empty list is a request of its own, different from no list: it prints as "groups: []"
    // instead of being left out.
    e.groups(zel::Slice<const zel::u32>(nullptr, 0));
    std::string alt = debug_alt(e);
    EXPECT_NE(alt.find("    uid: 5,\n"), std::string::npos) << alt;
    EXPECT_NE(alt.find("    groups: [],\n"), std::string::npos) << alt;
    EXPECT_NE(alt.find("    stdout: MakePipe,\n"), std::string::npos) << alt;
    EXPECT_NE(alt.find("    pgroup: 0,\n    create_pidfd: true,\n}"), std::string::npos) << alt;
    EXPECT_EQ(alt.find("gid"), std::string::npos) << alt;
    EXPECT_EQ(alt.find("env"), std::string::npos) << alt;

    EXPECT_EQ(debug(c::Stdio::inherit()), "Inherit");
    EXPECT_EQ(debug(c::Stdio::null()), "Null");
    EXPECT_EQ(debug(c::Stdio::make_pipe()), "MakePipe");
    EXPECT_EQ(debug(c::Stdio::static_fd(2)), "StaticFd");
    // The FileDesc owns its descriptor and closes it, so it gets a duplicate and the test's own
    // stderr stays open.
    EXPECT_EQ(debug(c::Stdio::fd(zel::sys::fd::unix_::FileDesc::from_raw_fd(dup(2)))), "Fd");
}

TEST(CommandModel, ChildStdioEntries) {
    // The block below ends before the sets are compared, so the destructors of the pairs and
    // requests have run by then.
    std::set<int> before = open_fds();
    {
        c::ChildStdioPair p;
        // Inheriting opens nothing: the child's side only says to leave the stream alone, and the
        // parent gets no end.
        ASSERT_TRUE(c::Stdio::inherit().to_child_stdio(true, &p).is_ok());
        EXPECT_EQ(p.child.kind, c::ChildStdio::Kind::InheritFd);
        EXPECT_TRUE(p.parent.is_none());

        for (bool readable : {true, false}) {
            c::ChildStdioPair n;
            ASSERT_TRUE(c::Stdio::null().to_child_stdio(readable, &n).is_ok());
            ASSERT_EQ(n.child.kind, c::ChildStdio::Kind::OwnFd);
            EXPECT_EQ(fd_target(n.child.fd()), "/dev/null");
            // The flag says whether the child reads the stream, so stdin gets /dev/null for
            // reading and the output streams get it for writing.
            EXPECT_EQ(access_mode(n.child.fd()), readable ? O_RDONLY : O_WRONLY);
            EXPECT_TRUE(cloexec(n.child.fd()));
        }

        // stdin: the parent writes what the child reads, and the other way
        // round for the output streams.
        for (bool readable : {true, false}) {
            c::ChildStdioPair m;
            ASSERT_TRUE(c::Stdio::make_pipe().to_child_stdio(readable, &m).is_ok());
            ASSERT_EQ(m.child.kind, c::ChildStdio::Kind::OwnFd);
            ASSERT_TRUE(m.parent.is_some());
            int writer = readable ? m.parent.value().as_raw_fd() : m.child.fd();
            int reader = readable ? m.child.fd() : m.parent.value().as_raw_fd();
            // Two bytes fit in the pipe's buffer, so the write returns without a reader waiting.
            // Reading them back proves that the two ends belong together and face the right way.
            ASSERT_EQ(write(writer, "hi", 2), 2);
            char buf[2];
            ASSERT_EQ(read(reader, buf, 2), 2);
            EXPECT_TRUE(cloexec(writer) && cloexec(reader));
        }

        // Descriptors 0-2 are duplicated above 2; others are borrowed as
        // they are; a static one is always duplicated.
        for (int low = 0; low <= 2; ++low) {
            c::ChildStdioPair f;
            c::Stdio st = c::Stdio::static_fd(low);
            ASSERT_TRUE(st.to_child_stdio(false, &f).is_ok());
            ASSERT_EQ(f.child.kind, c::ChildStdio::Kind::OwnFd);
            // A source numbered 0 to 2 could be overwritten while the child's streams are being
            // put in place; a duplicate numbered 3 or higher cannot.
            EXPECT_GE(f.child.fd(), 3);
            EXPECT_TRUE(cloexec(f.child.fd()));
            EXPECT_EQ(fd_target(f.child.fd()), fd_target(low));
        }
        // F_DUPFD_CLOEXEC picks the lowest free number from 10 upwards, well clear of the standard
        // streams, so no duplicate is needed.
        int high = fcntl(2, F_DUPFD_CLOEXEC, 10);
        // The request stays the owner of the descriptor and the pair only borrows its number, so s
        // has to outlive b. Declared first, it is destroyed last.
        c::Stdio s = c::Stdio::fd(zel::sys::fd::unix_::FileDesc::from_raw_fd(high));
        c::ChildStdioPair b;
        ASSERT_TRUE(s.to_child_stdio(false, &b).is_ok());
        EXPECT_EQ(b.child.kind, c::ChildStdio::Kind::BorrowFd);
        EXPECT_EQ(b.child.fd(), high);
    }
    EXPECT_EQ(open_fds(), before) << "every descriptor made is closed again";
}

// Fd(1) as the child's stderr is a duplicate, so installing stdout cannot
// overwrite it; the Fd default is consumed.
TEST(CommandModel, SetupIoDefaultsAndDuplicates) {
    std::set<int> before = open_fds();
    {
        c::Command cmd(os("p"));
        // stderr has a request of its own, so the default passed to setup_io applies only to the
        // streams without one.
        cmd.stderr_(c::Stdio::fd(zel::sys::fd::unix_::FileDesc::from_raw_fd(dup(1))));
        c::Stdio dflt = c::Stdio::make_pipe();
        c::Command::SetupIo io;
        ASSERT_TRUE(cmd.setup_io(&dflt, false, &io).is_ok());
        // No stdin need: /dev/null for reading, no parent end.
        EXPECT_TRUE(io.ours.stdin_.is_none());
        // With needs_stdin false the pipe default is passed over for stdin, while stdout still
        // takes it.
        EXPECT_EQ(fd_target(io.theirs.stdin_.fd()), "/dev/null");
        EXPECT_TRUE(io.ours.stdout_.is_some());
        EXPECT_TRUE(io.ours.stderr_.is_none());
        EXPECT_GE(io.theirs.stderr_.fd(), 3);
        EXPECT_EQ(fd_target(io.theirs.stderr_.fd()), fd_target(1));

        c::Stdio pipes = c::Stdio::make_pipe();
        // The same io is filled a second time. The ends from the first call have to be closed when
        // they are replaced, which the comparison after the block would reveal.
        ASSERT_TRUE(cmd.setup_io(&pipes, true, &io).is_ok());
        EXPECT_TRUE(io.ours.stdin_.is_some());

        int spare = dup(2);
        c::Stdio fd_default = c::Stdio::fd(zel::sys::fd::unix_::FileDesc::from_raw_fd(spare));
        c::Command plain(os("p"));
        ASSERT_TRUE(plain.setup_io(&fd_default, true, &io).is_ok());
        EXPECT_EQ(fd_default.kind(), c::Stdio::Kind::Inherit) << "the default was taken";
        // F_GETFD fails for a number that is not open, so -1 shows that the descriptor was closed
        // while io and plain still exist.
        EXPECT_EQ(fcntl(spare, F_GETFD), -1) << "an Fd default is closed at the end";
    }
    EXPECT_EQ(open_fds(), before);
}

// Running out of descriptors half-way closes what was made.
TEST(CommandModel, SetupIoFailureClosesEverything) {
    std::set<int> before = open_fds();
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Room for exactly one more pipe (stdin's two ends), not for stdout's.
    struct rlimit tight = old;
    // The lowest free number is where the kernel puts the next descriptor. The three numbers after
    // it must be free too, or the room computed from it would be wrong.
    int lowest = 0;
    while (before.count(lowest)) ++lowest;
    ASSERT_FALSE(before.count(lowest + 1) || before.count(lowest + 2) || before.count(lowest + 3));
    // The limit is one above the highest number allowed. With lowest = 3 it is 6, which leaves 3,
    // 4 and 5: stdin's pipe takes 3 and 4, and stdout's pipe needs two but finds only 5, so it
    // fails with EMFILE.
    tight.rlim_cur = lowest + 3;
    zel::io::Error err = zel::io::Error::from_raw(0);
    bool failed = false;
    {
        c::Command cmd(os("p"));
        c::Stdio dflt = c::Stdio::make_pipe();
        c::Command::SetupIo io;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        zel::io::IoResult<zel::Unit> r = cmd.setup_io(&dflt, true, &io);
        // Restored before anything else runs, because open_fds needs a descriptor of its own and
        // later tests need the normal limit.
        setrlimit(RLIMIT_NOFILE, &old);
        failed = r.is_err();
        // Moved out because r ends with this block, while the error is checked after it.
        if (failed) err = std::move(r.error());
        // Compared while cmd, dflt and io are still alive, so the closing must be done by the
        // failing call itself and not by their destructors.
        EXPECT_EQ(open_fds(), before);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(err.raw_os_error().value(), EMFILE);
}

}  // namespace
