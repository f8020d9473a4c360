#include "zel/alloc_layer/alloc.hpp"

#include "zel/base/num/decimal.hpp"
#include "zel/base/panicking.hpp"

namespace zel::alloc {

void handle_alloc_error(Layout layout) { __ovelc::__ovel_alloc_error_handler(layout.size, layout.align); }

}  // namespace zel::alloc

namespace __ovelc {

void __ovel_default_alloc_error_handler(zel::usize size, zel::usize) {
    using namespace zel;
    // "memory allocation of {} bytes failed", assembled on the stack: the
    // heap is what just failed.
    static constexpr Str head = "memory allocation of ";
    static constexpr Str tail = " bytes failed";
    u8 digits[num::U64_DECIMAL_MAX];
    Str n = num::u64_to_decimal(size, digits);
    u8 msg[head.len + num::U64_DECIMAL_MAX + tail.len];
    usize at = 0;
    for (Str part : {head, n, tail})
        for (usize i = 0; i < part.len; ++i) msg[at++] = part[i];
    panicking::panic_nounwind(Str(msg, at));
}

}  // namespace __ovelc
