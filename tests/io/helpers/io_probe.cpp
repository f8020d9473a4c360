// Runs one I/O scenario through the library's exports and reports what it
// got on descriptor 9 ("key=value" lines), so a test can run it under
// strace, inject errors into its system calls and compare the two views.
//   io_probe read_to_end FILE          read the file to its end (no hint)
//   io_probe write_all FILE SIZE       one write_all of SIZE pattern bytes
//   io_probe cfr SRC DST CALLS         copy_regular_files CALLS times
//   io_probe splice SRC CALLS          sendfile_splice(Splice) file -> pipe
//   io_probe sendfile SRC DST CALLS    sendfile_splice(Sendfile) file -> file
//   io_probe copy_fds SRC DST          the whole copy with fallbacks
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"

using namespace zel;
namespace kc = zel::sys::io::kernel_copy::linux_;

namespace {

FILE* report = nullptr;

u64 fnv(const u8* p, usize n) {
    u64 h = 1469598103934665603ull;
    for (usize i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void report_outcome(int i, kc::KernelCopyOutcome& o) {
    const char* kind = o.kind() == kc::KernelCopyOutcome::Kind::Done     ? "done"
                       : o.kind() == kc::KernelCopyOutcome::Kind::Failed ? "failed"
                                                                         : "fallback";
    int code = o.kind() == kc::KernelCopyOutcome::Kind::Failed ? o.error().raw_os_error().value_or(-1) : 0;
    fprintf(report, "outcome%d=%s:%llu:%d\n", i, kind, static_cast<unsigned long long>(o.copied()), code);
    fprintf(report, "state%d=%d:%d:%d\n", i, kc::COPY_FILE_RANGE_STATE.load(), kc::SPLICE_AVAILABLE.load() ? 1 : 0,
            kc::SENDFILE_AVAILABLE.load() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    report = fdopen(9, "w");
    if (report == nullptr || argc < 3) return 2;
    setvbuf(report, nullptr, _IONBF, 0);
    const char* what = argv[1];
    if (strcmp(what, "read_to_end") == 0) {
        sys::fd::unix_::FileDesc fd = sys::fd::unix_::FileDesc::from_raw_fd(open(argv[2], O_RDONLY | O_CLOEXEC));
        vec::Vec<u8> v;
        io::IoResult<usize> r = fd.read_to_end(&v);
        if (r.is_err()) fprintf(report, "error=%d\n", r.error().raw_os_error().value_or(-1));
        else fprintf(report, "n=%zu\n", r.value());
        fprintf(report, "len=%zu\nsum=%llu\n", v.len(), static_cast<unsigned long long>(fnv(v.data(), v.len())));
    } else if (strcmp(what, "write_all") == 0 && argc == 4) {
        sys::fd::unix_::FileDesc fd =
            sys::fd::unix_::FileDesc::from_raw_fd(open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        usize n = strtoull(argv[3], nullptr, 10);
        u8* data = static_cast<u8*>(malloc(n));
        for (usize i = 0; i < n; ++i) data[i] = static_cast<u8>(i * 13 + i / 256);
        io::IoResult<Unit> r = io::dyn_write(fd).write_all(Bytes(data, n));
        fprintf(report, "result=%d\nsum=%llu\n", r.is_ok() ? 0 : r.error().raw_os_error().value_or(-1),
                static_cast<unsigned long long>(fnv(data, n)));
    } else if ((strcmp(what, "cfr") == 0 || strcmp(what, "sendfile") == 0) && argc == 5) {
        int in = open(argv[2], O_RDONLY | O_CLOEXEC);
        int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int calls = atoi(argv[4]);
        for (int i = 1; i <= calls; ++i) {
            kc::KernelCopyOutcome o = strcmp(what, "cfr") == 0
                                          ? kc::copy_regular_files(in, out, ~u64{0})
                                          : kc::sendfile_splice(kc::KernelCopyMode::Sendfile, in, out, ~u64{0});
            report_outcome(i, o);
            lseek(in, 0, SEEK_SET);
        }
    } else if (strcmp(what, "splice") == 0 && argc == 4) {
        int in = open(argv[2], O_RDONLY | O_CLOEXEC);
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return 2;
        int calls = atoi(argv[3]);
        for (int i = 1; i <= calls; ++i) {
            kc::KernelCopyOutcome o = kc::sendfile_splice(kc::KernelCopyMode::Splice, in, p[1], ~u64{0});
            report_outcome(i, o);
            // Empty the pipe for the next round.
            char buf[65536];
            int fl = fcntl(p[0], F_GETFL);
            fcntl(p[0], F_SETFL, fl | O_NONBLOCK);
            while (read(p[0], buf, sizeof buf) > 0) {}
            fcntl(p[0], F_SETFL, fl);
            lseek(in, 0, SEEK_SET);
        }
    } else if (strcmp(what, "copy_fds") == 0 && argc == 4) {
        int in = open(argv[2], O_RDONLY | O_CLOEXEC);
        int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        io::IoResult<u64> r = kc::copy_fds(in, out);
        if (r.is_err()) fprintf(report, "error=%d\n", r.error().raw_os_error().value_or(-1));
        else fprintf(report, "n=%llu\n", static_cast<unsigned long long>(r.value()));
    } else {
        return 2;
    }
    return 0;
}
