// Text shown between double quotes in Debug forms. It does not escape yet:
// escaping arrives with the Debug form of text. Every quoted text passes
// through QuotingSink on its way to the sink, stored text (Quoted) and text
// that exists only as the output of a formatting function (QuotedOutput,
// e.g. an OS message), so that escaping arrives everywhere at once.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

struct Quoted {
    Str text;
};

// Between the quotes, what write(value, f) writes.
struct QuotedOutput {
    FormatFn write;
    const void* value;
};

namespace quoted_detail {
// The text between the quotes, on its way to the outer sink.
struct QuotingSink {
    Formatter* out;
    Result write_str(Str s) { return out->write_str(s); }
};
}  // namespace quoted_detail

template <> struct Debug<Quoted> {
    static Result fmt(const Quoted& q, Formatter& f) {
        if (is_err(f.write_str("\""))) return ERR;
        if (is_err(quoted_detail::QuotingSink{&f}.write_str(q.text))) return ERR;
        return f.write_str("\"");
    }
};

template <> struct Debug<QuotedOutput> {
    static Result fmt(const QuotedOutput& q, Formatter& f) {
        if (is_err(f.write_str("\""))) return ERR;
        quoted_detail::QuotingSink sink{&f};
        Formatter inner{as_dyn_write(sink), FormattingOptions{}};
        if (is_err(q.write(q.value, &inner))) return ERR;
        return f.write_str("\"");
    }
};

}  // namespace zel::fmt
