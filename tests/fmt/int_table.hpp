// The shape of the generated integer cases (gen_int_cases.py): groups of
// (bit pattern, expected text) per format string, each group with the
// function that formats one case through the front end and by a direct
// call of the trait's exported function with the options word Python built.
#pragma once

#include <cstddef>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"

namespace int_table {

struct Case {
    unsigned long long hi, lo;  // the value's bit pattern
    const char* expected;
};

struct Outcome {
    std::string front_end;
    std::string direct;
};

struct Group;
using RunFn = Outcome (*)(const Case&, const Group&);

struct Group {
    const char* request;
    zel::u32 flags;
    zel::u16 width, precision;
    const Case* cases;
    std::size_t count;
    RunFn run;
};

struct GroupSet {
    const char* type;
    const Group* groups;
    std::size_t count;
};

inline std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

template <typename T, zel::fmt::compile::FixedString S, template <typename> class Trait>
Outcome run_one(const Case& c, const Group& g) {
    T v = static_cast<T>((static_cast<zel::u128>(c.hi) << 64) | c.lo);
    Outcome o{text(zel::format<S>(v)), {}};
    zel::string::String out;
    zel::fmt::Formatter f{out.as_write(), zel::fmt::FormattingOptions{g.flags, g.width, g.precision}};
    zel::fmt::Result r = reinterpret_cast<zel::fmt::FormatFn>(Trait<T>::fn)(&v, &f);
    o.direct = zel::fmt::is_err(r) ? std::string("<Error>") : text(out);
    return o;
}

template <typename T, zel::fmt::compile::FixedString S, template <typename> class Trait, std::size_t N>
Group group(const Case (&cases)[N], zel::u32 flags, zel::u16 width, zel::u16 precision) {
    return Group{S.s, flags, width, precision, cases, N, &run_one<T, S, Trait>};
}

}  // namespace int_table
