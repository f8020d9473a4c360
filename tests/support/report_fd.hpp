// The descriptor helper programs write their findings to, so the standard
// descriptors stay free to be closed or redirected by the test.
#pragma once

namespace zel_test {
inline constexpr int REPORT_FD = 9;
}  // namespace zel_test
