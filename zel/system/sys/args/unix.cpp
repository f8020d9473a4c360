#include "zel/system/sys/args/unix.hpp"

#include <atomic>

#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::args::unix_::imp {

// Relaxed atomics: written before main (and before any thread exists),
// only read afterwards.
constinit std::atomic<isize> SAVED_ARGC{0};
constinit std::atomic<const u8* const*> SAVED_ARGV{nullptr};

void save(isize argc, const u8* const* argv) {
    SAVED_ARGC.store(argc, std::memory_order_relaxed);
    SAVED_ARGV.store(argv, std::memory_order_relaxed);
}

Slice<const u8* const> argv() {
    const u8* const* v = SAVED_ARGV.load(std::memory_order_relaxed);
    isize n = SAVED_ARGC.load(std::memory_order_relaxed);
    if (v == nullptr || n <= 0) return {};
    return Slice<const u8* const>(v, static_cast<usize>(n));
}

// The dynamic loader calls the functions of the initialisation array with
// (argc, argv, envp), so the arguments are known even when the program's
// main never enters the runtime.
static void init_wrapper(int argc, char** argv, char** envp)
    ZEL_LINK("_ZN3zel3sys4args4unix3imp15ARGV_INIT_ARRAY12init_wrapperE");
void init_wrapper(int argc, char** argv, char**) {
    save(static_cast<isize>(argc), reinterpret_cast<const u8* const*>(argv));
    // Before any program code runs, so that an OS error the program makes
    // itself already decodes its kind and message.
    io::error::unix_::install();
}

using InitFn = void (*)(int, char**, char**);
ZEL_API extern const InitFn ARGV_INIT_ARRAY ZEL_LINK("_ZN3zel3sys4args4unix3imp15ARGV_INIT_ARRAYE");
__attribute__((section(".init_array"), used)) constinit const InitFn ARGV_INIT_ARRAY = &init_wrapper;

}  // namespace zel::sys::args::unix_::imp
