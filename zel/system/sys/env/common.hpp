// A snapshot of the environment: the (key, value) pairs copied out of the
// C library's environment, and a cursor. Later changes to the environment
// do not reach a snapshot already taken.
#pragma once

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/builders.hpp"

namespace zel::sys::env::common {

struct EnvPair {
    ffi::os_str::OsString key;
    ffi::os_str::OsString value;
};

class Env {
public:
    Env() = default;
    explicit Env(vec::Vec<EnvPair> items) : items_(std::move(items)) {}

    Option<EnvPair> next() {
        if (pos_ == items_.len()) return None;
        return Option<EnvPair>(std::move(items_[pos_++]));
    }
    // Exact: the pairs not yet taken.
    usize len() const { return items_.len() - pos_; }
    Slice<const EnvPair> remaining() const { return Slice<const EnvPair>(items_.data() + pos_, len()); }

private:
    vec::Vec<EnvPair> items_;
    usize pos_ = 0;
};

}  // namespace zel::sys::env::common
