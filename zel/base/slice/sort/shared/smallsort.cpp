/*
 * Defines the out-of-line panic that bidirectional_merge raises when its cursors fail to meet
 * exactly.
 */
#include "zel/base/slice/sort/shared/smallsort.hpp"

#include "zel/base/panicking.hpp"

namespace zel::slice::sort::shared::smallsort {

void panic_on_ord_violation() {
    panicking::panic("user-provided comparison function does not correctly implement a total order", ZEL_HERE());
}

}  // namespace zel::slice::sort::shared::smallsort
