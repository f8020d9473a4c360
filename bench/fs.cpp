// File-system operations beside their peers: fs::copy of 256 MiB beside a
// 64 KiB read/write loop and `cp`; read_dir of 100 000 entries beside
// readdir; metadata beside stat; remove_dir_all of a 100 000-entry tree
// beside `rm -rf`. Files live under TMPDIR (or /var/tmp, on disk); set
// TMPDIR=/dev/shm for tmpfs.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zel/system/fs/dirs.hpp"

namespace {

// Times each zel file-system call against a raw-call or shell peer over the same kind of files.
// Two function-local statics, reached through big() and wide(), hold the large fixtures: the first
// benchmark to ask builds them, later ones reuse them, and their destructors delete the
// directories at exit. The copy benchmarks share one source and one destination name, so each
// iteration unlinks the destination before the next starts. The removal benchmarks destroy their
// input and rebuild a tree in every iteration with the timer paused.
std::string bench_dir() {
    const char* d = getenv("TMPDIR");
    return d && *d ? d : "/var/tmp";
}
// The cast only changes the element type, and the length comes from size(), so no terminator is
// searched for. Callers use it inside their timed loops, so its cost counts towards the zel
// figures.
zel::path::Path P(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

// mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of t. The name it
// returns is copied into the result before t is destroyed.
std::string make_temp_dir(const char* tag) {
    std::string t = bench_dir() + "/zel_bench_fs_" + tag + "_XXXXXX";
    return mkdtemp(t.data());
}

// Holds a source of 256 chunks of 1 MiB, 268435456 bytes. The copy benchmarks report 256ll << 20
// bytes per iteration, so the two must change together.
struct BigFile {
    std::string dir, src;
    BigFile() {
        dir = make_temp_dir("copy");
        src = dir + "/src";
        int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> chunk(1 << 20);
        // 131 is odd, so the narrowed pattern runs through all 256 byte values before repeating:
        // 0, 131, then 262 cut to 6.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
        for (int i = 0; i < 256; ++i)
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
        close(fd);
    }
    ~BigFile() {
        std::string cmd = "rm -rf '" + dir + "'";
        // The result is tested only to consume it; a failed removal goes unreported.
        if (system(cmd.c_str()) != 0) {}
    }
};
// The caller that comes first pays for writing the file, so the benchmarks call this before their
// loops.
BigFile& big() {
    static BigFile f;
    return f;
}

void BM_copy_zel(benchmark::State& state) {
    std::string dst = big().dir + "/dst";  // the fixture made before the timing
    for (auto _ : state) {
        zel::io::IoResult<zel::u64> r = zel::fs::copy(P(big().src), P(dst));
        if (r.is_err()) state.SkipWithError("copy failed");
        // Dropping the copy's pages is not part of the copy.
        state.PauseTiming();
        // It also makes the next iteration create the file afresh rather than overwrite an
        // existing one.
        unlink(dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (256ll << 20));
}

void BM_copy_loop_64k(benchmark::State& state) {
    std::string dst = big().dir + "/dst";
    std::vector<char> buf(64 << 10);
    for (auto _ : state) {
        int in = open(big().src.c_str(), O_RDONLY);
        int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        // With full reads this takes 4096 read/write pairs, then a read of 0 ends the loop. A
        // short write aborts instead of being resumed.
        while ((n = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), static_cast<size_t>(n)) != n) abort();
        close(in);
        close(out);
        // Dropping the copy's pages is not part of the copy.
        state.PauseTiming();
        unlink(dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (256ll << 20));
}

void BM_copy_cp(benchmark::State& state) {
    std::string dst = big().dir + "/dst";
    std::string cmd = "cp '" + big().src + "' '" + dst + "'";
    for (auto _ : state) {
        // The time includes starting a shell and cp, not just moving the bytes.
        if (system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
        // Dropping the copy's pages is not part of the copy.
        state.PauseTiming();
        unlink(dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (256ll << 20));
}

// Both the number of files created and the count the two listing benchmarks check against.
constexpr int ENTRIES = 100000;

struct WideDir {
    std::string dir;
    WideDir() {
        dir = make_temp_dir("list");
        for (int i = 0; i < ENTRIES; ++i) {
            std::string p = dir + "/entry_" + std::to_string(i);
            // The descriptor is needed only to create the name; the files stay empty.
            close(open(p.c_str(), O_WRONLY | O_CREAT, 0644));
        }
    }
    ~WideDir() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {}
    }
};
WideDir& wide() {
    static WideDir d;
    return d;
}

void BM_read_dir_zel(benchmark::State& state) {
    (void)wide();  // the fixture made before the timing
    for (auto _ : state) {
        zel::io::IoResult<zel::fs::ReadDir> rd = zel::fs::read_dir(P(wide().dir));
        size_t n = 0;
        for (zel::io::IoResult<zel::fs::DirEntry>& e : rd.value()) {
            benchmark::DoNotOptimize(e.value().file_name_ref());
            ++n;
        }
        // The count must match exactly, so an extra "." or ".." would fail here as well as a lost
        // entry.
        if (n != ENTRIES) state.SkipWithError("wrong count");
    }
}

void BM_read_dir_readdir(benchmark::State& state) {
    (void)wide();
    for (auto _ : state) {
        DIR* d = opendir(wide().dir.c_str());
        size_t n = 0;
        while (dirent64* e = readdir64(d)) {
            // Skips "." and ".." but keeps names such as ".a" or "..b". The tests run left to
            // right, so no byte after the terminator is read.
            if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
            // The same work as an entry: a copy of the name.
            std::string name(e->d_name);
            benchmark::DoNotOptimize(name.data());
            ++n;
        }
        closedir(d);
        if (n != ENTRIES) state.SkipWithError("wrong count");
    }
}

void BM_metadata_zel(benchmark::State& state) {
    std::string p = big().src;
    for (auto _ : state) {
        // The path is converted anew in each iteration, while the stat64 peer starts from a ready
        // C string.
        zel::io::IoResult<zel::sys::fs::unix_::FileAttr> a = zel::sys::fs::unix_::stat(P(p));
        benchmark::DoNotOptimize(a.value().size());
    }
}

void BM_metadata_stat(benchmark::State& state) {
    std::string p = big().src;
    for (auto _ : state) {
        struct stat64 st;
        if (stat64(p.c_str(), &st) != 0) abort();
        benchmark::DoNotOptimize(st.st_size);
    }
}

// A tree of 100 000 entries: 100 directories of 999 files each.
std::string build_tree() {
    std::string root = make_temp_dir("tree");
    for (int d = 0; d < 100; ++d) {
        std::string sub = root + "/d" + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        // 100 times 999 files plus the 100 directories gives 100000 entries, the root not counted.
        // Each directory must exist before its files are opened.
        for (int f = 0; f < 999; ++f) close(open((sub + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    return root;
}

void BM_remove_dir_all_zel(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string root = build_tree();
        state.ResumeTiming();
        if (zel::fs::remove_dir_all(P(root)).is_err()) state.SkipWithError("remove failed");
    }
}

void BM_remove_dir_all_rm_rf(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string root = build_tree();
        // Built before the timer resumes, so only the shell and rm are timed.
        std::string cmd = "rm -rf '" + root + "'";
        state.ResumeTiming();
        if (system(cmd.c_str()) != 0) state.SkipWithError("rm failed");
    }
}

}  // namespace

// Wall time is used because the work of a child process, as in the cp peer, does not show in this
// process's CPU time.
BENCHMARK(BM_copy_zel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_loop_64k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_cp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_dir_zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_dir_readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_metadata_zel);
BENCHMARK(BM_metadata_stat);
// Each iteration creates 100000 entries off the clock. The fixed count of five bounds that untimed
// work, which a count chosen from measured time would not.
BENCHMARK(BM_remove_dir_all_zel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_remove_dir_all_rm_rf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
