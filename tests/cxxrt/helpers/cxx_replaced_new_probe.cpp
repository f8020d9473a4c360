// A C++ program that replaces the global operator new and delete and links
// libzel.so ahead of the C++ runtime: its own new expressions, and the C++
// runtime's allocations, must reach its replacements. Reports how many calls
// each replacement saw around each step.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "helpers/load_order.hpp"
#include "support/probe.hpp"
#include "zel/alloc_layer/fmt/format.hpp"

namespace {

std::atomic<int> plain_new{0}, aligned_new{0}, deletes{0};

void* counted(std::atomic<int>& count, std::size_t n, std::size_t align) {
    count.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    void* p = align <= alignof(std::max_align_t) ? std::malloc(n)
                                                 : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    deletes.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(plain_new, n, 0); }
void* operator new[](std::size_t n) { return counted(plain_new, n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(aligned_new, n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(aligned_new, n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using zel_test::report;

struct alignas(64) Wide {
    char bytes[64];
};

// Runs one step and reports the calls it made: "step=new,aligned,delete".
template <typename F> void step(const char* name, F f) {
    int n0 = plain_new.load(), a0 = aligned_new.load(), d0 = deletes.load();
    f();
    int n = plain_new.load() - n0, a = aligned_new.load() - a0, d = deletes.load() - d0;
    report(std::string(name) + "=" + std::to_string(n) + "," + std::to_string(a) + "," + std::to_string(d));
}

int run() {
    report("order=" + zel_test::load_order());
    zel::string::String s = zel::format<"{}+{}">(20, 22);
    report("zel=" + std::string(reinterpret_cast<const char*>(s.data()), s.len()));

    step("new int", [] {
        int* volatile p = new int(7);
        delete p;
    });
    step("new int[]", [] {
        int* volatile p = new int[3]{1, 2, 3};
        delete[] p;
    });
    step("new Wide", [] {
        Wide* volatile p = new Wide{};
        delete p;
    });
    step("new Wide[]", [] {
        Wide* volatile p = new Wide[2]{};
        delete[] p;
    });
    // The C++ runtime's own allocations go to the program's replacement too.
    step("std::string", [] {
        std::string t(1000, 'x');
        (void)!t.size();
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return zel_test::run_as_main(argc, argv, [] { return run(); });
}
