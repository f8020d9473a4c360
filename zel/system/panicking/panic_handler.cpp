// The panic handler of the system layer.
#include "zel/base/num/decimal.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/process.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace __ovelc {

void ovel_begin_unwind(const zel::panicking::PanicInfo* info) {
    using namespace zel;
    using sys::stdio::unix::stderr_write_all;
    // Until hooks, payloads and unwinding exist every panic reports itself
    // as "panicked at {location}:\n{message}" and ends the process.
    u8 line[num::U64_DECIMAL_MAX], col[num::U64_DECIMAL_MAX];
    stderr_write_all(Str("panicked at "));
    stderr_write_all(info->location->file);
    stderr_write_all(Str(":"));
    stderr_write_all(num::u64_to_decimal(info->location->line, line));
    stderr_write_all(Str(":"));
    stderr_write_all(num::u64_to_decimal(info->location->col, col));
    stderr_write_all(Str(":\n"));
    stderr_write_all(info->message);
    stderr_write_all(Str("\n"));
    process::abort();
}

}  // namespace __ovelc
