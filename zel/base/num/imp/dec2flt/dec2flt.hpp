// Floats from decimal text, correctly rounded (to nearest, ties to even):
// the exact fast path, then the Eisel-Lemire algorithm, then the big
// decimal. Generic code, compiled into its users; the library carries the
// big decimal, the table of powers of five and one instance per type.
#pragma once

#include "zel/base/num/f16.hpp"
#include "zel/base/num/float_parse.hpp"
#include "zel/base/num/imp/dec2flt/lemire.hpp"
#include "zel/base/num/imp/dec2flt/parse.hpp"
#include "zel/base/num/imp/dec2flt/slow.hpp"
#include "zel/base/num/parse.hpp"

namespace zel::num::imp::dec2flt {

template <typename F> inline ::zel::Result<F, float_parse::ParseFloatError> dec2flt(Bytes s) {
    using R = RawFloat<F>;
    using Res = ::zel::Result<F, float_parse::ParseFloatError>;
    if (s.len == 0) return Res::err({float_parse::FloatErrorKind::Empty});
    bool negative = s.ptr[0] == '-';
    if (negative || s.ptr[0] == '+') {
        s = Bytes(s.ptr + 1, s.len - 1);
        if (s.len == 0) return Res::err({float_parse::FloatErrorKind::Invalid});
    }
    Option<Number> parsed = parse_number(s);
    if (ZEL_UNLIKELY(parsed.is_none())) {
        Option<F> special = parse_inf_nan<F>(s, negative);
        if (special.is_some()) return Res::ok(special.value());
        return Res::err({float_parse::FloatErrorKind::Invalid});
    }
    Number num = parsed.value();
    BiasedFp fp;
    Option<F> fast = num.try_fast_path<F>();
    if (fast.is_some()) {
        F v = fast.value();
        if (negative) v = R::from_bits(static_cast<typename R::Bits>(R::to_bits(v) ^ (typename R::Bits{1} << R::SIGN_INDEX)));
        return Res::ok(v);
    }
    fp = lemire::compute_float<F>(num.exponent, num.mantissa);
    // Only 19 digits were used: the result stands if the next mantissa up
    // gives the same one, else the dropped digits decide.
    if (num.many_digits && fp.e >= 0 && fp != lemire::compute_float<F>(num.exponent, num.mantissa + 1)) fp.e = -1;
    if (ZEL_UNLIKELY(fp.e < 0)) fp = slow::parse_long_mantissa<F>(s);
    auto bits = R::to_bits(biased_to_float<F>(fp));
    if (negative) bits = static_cast<typename R::Bits>(bits ^ (typename R::Bits{1} << R::SIGN_INDEX));
    return Res::ok(R::from_bits(bits));
}

// The library's instances, one per type.
ZEL_API ::zel::Result<double, float_parse::ParseFloatError> from_str_f64_from_str(Str src)
    ZEL_LINK("_ZN3zel3num3imp7dec2flt59_$LT$impl$u20$zel..str..traits..FromStr$u20$for$u20$f64$GT$8from_strE");
ZEL_API ::zel::Result<float, float_parse::ParseFloatError> from_str_f32_from_str(Str src)
    ZEL_LINK("_ZN3zel3num3imp7dec2flt59_$LT$impl$u20$zel..str..traits..FromStr$u20$for$u20$f32$GT$8from_strE");
ZEL_API ::zel::Result<f16, float_parse::ParseFloatError> from_str_f16_from_str(Str src)
    ZEL_LINK("_ZN3zel3num3imp7dec2flt59_$LT$impl$u20$zel..str..traits..FromStr$u20$for$u20$f16$GT$8from_strE");

}  // namespace zel::num::imp::dec2flt

// The floats behind zel::parse<T>(text): the inline parser, compiled into
// the caller like the integers'.
namespace zel::num {
template <typename F>
    requires(std::is_same_v<F, double> || std::is_same_v<F, float> || std::is_same_v<F, f16>)
struct FromStr<F> {
    using Err = float_parse::ParseFloatError;
    static Result<F, Err> from_str(Str s) { return imp::dec2flt::dec2flt<F>(s.as_bytes()); }
};
}  // namespace zel::num
