#include "zel/system/thread/lifecycle.hpp"

namespace zel::thread::lifecycle::spawn_unchecked::closure0 {
constinit std::atomic<usize> MIN{0};
}  // namespace zel::thread::lifecycle::spawn_unchecked::closure0
