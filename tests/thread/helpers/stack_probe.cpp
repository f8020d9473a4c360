// Spawning with the C library's thread calls replaced: this program defines
// pthread_attr_setstacksize and pthread_create itself (the library's calls
// reach these), rejecting sizes or creation as its first argument says.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "hooks.hpp"
#include "support/probe.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/thread/spawn.hpp"

namespace th = zel::thread;

namespace {
using zel_test::report;
std::string mode;
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
}  // namespace

extern "C" int pthread_attr_setstacksize(pthread_attr_t* a, size_t size) {
    using F = int (*)(pthread_attr_t*, size_t);
    static F real = reinterpret_cast<F>(dlsym(RTLD_NEXT, "pthread_attr_setstacksize"));
    report("setstacksize=" + std::to_string(size));
    if (mode == "always") return EINVAL;
    if (mode == "page" && size % static_cast<size_t>(sysconf(_SC_PAGESIZE)) != 0) return EINVAL;
    if (mode == "other") return EPERM;
    return real(a, size);
}

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
    using F = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static F real = reinterpret_cast<F>(dlsym(RTLD_NEXT, "pthread_create"));
    if (mode == "create_fails" || mode == "spawn_fails") return EAGAIN;
    return real(t, a, f, arg);
}

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    report("page=" + std::to_string(page));
    // Reports the drop of the closure's last live copy.
    struct Probe {
        bool live = true;
        Probe() = default;
        Probe(Probe&& o) : live(o.live) { o.live = false; }
        ~Probe() {
            if (live) report("closure dropped");
        }
    };
    if (mode == "create_fails") {
        // A spawn hook whose callable must be dropped, unrun, with the
        // thread that never started.
        struct Run {
            bool live = true;
            Run() = default;
            Run(Run&& o) : live(o.live) { o.live = false; }
            ~Run() {
                if (live) report("hook callable dropped");
            }
            void operator()() const { report("hook callable ran"); }
        };
        auto hook = [](const th::Thread*) { return hooks::box_once(Run{}); };
        th::spawnhook::SPAWN_HOOKS.hooks.first = hooks::node(hooks::box_hook(hook), nullptr);
    }
    if (mode == "spawn_fails") {
        // spawn() has no error to return: it panics.
        (void)th::spawn([] { report("ran"); });
        report("returned");
        return 0;
    }
    if (mode == "default") {
        // The default size, from OVEL_MIN_STACK or not, as the spawn asks
        // the C library for it.
        th::spawn([] {}).join();
        report("min=" + std::to_string(th::lifecycle::spawn_unchecked::closure0::MIN.load()));
        return 0;
    }
    auto r = th::Builder().stack_size((3u << 20) + 1).spawn([p = Probe{}] {
        pthread_attr_t a;
        pthread_getattr_np(pthread_self(), &a);
        size_t size = 0;
        pthread_attr_getstacksize(&a, &size);
        pthread_attr_destroy(&a);
        report("ran");
        return size;
    });
    if (r.is_err()) {
        report("error=" + str(zel::format<"{}">(r.error())));
        report("kind_invalid_input=" + std::to_string(r.error().kind() == zel::io::ErrorKind::InvalidInput));
        return 0;
    }
    auto j = r.value().join();
    report("size=" + std::to_string(j.value()));
    return 0;
}
