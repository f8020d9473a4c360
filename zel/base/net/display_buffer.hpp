// The fixed-capacity stack buffer the address Displays render into when a
// width or precision asks for padding: the formatting engine's StackBuf,
// whose write_str refuses a text that does not fit whole and leaves the
// buffer as it was.
#pragma once

#include "zel/base/fmt/stack_buf.hpp"

namespace zel::net::display_buffer {

template <usize N> using DisplayBuffer = fmt::StackBuf<N>;

// The longest text of each address type.
inline constexpr usize IPV4_CAPACITY = 15;       // 255.255.255.255
inline constexpr usize IPV6_CAPACITY = 39;       // ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff
inline constexpr usize SOCKET_V4_CAPACITY = 21;  // 255.255.255.255:65535
inline constexpr usize SOCKET_V6_CAPACITY = 58;  // [ffff:...:ffff%4294967295]:65535

}  // namespace zel::net::display_buffer
