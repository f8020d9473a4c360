#include "zel/system/rt.hpp"

#include "zel/alloc_layer/boxed.hpp"
#include "zel/system/io/stdio/stdout.hpp"
#include "zel/system/panicking/panicking.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/sys/args/unix.hpp"
#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/pal/unix/init.hpp"
#include "zel/system/sys/pal/unix/stack_overflow.hpp"
#include "zel/system/sys/stdio/unix.hpp"
#include "zel/system/sys/sync/once/futex.hpp"
#include "zel/system/thread/current.hpp"

namespace zel::rt {

// Starts incomplete (3): a zero word would read as "already done" and skip
// the final flush.
constinit sys::sync::once::futex::Once CLEANUP_ONCE{};

// The main thread's id, 0 until the runtime entry ran.
constinit std::atomic<u64> MAIN_THREAD_ID{0};

void rtabort(Str message) {
    // One write of the whole line, so that concurrent reports do not mix.
    static constexpr Str head = "fatal runtime error: ";
    static constexpr Str tail = ", aborting\n";
    u8 buf[512];
    if (head.len + message.len + tail.len <= sizeof buf) {
        usize at = 0;
        for (Str part : {head, message, tail})
            for (usize i = 0; i < part.len; ++i) buf[at++] = part[i];
        sys::stdio::unix_::stderr_write_all(Bytes(buf, at));
    } else {
        sys::stdio::unix_::stderr_write_all(head);
        sys::stdio::unix_::stderr_write_all(message);
        sys::stdio::unix_::stderr_write_all(tail);
    }
    process::abort();
}

void cleanup() {
    CLEANUP_ONCE.call(false, [](sys::sync::once::futex::OnceState*) {
        // Standard output's shutdown step: flush, then unbuffered.
        io::stdio::cleanup();
    });
}

namespace {

void init(isize argc, const u8* const* argv, u8 sigpipe) {
    // 1. The main thread's identity.
    u64 id = thread::current::id_or_new();
    MAIN_THREAD_ID.store(id, std::memory_order_relaxed);
    // 2. Descriptors 0-2 are open before program code runs.
    sys::pal::unix_::sanitize_standard_fds();
    // 3. SIGPIPE.
    sys::pal::unix_::reset_sigpipe(sigpipe);
    // 4. Stack-overflow detection for the main thread.
    sys::pal::unix_::page_size();
    sys::pal::unix_::stack_overflow::init(sys::pal::unix_::main_stack_guard());
    // 5. The arguments, again: the program's main may have been given others.
    sys::args::unix_::imp::save(argc, argv);
}

}  // namespace

isize lang_start_internal(MainFn main, isize argc, const u8* const* argv, u8 sigpipe) {
    // Outer guard: start-up and shutdown; middle: main and its payload's
    // drop; inner: main. A panic out of main is exit code 101.
    i32 code = 0;
    using panicking::BoxAny;
    using panicking::catch_unwind::catch_panic;
    (void)catch_panic(
        [&] {
            init(argc, argv, sigpipe);
            (void)catch_panic(
                [&] {
                    BoxAny payload{nullptr, nullptr};
                    if (catch_panic([&] { code = main.vtable->call(main.data); }, [&](BoxAny p) { payload = p; })) {
                        code = 101;
                        boxed::drop_raw(payload);
                    }
                },
                // The payload of the drop's own panic is not touched: it
                // may be the very thing that fails.
                [](BoxAny) { rtabort("drop of the panic payload panicked"); });
            cleanup();
            sys::exit::unique_thread_exit();
        },
        // The payload is leaked: dropping it could panic again.
        [](BoxAny) { rtabort("initialization or cleanup bug"); });
    return static_cast<isize>(code);
}

}  // namespace zel::rt
