// The allocator shim defined by a test program itself, so that its tests
// see every allocation the library makes for them: while recording is on,
// each call is logged (in a fixed array: the log must not allocate); live
// blocks are counted; an allocation of one chosen size can be made to fail.
// Every call is then served by the library's own functions (found with
// dlsym(RTLD_NEXT)), alignment included.
//
// Defines the shim's functions: include it in exactly one translation unit
// of a test program.
#pragma once

#include <dlfcn.h>

#include <ostream>
#include <vector>

#include "zel/alloc_layer/alloc.hpp"

namespace zel_test::alloc_shim {

using zel::usize;

enum class Op { Alloc, Realloc, Dealloc };

struct Call {
    Op op;
    void* ptr;  // realloc, dealloc: the block passed in; alloc: null
    usize old_size;
    usize size;
    usize align;
    void* result = nullptr;  // alloc, realloc: the block handed out
    // The request, not the answer: expected calls are written without the
    // addresses the allocator picks.
    bool operator==(const Call& o) const {
        return op == o.op && ptr == o.ptr && old_size == o.old_size && size == o.size && align == o.align;
    }
};
inline std::ostream& operator<<(std::ostream& o, const Call& c) {
    static const char* names[] = {"alloc", "realloc", "dealloc"};
    return o << names[static_cast<int>(c.op)] << "(" << c.ptr << ", old " << c.old_size << ", size " << c.size
             << ", align " << c.align << ")";
}

inline constexpr usize LOG_CAPACITY = 16;

struct Log {
    bool on = false;
    Call calls[LOG_CAPACITY];
    usize n = 0;  // calls seen, also past the capacity
    void add(const Call& c) {
        if (!on) return;
        if (n < LOG_CAPACITY) calls[n] = c;
        ++n;
    }
    std::vector<Call> taken() {
        std::vector<Call> v(calls, calls + (n < LOG_CAPACITY ? n : LOG_CAPACITY));
        n = 0;
        return v;
    }
};
inline Log journal;
inline long live_blocks = 0;
inline usize fail_size = 0;  // when not 0, an allocation of this size fails

// Runs f with recording on and returns the calls it made.
template <typename F> std::vector<Call> recorded(F&& f) {
    journal.n = 0;
    journal.on = true;
    f();
    journal.on = false;
    return journal.taken();
}

template <typename Fn> Fn next(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

}  // namespace zel_test::alloc_shim

void* __ovelc::__ovel_alloc(zel::usize size, zel::usize align) {
    namespace s = zel_test::alloc_shim;
    static auto real = s::next<void* (*)(zel::usize, zel::usize)>("_ZN7__ovelc12__ovel_allocE");
    void* p = size == s::fail_size && s::fail_size != 0 ? nullptr : real(size, align);
    if (p != nullptr) ++s::live_blocks;
    s::journal.add(s::Call{s::Op::Alloc, nullptr, 0, size, align, p});
    return p;
}
void* __ovelc::__ovel_alloc_zeroed(zel::usize size, zel::usize align) {
    namespace s = zel_test::alloc_shim;
    static auto real = s::next<void* (*)(zel::usize, zel::usize)>("_ZN7__ovelc19__ovel_alloc_zeroedE");
    void* p = size == s::fail_size && s::fail_size != 0 ? nullptr : real(size, align);
    if (p != nullptr) ++s::live_blocks;
    s::journal.add(s::Call{s::Op::Alloc, nullptr, 0, size, align, p});
    return p;
}
void* __ovelc::__ovel_realloc(void* ptr, zel::usize old_size, zel::usize align, zel::usize new_size) {
    namespace s = zel_test::alloc_shim;
    static auto real = s::next<void* (*)(void*, zel::usize, zel::usize, zel::usize)>("_ZN7__ovelc14__ovel_reallocE");
    void* p = new_size == s::fail_size && s::fail_size != 0 ? nullptr : real(ptr, old_size, align, new_size);
    s::journal.add(s::Call{s::Op::Realloc, ptr, old_size, new_size, align, p});
    return p;
}
void __ovelc::__ovel_dealloc(void* ptr, zel::usize size, zel::usize align) {
    namespace s = zel_test::alloc_shim;
    static auto real = s::next<void (*)(void*, zel::usize, zel::usize)>("_ZN7__ovelc14__ovel_deallocE");
    --s::live_blocks;
    s::journal.add(s::Call{s::Op::Dealloc, ptr, size, size, align});
    real(ptr, size, align);
}
