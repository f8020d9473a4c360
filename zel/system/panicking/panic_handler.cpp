// The panic handler of the system layer.
#include "zel/base/fmt/compile.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/process.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace __ovelc {

void ovel_begin_unwind(const zel::panicking::PanicInfo* info) {
    using namespace zel;
    // Until hooks, payloads and unwinding exist every panic reports itself
    // as "panicked at {location}:\n{message}" and ends the process.
    const panic::Location* at = info->location;
    sys::stdio::unix::StderrRaw err;
    (void)fmt::write_to<"panicked at {}:{}:{}:\n{}\n">(err.as_write(), at->file, at->line, at->col, info->message);
    process::abort();
}

}  // namespace __ovelc
