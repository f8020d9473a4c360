/*
 * Compiles the radix panic and a u64 copy of the always-inlined parser once, out of line.
 */
#include "zel/base/num/parse.hpp"

#include "zel/base/panic/panic.hpp"

namespace zel::num {

void from_ascii_bytes_radix_panic(u32 radix, const panic::Location* caller) {
    panic_at<"from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found {}">(caller, radix);
}

// The radix goes unchecked and indexes a 37-entry table, so callers must pass 2 to 36.
Result<u64, ParseIntError> from_ascii_bytes_radix_impl_u64(Bytes src, u32 radix) {
    return from_ascii_bytes_radix_impl<u64>(src, radix);
}

}  // namespace zel::num
