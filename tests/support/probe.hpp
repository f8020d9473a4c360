// What helper programs share: the report line on REPORT_FD, and running a
// body as an Ovel program's main through the runtime entry.
#pragma once

#include <unistd.h>

#include <string>

#include "support/report_fd.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/system/rt.hpp"

namespace zel_test {

inline void report(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(REPORT_FD, l.data(), l.size());
}

// main as the compiler emits it: body() is the program's main, its result
// the exit code (101 after a panic out of it).
template <typename F> int run_as_main(int argc, char** argv, F body, zel::u8 sigpipe = zel::rt::SIGPIPE_DEFAULT) {
    zel::rt::MainFn m = zel::dyn_fn<zel::i32>(body);
    return static_cast<int>(
        zel::rt::lang_start_internal(m, argc, reinterpret_cast<const zel::u8* const*>(argv), sigpipe));
}

}  // namespace zel_test
