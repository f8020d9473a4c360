// The processor's spin-wait hint, from the per-architecture folder.
#pragma once
#if defined(__x86_64__)
#include "zel/base/core/x86_64/spin_hint.hpp"
#elif defined(__aarch64__)
#include "zel/base/core/aarch64/spin_hint.hpp"
#else
#error "zel supports x86_64 and aarch64"
#endif
