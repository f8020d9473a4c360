// Ends itself through one of the allocation-failure paths, chosen by the
// first argument; the tests check the exit signal and standard error.
// Anything the helper says about itself goes to standard error and ends
// with exit status 3, so a path that unexpectedly returns is visible.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/system/alloc.hpp"

namespace {

using zel::usize;
using zel::alloc::Layout;

// write may take only part of the text, so each pass moves s forward and shrinks n by the amount
// taken. An error or a zero result ends the loop silently, since standard error is the only
// channel there is.
void say(const char* s) {
    usize n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(2, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<usize>(w);
    }
}

[[noreturn]] void unexpected(const char* what) {
    say("helper: ");
    say(what);
    say("\n");
    ::_exit(3);
}

void custom_hook(Layout l) {
    // The fixed text is 26 characters and two 64-bit numbers add at most 20 digits each, so the
    // line fits without truncation.
    char line[96];
    std::snprintf(line, sizeof line, "custom hook: size=%zu align=%zu\n", l.size, l.align);
    say(line);
}

// An allocator that always refuses, for the infallible growth forms.
struct Refusing {
    // A null result is how an allocator refuses; the growth code turns it into an allocation
    // error.
    static void* allocate(usize, usize, bool) { return nullptr; }
    static void* reallocate(void*, usize, usize, usize) { return nullptr; }
    static void deallocate(void*, usize, usize) {}
};

struct Empty {};

constexpr usize GIB = usize{1} << 30;

// A mode is meant to end the process inside its own block. One whose call returns without a check
// of its own, such as "handler", falls through to the last line and exits with status 3.
int run(const char* mode) {
    auto is = [mode](const char* m) { return std::strcmp(mode, m) == 0; };

    if (is("shim-1gib")) {
        // Succeeds on an ordinary machine; the mode depends on the caller limiting the address
        // space below 1 GiB.
        void* p = __ovelc::__ovel_alloc(GIB, 8);
        if (p != nullptr) unexpected("the 1 GiB allocation succeeded");
        zel::alloc::handle_alloc_error(Layout{GIB, 8});
    }
    if (is("vec-1gib")) {
        zel::raw_vec::RawVec<zel::u8> v;
        v.reserve_exact(0, GIB);
        unexpected("the 1 GiB reservation succeeded");
    }
    if (is("handler")) __ovelc::__ovel_alloc_error_handler(777, 8);
    if (is("second-failure")) {
        // Calling the hook directly reports without aborting, so one process can produce several
        // reports. The sizes 100, 200 and 300 tell them apart in the output.
        zel::alloc::default_alloc_error_hook(Layout{100, 1});
        say("returned\n");
        zel::alloc::default_alloc_error_hook(Layout{200, 2});
        say("returned\n");
        zel::alloc::handle_alloc_error(Layout{300, 4});
    }
    if (is("custom-hook")) {
        zel::alloc::set_alloc_error_hook(custom_hook);
        if (zel::alloc::HOOK.load() != &custom_hook) unexpected("HOOK does not hold the installed hook");
        zel::alloc::handle_alloc_error(Layout{4242, 32});
    }
    if (is("hook-restored")) {
        zel::alloc::set_alloc_error_hook(custom_hook);
        zel::alloc::set_alloc_error_hook(zel::alloc::default_alloc_error_hook);
        zel::alloc::handle_alloc_error(Layout{555, 8});
    }
    if (is("hook-vec-alloc-error")) {
        zel::alloc::set_alloc_error_hook(custom_hook);
        zel::raw_vec::RawVec<zel::u32, Refusing> v;
        // The first growth of a 4-byte element asks for 4 elements, so the hook must see size 16
        // and align 4.
        v.grow_one();
        unexpected("grow_one returned");
    }
    if (is("vec-alloc-error")) {
        zel::raw_vec::RawVec<zel::u8, Refusing> v;
        v.reserve_exact(0, 5000);
        unexpected("reserve_exact returned");
    }
    if (is("default-handler")) {
        // Installed only to show that the default handler does not call it.
        zel::alloc::set_alloc_error_hook(custom_hook);
        __ovelc::__ovel_default_alloc_error_handler(12345, 8);
    }
    // Infallible growth that overflows the capacity.
    if (is("overflow-reserve")) {
        zel::raw_vec::RawVec<zel::u64> v;
        // 2^61 elements of 8 bytes are 2^64 bytes, which wraps to 0 unless the multiplication is
        // checked.
        v.reserve(0, usize{1} << 61);
        unexpected("reserve returned");
    }
    if (is("overflow-reserve-exact")) {
        zel::raw_vec::RawVec<zel::u8> v;
        // Nothing wraps here: 2^63 bytes is simply one more than the largest size allowed.
        v.reserve_exact(0, usize{1} << 63);
        unexpected("reserve_exact returned");
    }
    if (is("overflow-length")) {
        zel::raw_vec::RawVec<zel::u8> v;
        v.reserve_exact(0, 8);
        // 8 + SIZE_MAX wraps to 7, which would seem to fit the capacity of 8 just reserved.
        v.reserve(8, SIZE_MAX);
        unexpected("reserve returned");
    }
    if (is("overflow-grow-one-zst")) {
        zel::raw_vec::RawVec<Empty> v;
        // Capacity is already SIZE_MAX for zero-size elements, so needing one more can only be an
        // overflow.
        v.grow_one();
        unexpected("grow_one returned");
    }
    if (is("overflow-with-capacity")) {
        zel::raw_vec::RawVecInner<>::with_capacity(usize{1} << 62, 4, 4);
        unexpected("with_capacity returned");
    }
    unexpected("unknown mode");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) unexpected("usage: failure_helper MODE");
    return run(argv[1]);
}
