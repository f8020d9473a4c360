// Text shown between double quotes in Debug forms. It does not escape yet:
// escaping arrives with the Debug form of text, and every caller that
// quotes goes through here so that it arrives everywhere at once.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

struct Quoted {
    Str text;
};

template <> struct Debug<Quoted> {
    static Result fmt(const Quoted& q, Formatter& f) {
        if (is_err(f.write_str("\""))) return ERR;
        if (is_err(f.write_str(q.text))) return ERR;
        return f.write_str("\"");
    }
};

}  // namespace zel::fmt
