// A small Ovel program as the compiler emits it: the process's main hands a
// callable main, the arguments and the SIGPIPE policy to the runtime entry,
// and returns the exit code it gives back.
#include <cstring>
#include <unistd.h>

#include "zel/base/core/dyn.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/args/unix.hpp"

namespace {

void out(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void out(const char* s) { out(s, std::strlen(s)); }

// The user's main: greets each argument the runtime saved for it.
int ovel_main() {
    auto args = zel::sys::args::unix::imp::argv();
    out("zel demo: ");
    out(args.len == 1 ? "no arguments\n" : "the arguments are\n");
    for (size_t i = 1; i < args.len; ++i) {
        out("  ");
        out(reinterpret_cast<const char*>(args[i]));
        out("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto user_main = [] { return ovel_main(); };
    zel::rt::MainFn fn = zel::dyn_fn<zel::i32>(user_main);
    return static_cast<int>(zel::rt::lang_start_internal(fn, argc, reinterpret_cast<const zel::u8* const*>(argv),
                                                         zel::rt::SIGPIPE_DEFAULT));
}
