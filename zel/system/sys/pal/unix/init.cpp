/*
 * Repairs closed standard descriptors, sets how SIGPIPE is handled, and works out the page size
 * and the main thread's guard range. Two relaxed atomics hold what outlives a call: whether a
 * SIGPIPE policy was chosen, which the process code asks for before it starts a child, and the
 * page size once read. A descriptor that cannot be repaired or a signal that cannot be set ends
 * the process.
 */
#include "zel/system/sys/pal/unix/init.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "zel/base/panicking.hpp"
#include "zel/system/sys/pal/unix/abort.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace zel::sys::pal::unix_ {

constinit std::atomic<bool> SIGPIPE_POLICY_EXPLICIT{false};
constinit std::atomic<usize> CACHED_PAGE_SIZE{0};

namespace {

// Opens /dev/null once per repair run and duplicates it for further closed
// slots; both calls return the lowest free number, which is the closed one.
struct NullOpener {
    int null_fd = -1;
    void repair() {
        if (null_fd >= 0) {
            int fd = ::dup(null_fd);
            if (fd >= 0) return;
        }
        int fd = ::open64("/dev/null", O_RDWR, 0);
        if (fd < 0) ::abort();
        null_fd = fd;
    }
};

}  // namespace

void sanitize_standard_fds() {
    NullOpener opener;
    struct pollfd pfds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (;;) {
        if (::poll(pfds, 3, 0) != -1) {
            // Slots are visited in rising order, so the lowest free number is the slot in hand:
            // with 0 and 2 closed, open gives 0 and dup then gives 2.
            for (auto& p : pfds)
                if (p.revents & POLLNVAL) opener.repair();
            return;
        }
        int e = errno;
        if (e == EINTR) continue;
        if (e == EINVAL || e == EAGAIN || e == ENOMEM) break;  // fd limit below 3, or a shortage
        ::abort();
    }
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) opener.repair();
}

void reset_sigpipe(u8 policy) {
    sighandler_t handler;
    switch (policy) {
        case 0: handler = SIG_IGN; break;
        // Policy 1 leaves the disposition as it was inherited and just records that a choice was
        // made.
        case 1: SIGPIPE_POLICY_EXPLICIT.store(true, std::memory_order_relaxed); return;
        case 2: handler = SIG_IGN; break;
        case 3: handler = SIG_DFL; break;
        default: panicking::panic("internal error: entered unreachable code", ZEL_HERE());
    }
    if (policy != 0) SIGPIPE_POLICY_EXPLICIT.store(true, std::memory_order_relaxed);
    if (::signal(SIGPIPE, handler) == SIG_ERR) {
        stdio::unix_::stderr_write_all(
            Str("fatal runtime error: assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR, aborting\n"));
        abort_internal();
    }
}

bool sigpipe_policy_explicit() { return SIGPIPE_POLICY_EXPLICIT.load(std::memory_order_relaxed); }

usize page_size() {
    usize p = CACHED_PAGE_SIZE.load(std::memory_order_relaxed);
    // Zero means not read yet; threads that race here store the same value, so relaxed order is
    // enough.
    if (p == 0) {
        p = static_cast<usize>(::sysconf(_SC_PAGESIZE));
        CACHED_PAGE_SIZE.store(p, std::memory_order_relaxed);
    }
    return p;
}

Option<GuardRange> main_stack_guard() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return None;
    void* addr = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &addr, &size) != 0)
        panicking::panic("assertion failed: libc::pthread_attr_getstack(&attr, &stackaddr, &size) == 0", ZEL_HERE());
    if (::pthread_attr_destroy(&attr) != 0)
        panicking::panic("assertion failed: libc::pthread_attr_destroy(&mut attr) == 0", ZEL_HERE());
    usize page = page_size();
    usize bottom = reinterpret_cast<usize>(addr);
    // The bottom is rounded up to a page: with 4096-byte pages, 0x11234 becomes 0x12000 and the
    // guard is 0x11000 to 0x12000. An aligned bottom stays, and the guard is the page below it.
    usize rem = bottom % page;
    if (rem != 0) bottom += page - rem;
    return GuardRange{bottom - page, bottom};
}

}  // namespace zel::sys::pal::unix_
