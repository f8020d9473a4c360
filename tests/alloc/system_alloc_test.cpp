// Routing of the allocator shim to the C library. This program defines
// malloc, calloc, realloc, posix_memalign and free itself; libzel.so binds to
// them, and while a test has recording switched on they log each call,
// optionally fill new blocks with a marker byte or fail, and forward to the
// C library's functions found with dlsym(RTLD_NEXT).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zel/alloc_layer/alloc.hpp"

namespace {

using zel::usize;

enum class Fn { Malloc, Calloc, Realloc, PosixMemalign, Free };

const char* fn_name(Fn f) {
    switch (f) {
        case Fn::Malloc: return "malloc";
        case Fn::Calloc: return "calloc";
        case Fn::Realloc: return "realloc";
        case Fn::PosixMemalign: return "posix_memalign";
        case Fn::Free: return "free";
    }
    return "?";
}

struct Call {
    Fn fn;
    void* ptr;   // realloc, free: the block passed in
    usize a, b;  // malloc: size; calloc: count, size; realloc: size; posix_memalign: alignment, size
    void* result;
};

// Bytes past the requested size that posix_memalign blocks really get while
// recording, filled like the block: a copy that writes or reads beyond the
// sizes it was given shows there.
constexpr usize SLACK = 256;

struct Interposer {
    bool recording = false;
    bool fail = false;  // the next recorded request fails
    int fill = -1;      // fill new blocks of malloc and posix_memalign with this byte
    Call calls[16];
    usize count = 0;
};
Interposer g;

void record(const Call& c) {
    if (g.count < sizeof g.calls / sizeof g.calls[0]) g.calls[g.count] = c;
    ++g.count;
}

}  // namespace

// ---------------------------------------------------------------- interposer

