// Runs one file scenario through the library's exports and reports what it
// got on descriptor 9, one "key=value" line each, so a test can run it
// under strace (statx refused, chmod refused) and compare with Python.
//   fs_probe meta PATH...           metadata by path, without following, and
//                                   of the open file; the statx state after
//   fs_probe chmod_nofollow PATH MODE   set_permissions_nofollow
//   fs_probe write PATH N           create PATH, write_all N bytes, then
//                                   set_len(2 N); each result
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/report_fd.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/fs/fs.hpp"

using namespace zel;

namespace {

FILE* report = nullptr;

std::string text(const string::String& s) { return std::string(s.as_str().chars, s.len()); }

std::string time_of(const io::IoResult<time::SystemTime>& t) {
    if (t.is_err()) return "err:" + text(zel::format<"{}">(t.error()));
    return std::to_string(t.value().t.tv_sec) + "." + std::to_string(t.value().t.tv_nsec);
}

void put(const std::string& key, const io::IoResult<fs::Metadata>& r) {
    if (r.is_err()) {
        fprintf(report, "%s=err:%d\n", key.c_str(), r.error().raw_os_error().value_or(-1));
        return;
    }
    const fs::Metadata& m = r.value();
    fprintf(report, "%s=%llu %llu %o %llu %u %u %llu %llu %llu m%s a%s\n", key.c_str(),
            static_cast<unsigned long long>(m.dev()), static_cast<unsigned long long>(m.ino()), m.mode(),
            static_cast<unsigned long long>(m.nlink()), m.uid(), m.gid(), static_cast<unsigned long long>(m.rdev()),
            static_cast<unsigned long long>(m.len()), static_cast<unsigned long long>(m.blocks()),
            time_of(m.modified()).c_str(), time_of(m.accessed()).c_str());
    fprintf(report, "%s.created=%s\n", key.c_str(), time_of(m.created()).c_str());
}

path::Path path_of(const char* s) { return path::Path(Bytes(reinterpret_cast<const u8*>(s), strlen(s))); }

}  // namespace

int main(int argc, char** argv) {
    report = fdopen(zel_test::REPORT_FD, "w");
    if (report == nullptr || argc < 3) return 2;
    std::string what = argv[1];
    if (what == "meta") {
        for (int i = 2; i < argc; ++i) {
            std::string k = std::to_string(i - 2);
            put("stat" + k, fs::metadata(path_of(argv[i])));
            put("lstat" + k, fs::symlink_metadata(path_of(argv[i])));
            // O_PATH opens anything (FIFOs without blocking, sockets).
            io::IoResult<fs::File> f = fs::File::options().read(true).custom_flags(O_PATH).open(path_of(argv[i]));
            if (f.is_ok()) put("fstat" + k, f.value().metadata());
            else fprintf(report, "fstat%s=err:%d\n", k.c_str(), f.error().raw_os_error().value_or(-1));
        }
        fprintf(report, "state=%d\n", sys::fs::unix_::STATX_STATE.load());
    } else if (what == "chmod_nofollow" && argc == 4) {
        u32 mode = static_cast<u32>(strtoul(argv[3], nullptr, 8));
        io::IoResult<Unit> r = fs::set_permissions_nofollow(path_of(argv[2]), fs::Permissions::from_mode(mode));
        if (r.is_ok()) fprintf(report, "result=ok\n");
        else fprintf(report, "result=%s\n", text(zel::format<"{}">(r.error())).c_str());
    } else if (what == "write" && argc == 4) {
        usize n = static_cast<usize>(strtoull(argv[3], nullptr, 10));
        std::string data(n, 'w');
        io::IoResult<fs::File> f = fs::File::create(path_of(argv[2]));
        if (f.is_err()) return 3;
        io::IoResult<Unit> w = f.value().write_all(Bytes(reinterpret_cast<const u8*>(data.data()), n));
        fprintf(report, "write=%s\n", w.is_ok() ? "ok" : std::to_string(w.error().raw_os_error().value_or(-1)).c_str());
        io::IoResult<Unit> l = f.value().set_len(2 * n);
        fprintf(report, "set_len=%s\n",
                l.is_ok() ? "ok" : std::to_string(l.error().raw_os_error().value_or(-1)).c_str());
    } else {
        return 2;
    }
    fclose(report);
    return 0;
}
