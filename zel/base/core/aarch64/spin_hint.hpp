#pragma once
namespace zel::arch {
// An instruction-synchronisation barrier: a short, predictable delay that
// works as a spin-wait hint on every AArch64 core.
inline void spin_loop_hint() { __asm__ __volatile__("isb" ::: "memory"); }
}  // namespace zel::arch