namespace {
using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using FreeFn = void (*)(void*);

MallocFn real_malloc;
CallocFn real_calloc;
ReallocFn real_realloc;
PosixMemalignFn real_posix_memalign;
FreeFn real_free;

// dlsym may allocate (calloc) before the real functions are known: such
// requests are served from here and never freed.
alignas(64) unsigned char bootstrap[8192];
usize bootstrap_used;
bool resolving;

bool from_bootstrap(void* p) {
    auto* b = static_cast<unsigned char*>(p);
    return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

void* bootstrap_alloc(size_t n) {
    usize at = (bootstrap_used + 15) & ~usize{15};
    if (at + n > sizeof bootstrap) return nullptr;
    bootstrap_used = at + n;
    return bootstrap + at;  // zero: static storage, never reused
}

bool resolve() {
    if (real_free != nullptr) return true;
    if (resolving) return false;
    resolving = true;
    real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    real_posix_memalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
    return real_free != nullptr;
}
}  // namespace

extern "C" {

void* malloc(size_t n) {
    if (!resolve()) return bootstrap_alloc(n);
    if (!g.recording) return real_malloc(n);
    bool fail = g.fail;
    g.fail = false;
    void* p = fail ? nullptr : real_malloc(n);
    if (p != nullptr && g.fill >= 0) memset(p, g.fill, n);
    record({Fn::Malloc, nullptr, n, 0, p});
    return p;
}

void* calloc(size_t count, size_t n) {
    if (!resolve()) return bootstrap_alloc(count * n);
    if (!g.recording) return real_calloc(count, n);
    bool fail = g.fail;
    g.fail = false;
    void* p = fail ? nullptr : real_calloc(count, n);
    record({Fn::Calloc, nullptr, count, n, p});
    return p;
}

void* realloc(void* old, size_t n) {
    if (!resolve() || from_bootstrap(old)) {
        void* p = resolve() ? real_malloc(n) : bootstrap_alloc(n);
        if (p != nullptr && old != nullptr) {
            usize avail = static_cast<usize>(bootstrap + sizeof bootstrap - static_cast<unsigned char*>(old));
            memcpy(p, old, n < avail ? n : avail);
        }
        return p;
    }
    if (!g.recording) return real_realloc(old, n);
    bool fail = g.fail;
    g.fail = false;
    void* p = fail ? nullptr : real_realloc(old, n);
    record({Fn::Realloc, old, n, 0, p});
    return p;
}

int posix_memalign(void** out, size_t align, size_t n) {
    if (!resolve()) return ENOMEM;
    if (!g.recording) return real_posix_memalign(out, align, n);
    bool fail = g.fail;
    g.fail = false;
    int rc = fail ? ENOMEM : real_posix_memalign(out, align, n + SLACK);
    if (rc == 0 && g.fill >= 0) memset(*out, g.fill, n + SLACK);
    record({Fn::PosixMemalign, nullptr, align, n, rc == 0 ? *out : nullptr});
    return rc;
}

void free(void* p) {
    if (p == nullptr || from_bootstrap(p)) return;
    if (!resolve()) return;
    if (g.recording) record({Fn::Free, p, 0, 0, nullptr});
    real_free(p);
}

}  // extern "C"

namespace {

// Records the C library calls made while it is alive.
class Recording {
public:
    explicit Recording(int fill = -1, bool fail = false) {
        g.count = 0;
        g.fill = fill;
        g.fail = fail;
        g.recording = true;
    }
    ~Recording() { stop(); }
    void stop() {
        g.recording = false;
        g.fail = false;
        g.fill = -1;
    }
    std::vector<Call> calls() const {
        std::vector<Call> v;  // built with recording off
        bool was = g.recording;
        g.recording = false;
        v.assign(g.calls, g.calls + (g.count < 16 ? g.count : 16));
        g.recording = was;
        return v;
    }
    usize count() const { return g.count; }
};

bool aligned(const void* p, usize a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

bool all_bytes(const void* p, usize from, usize to, unsigned char v) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (usize i = from; i < to; ++i)
        if (b[i] != v) return false;
    return true;
}

void fill_pattern(void* p, usize n) {
    auto* b = static_cast<unsigned char*>(p);
    for (usize i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
}

bool has_pattern(const void* p, usize n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (usize i = 0; i < n; ++i)
        if (b[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
    return true;
}

// The C library call a request is expected to reach: either malloc-family
// with the size, or posix_memalign with the alignment it should pass.
struct Route {
    usize size, align;
    bool via_memalign;
    usize memalign_align;
};

const Route ROUTES[] = {
    {64, 16, false, 0},  {1, 16, true, 16},        {64, 64, true, 64}, {8, 16, true, 16},
    {16, 16, false, 0},  {15, 16, true, 16},       {1, 1, false, 0},   {4, 4, false, 0},
    {3, 2, false, 0},    {2, 4, true, 8},          {0, 1, true, 8},    {7, 8, true, 8},
    {100, 32, true, 32}, {4096, 4096, true, 4096}, {17, 8, false, 0},  {1 << 20, 16, false, 0},
};

TEST(SystemAllocator, AllocateRouting) {
    for (const Route& r : ROUTES) {
        SCOPED_TRACE(testing::Message() << "size=" << r.size << " align=" << r.align);
        Recording rec(0xA5);
        void* p = __ovelc::__ovel_alloc(r.size, r.align);
        rec.stop();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, r.align));
        auto calls = rec.calls();
        ASSERT_EQ(calls.size(), 1u);
        const Call& c = calls[0];
        EXPECT_EQ(c.result, p);
        if (r.via_memalign) {
            EXPECT_EQ(c.fn, Fn::PosixMemalign) << fn_name(c.fn);
            EXPECT_EQ(c.a, r.memalign_align);
            EXPECT_EQ(c.b, r.size);
        } else {
            EXPECT_EQ(c.fn, Fn::Malloc) << fn_name(c.fn);
            EXPECT_EQ(c.a, r.size);
        }
        Recording freeing;
        __ovelc::__ovel_dealloc(p, r.size, r.align);
        freeing.stop();
        auto frees = freeing.calls();
        ASSERT_EQ(frees.size(), 1u);
        EXPECT_EQ(frees[0].fn, Fn::Free);
        EXPECT_EQ(frees[0].ptr, p);
    }
}

TEST(SystemAllocator, AllocateZeroedRouting) {
    for (const Route& r : ROUTES) {
        SCOPED_TRACE(testing::Message() << "size=" << r.size << " align=" << r.align);
        // New blocks come filled with 0xA5, so only the library's clearing
        // can make an over-aligned block zero.
        Recording rec(0xA5);
        void* p = __ovelc::__ovel_alloc_zeroed(r.size, r.align);
        rec.stop();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, r.align));
        EXPECT_TRUE(all_bytes(p, 0, r.size, 0));
        auto calls = rec.calls();
        ASSERT_EQ(calls.size(), 1u);
        const Call& c = calls[0];
        EXPECT_EQ(c.result, p);
        if (r.via_memalign) {
            EXPECT_EQ(c.fn, Fn::PosixMemalign) << fn_name(c.fn);
            EXPECT_EQ(c.a, r.memalign_align);
            EXPECT_EQ(c.b, r.size);
            // Exactly the block is cleared, nothing past it.
            EXPECT_TRUE(all_bytes(p, r.size, r.size + SLACK, 0xA5));
        } else {
            EXPECT_EQ(c.fn, Fn::Calloc) << fn_name(c.fn);
            EXPECT_EQ(c.a * c.b, r.size);
        }
        __ovelc::__ovel_dealloc(p, r.size, r.align);
    }
}

TEST(SystemAllocator, ReallocateRouting) {
    struct Case {
        usize old_size, align, new_size;
        bool via_memalign;
        usize memalign_align;
    } cases[] = {
        // Both sizes served by malloc.
        {16, 16, 64, false, 0},
        {64, 16, 16, false, 0},
        {1, 1, 1000, false, 0},
        // The new size is below the alignment.
        {64, 16, 8, true, 16},
        {8, 8, 4, true, 8},
        {8, 4, 2, true, 8},
        // Over-aligned, growing and shrinking.
        {32, 64, 128, true, 64},
        {128, 64, 32, true, 64},
        {64, 64, 64, true, 64},
        {1, 32, 4000, true, 32},
        {5000, 4096, 100, true, 4096},
        // An old block from posix_memalign whose new size malloc serves.
        {8, 16, 48, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "old=" << c.old_size << " align=" << c.align << " new=" << c.new_size);
        Recording setup(0x11);
        void* old = __ovelc::__ovel_alloc(c.old_size, c.align);
        setup.stop();
        ASSERT_NE(old, nullptr);
        fill_pattern(old, c.old_size);

        Recording rec(0xEE);
        void* p = __ovelc::__ovel_realloc(old, c.old_size, c.align, c.new_size);
        rec.stop();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, c.align));
        usize kept = c.old_size < c.new_size ? c.old_size : c.new_size;
        EXPECT_TRUE(has_pattern(p, kept));
        auto calls = rec.calls();
        if (c.via_memalign) {
            // A new block, a copy of the smaller size, the old block freed.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].fn, Fn::PosixMemalign) << fn_name(calls[0].fn);
            EXPECT_EQ(calls[0].a, c.memalign_align);
            EXPECT_EQ(calls[0].b, c.new_size);
            EXPECT_EQ(calls[0].result, p);
            EXPECT_EQ(calls[1].fn, Fn::Free) << fn_name(calls[1].fn);
            EXPECT_EQ(calls[1].ptr, old);
            // Nothing copied beyond the smaller size: the rest of the new
            // block, slack included, still holds its fill byte.
            EXPECT_TRUE(all_bytes(p, kept, c.new_size + SLACK, 0xEE));
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].fn, Fn::Realloc) << fn_name(calls[0].fn);
            EXPECT_EQ(calls[0].ptr, old);
            EXPECT_EQ(calls[0].a, c.new_size);
            EXPECT_EQ(calls[0].result, p);
        }
        __ovelc::__ovel_dealloc(p, c.new_size, c.align);
    }
}

