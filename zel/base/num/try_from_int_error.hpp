// The error of a checked integer conversion whose value does not fit the
// target type. Its renderings are fixed texts, compiled into their users.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::num {

struct TryFromIntError {};

}  // namespace zel::num

namespace zel::fmt {
template <> struct Display<::zel::num::TryFromIntError> {
    static Result fmt(const ::zel::num::TryFromIntError&, Formatter& f) {
        return f.pad("out of range integral type conversion attempted");
    }
};
template <> struct Debug<::zel::num::TryFromIntError> {
    static Result fmt(const ::zel::num::TryFromIntError&, Formatter& f) { return f.write_str("TryFromIntError(())"); }
};
}  // namespace zel::fmt
