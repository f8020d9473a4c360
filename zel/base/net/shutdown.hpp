// Which halves of a connection shutdown closes; the values are the ones
// shutdown(2) takes.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::net {

enum class Shutdown : u8 { Read = 0, Write = 1, Both = 2 };

}  // namespace zel::net
