// Float formatting of arbitrary bit patterns: the shortest forms (Display,
// Debug, LowerExp) of f64 and f32 read back with the C library's strtod and
// strtof, and with the library's own parser, as the same bits (f16: the
// library's parser), and are no longer than the C library's %.17g /
// %.9g digits; fixed and exponential precision equal glibc's %.*f and %.*e,
// which are exact and round half to even.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/printf_floats.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/num/imp/dec2flt/dec2flt.hpp"

namespace {

[[noreturn]] void fail(const char* what, double v, const std::string& got) {
    std::fprintf(stderr, "mismatch: %s of %a: \"%s\"\n", what, v, got.c_str());
    std::abort();
}

std::string text_of(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

using zel_test::printf_e;
using zel_test::printf_f;

// Significant digits of a shortest form: digits without leading and
// trailing zeros, the exponent dropped.
size_t significant(const std::string& s) {
    std::string d;
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') d += c;
    }
    size_t a = d.find_first_not_of('0'), b = d.find_last_not_of('0');
    return a == std::string::npos ? 0 : b - a + 1;
}

template <typename T> void check_shortest(T v, const char* name) {
    std::string forms[] = {text_of(zel::format<"{}">(v)), text_of(zel::format<"{:?}">(v)),
                           text_of(zel::format<"{:e}">(v))};
    for (const std::string& s : forms) {
        T back;
        if constexpr (sizeof(T) == 8) back = std::strtod(s.c_str(), nullptr);
        else back = std::strtof(s.c_str(), nullptr);
        if (std::memcmp(&back, &v, sizeof v) != 0) fail(name, v, s);
        zel::Result<T, zel::num::float_parse::ParseFloatError> ours = zel::parse<T>(zel::Str(s.data(), s.size()));
        if (!ours.is_ok() || std::memcmp(&ours.value(), &v, sizeof v) != 0) fail(name, v, s + " (own parser)");
        if (significant(s) > (sizeof(T) == 8 ? 17u : 9u)) fail(name, v, s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    double d;
    std::memcpy(&d, data, 8);
    float f;
    std::memcpy(&f, data + 4, 4);
    int p = size > 8 ? data[8] % 64 : 3;
    int big = size > 9 ? data[9] * 4 : 0;
    if (std::isfinite(d)) {
        check_shortest(d, "f64 shortest");
        if (text_of(zel::format<"{:.*}">(p, d)) != printf_f(d, p)) fail("f64 {:.*}", d, printf_f(d, p));
        if (text_of(zel::format<"{:.*e}">(p, d)) != printf_e(d, p)) fail("f64 {:.*e}", d, printf_e(d, p));
        if (text_of(zel::format<"{:.*}">(big, d)) != printf_f(d, big)) fail("f64 long {:.*}", d, printf_f(d, big));
    }
    if (std::isfinite(f)) {
        check_shortest(f, "f32 shortest");
        if (text_of(zel::format<"{:.*}">(p, f)) != printf_f(f, p)) fail("f32 {:.*}", f, printf_f(f, p));
        if (text_of(zel::format<"{:.*e}">(p, f)) != printf_e(f, p)) fail("f32 {:.*e}", f, printf_e(f, p));
    }
    zel::u16 h;
    std::memcpy(&h, data, 2);
    zel::f16 x = zel::num::f16_from_bits(h);
    if ((h & 0x7c00) != 0x7c00) {
        std::string forms[] = {text_of(zel::format<"{}">(x)), text_of(zel::format<"{:?}">(x)),
                               text_of(zel::format<"{:e}">(x))};
        for (const std::string& s : forms) {
            zel::Result<zel::f16, zel::num::float_parse::ParseFloatError> back =
                zel::parse<zel::f16>(zel::Str(s.data(), s.size()));
            if (!back.is_ok() || zel::num::f16_to_bits(back.value()) != h) fail("f16 shortest", double(x), s);
        }
    }
    return 0;
}
