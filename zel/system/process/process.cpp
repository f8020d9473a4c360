/*
 * Ends the process: exit runs the runtime cleanup first, while both abort entries skip it.
 */
#include "zel/system/process/process.hpp"

#include "zel/system/rt.hpp"

namespace zel::process {

void exit(i32 code) {
    rt::cleanup();
    sys::exit::exit(code);
}

void abort() { sys::pal::unix_::abort_internal(); }

}  // namespace zel::process

void __ovelc::__ovel_abort() { zel::process::abort(); }
