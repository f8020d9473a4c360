#include "zel/base/panicking.hpp"

namespace zel::panicking {

void panic(Str text, const panic::Location* caller) {
    PanicInfo info{text, caller, true, false};
    __ovelc::ovel_begin_unwind(&info);
}

void panic_nounwind(Str text) {
    PanicInfo info{text, ZEL_HERE(), false, false};
    __ovelc::ovel_begin_unwind(&info);
}

}  // namespace zel::panicking
