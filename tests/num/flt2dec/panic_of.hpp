// The panic message of a call, for the assertions of the digit code.
#pragma once

#include <functional>
#include <string>

#include "zel/system/panic/catch_unwind.hpp"

namespace flt2dec_test {

// The message f panicked with, or "<no panic>".
inline std::string panic_of(const std::function<void()>& f) {
    auto r = zel::catch_unwind(f);
    if (!r.is_err()) return "<no panic>";
    zel::Str t = r.error().text();
    return std::string(t.chars, t.len);
}

}  // namespace flt2dec_test