TEST(SystemAllocator, FailuresReturnNull) {
    struct Case {
        usize size, align;
    } cases[] = {{64, 16}, {1, 16}, {64, 64}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size=" << c.size << " align=" << c.align);
        Recording rec(-1, true);
        void* p = __ovelc::__ovel_alloc(c.size, c.align);
        rec.stop();
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(rec.count(), 1u);

        Recording zeroed(-1, true);
        void* z = __ovelc::__ovel_alloc_zeroed(c.size, c.align);
        zeroed.stop();
        EXPECT_EQ(z, nullptr);
        EXPECT_EQ(zeroed.count(), 1u);
    }

    // A failed reallocation leaves the old block as it was, and allocated.
    struct Realloc {
        usize old_size, align, new_size;
    } reallocs[] = {{32, 64, 256}, {16, 16, 64}, {64, 16, 8}};
    for (const Realloc& c : reallocs) {
        SCOPED_TRACE(testing::Message() << "realloc old=" << c.old_size << " align=" << c.align
                                        << " new=" << c.new_size);
        void* old = __ovelc::__ovel_alloc(c.old_size, c.align);
        ASSERT_NE(old, nullptr);
        fill_pattern(old, c.old_size);
        Recording rec(-1, true);
        void* p = __ovelc::__ovel_realloc(old, c.old_size, c.align, c.new_size);
        rec.stop();
        EXPECT_EQ(p, nullptr);
        auto calls = rec.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].fn, Fn::Free);
        EXPECT_TRUE(has_pattern(old, c.old_size));
        __ovelc::__ovel_dealloc(old, c.old_size, c.align);
    }

    // A request no C library can serve is passed back as null, not handled.
    EXPECT_EQ(__ovelc::__ovel_alloc(usize{1} << 62, 8), nullptr);
    EXPECT_EQ(__ovelc::__ovel_alloc(usize{1} << 62, 64), nullptr);
    EXPECT_EQ(__ovelc::__ovel_alloc_zeroed(usize{1} << 62, 1), nullptr);
}

TEST(SystemAllocator, ShimMarkerAllocatesNothing) {
    Recording rec;
    __ovelc::__ovel_no_alloc_shim_is_unstable_v2();
    rec.stop();
    EXPECT_EQ(rec.count(), 0u);
}

}  // namespace
