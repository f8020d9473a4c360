// An ordinary C++ program that links libzel.so ahead of the C++ runtime and
// allocates with operator new: the impossible sizes must fail as C++ says
// (std::bad_alloc, or null from the nothrow forms), never through the
// library's allocation-failure hook. Reports "form=outcome" lines.
#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "helpers/load_order.hpp"
#include "support/probe.hpp"
#include "zel/alloc_layer/fmt/format.hpp"

namespace {

using zel_test::report;

// Large enough that no allocator can satisfy it, small enough that the
// compiler's own size checks do not step in first.
volatile std::size_t impossible = std::numeric_limits<std::ptrdiff_t>::max() - 4096;
constexpr std::align_val_t ALIGN{64};
// Where every allocation's result is stored, so the compiler may not omit
// the allocation (a result that is only tested against null is otherwise
// known not to be, and the call goes).
void* volatile kept;

template <typename F> void throwing(const char* form, F f) {
    try {
        void* p = f(impossible);
        kept = p;
        report(std::string(form) + (p ? "=returned" : "=null"));
    } catch (const std::bad_alloc&) {
        report(std::string(form) + "=bad_alloc");
    } catch (...) {
        report(std::string(form) + "=other exception");
    }
}

template <typename F> void nothrow(const char* form, F f) {
    void* p = f(impossible);
    kept = p;
    report(std::string(form) + (p ? "=returned" : "=null"));
}

int run() {
    report("order=" + zel_test::load_order());
    // The library is really in use, not only loaded.
    zel::string::String s = zel::format<"{}+{}">(20, 22);
    report("zel=" + std::string(reinterpret_cast<const char*>(s.data()), s.len()));

    throwing("new", [](std::size_t n) { return ::operator new(n); });
    throwing("new[]", [](std::size_t n) { return ::operator new[](n); });
    throwing("new aligned", [](std::size_t n) { return ::operator new(n, ALIGN); });
    throwing("new[] aligned", [](std::size_t n) { return ::operator new[](n, ALIGN); });
    throwing("new expression", [](std::size_t n) -> void* {
        kept = new char[n];
        return kept;
    });
    nothrow("new nothrow", [](std::size_t n) { return ::operator new(n, std::nothrow); });
    nothrow("new[] nothrow", [](std::size_t n) { return ::operator new[](n, std::nothrow); });
    nothrow("new aligned nothrow", [](std::size_t n) { return ::operator new(n, ALIGN, std::nothrow); });
    nothrow("new[] aligned nothrow", [](std::size_t n) { return ::operator new[](n, ALIGN, std::nothrow); });
    nothrow("new expression nothrow", [](std::size_t n) -> void* {
        kept = new (std::nothrow) char[n];
        return kept;
    });

    // Ordinary sizes still work, and what is given back is freed.
    auto* v = new std::size_t[4]{1, 2, 3, 4};
    report("small=" + std::to_string(v[0] + v[3]));
    delete[] v;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return zel_test::run_as_main(argc, argv, [] { return run(); });
}
