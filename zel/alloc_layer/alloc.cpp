#include "zel/alloc_layer/alloc.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/base/panicking.hpp"

namespace zel::alloc {

void handle_alloc_error(Layout layout) { __ovelc::__ovel_alloc_error_handler(layout.size, layout.align); }

}  // namespace zel::alloc

namespace __ovelc {

void __ovel_default_alloc_error_handler(zel::usize size, zel::usize) {
    using namespace zel;
    // Formatted on the stack: the heap is what just failed.
    fmt::StackBuf<64> msg;  // at most 21 + 20 + 13 bytes
    (void)fmt::write_to<"memory allocation of {} bytes failed">(msg.as_write(), size);
    panicking::panic_nounwind(msg.as_str());
}

}  // namespace __ovelc
