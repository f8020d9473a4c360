#pragma once
namespace zel::arch {
// Tells the core that this is a spin-wait loop.
inline void spin_loop_hint() { __builtin_ia32_pause(); }
}  // namespace zel::arch
