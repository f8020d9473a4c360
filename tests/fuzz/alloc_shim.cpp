// The allocator shim and growth-failure reports over malloc, for fuzz
// targets that are built without the system layer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zel/alloc_layer/raw_vec.hpp"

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
