// The allocator shim, allocation- and growth-failure reports and the panic
// handler over the C library, for fuzz targets that are built without the
// system layer. A panic is a finding: its report goes to standard error and
// the process aborts, which the fuzzer records as a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/base/panicking.hpp"

namespace __ovelc {
void* __ovel_alloc(zel::usize size, zel::usize align) {
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* __ovel_alloc_zeroed(zel::usize size, zel::usize align) {
    void* p = __ovel_alloc(size, align);
    if (p) std::memset(p, 0, size);
    return p;
}
void __ovel_dealloc(void* ptr, zel::usize, zel::usize) { std::free(ptr); }
void* __ovel_realloc(void* ptr, zel::usize old_size, zel::usize align, zel::usize new_size) {
    void* p = __ovel_alloc(new_size, align);
    if (p) {
        std::memcpy(p, ptr, old_size < new_size ? old_size : new_size);
        std::free(ptr);
    }
    return p;
}
void __ovel_no_alloc_shim_is_unstable_v2() {}
void __ovel_alloc_error_handler(zel::usize size, zel::usize) {
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}

void ovel_begin_unwind(const zel::panicking::PanicInfo* info) {
    zel::string::String report = zel::format<"{}\n">(*info);
    std::fwrite(report.as_str().chars, 1, report.as_str().len, stderr);
    std::abort();
}
}  // namespace __ovelc

namespace zel::raw_vec {
void handle_error(collections::TryReserveError) {
    std::fputs("growth failed\n", stderr);
    std::abort();
}
void capacity_overflow() {
    std::fputs("capacity overflow\n", stderr);
    std::abort();
}
}  // namespace zel::raw_vec
