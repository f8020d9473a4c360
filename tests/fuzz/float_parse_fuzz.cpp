// Float parsing of arbitrary bytes against the C library's strtod/strtof
// (correctly rounded): a text of the decimal grammar (sign, digits with at
// most one point, an optional exponent; or inf/infinity/nan in any case) is
// accepted with the C library's value, anything else is rejected with the
// right kind. The first eight bytes, read as the bits of a double and of a
// float, are also printed shortest and with 17 and 9 digits and must parse
// back to the same bits.
#include <stdlib.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zel/base/num/imp/dec2flt/dec2flt.hpp"

namespace {

namespace d2f = zel::num::imp::dec2flt;

[[noreturn]] void fail(const char* what, const std::string& input) {
    std::fprintf(stderr, "mismatch: %s on \"%s\"\n", what, input.c_str());
    std::abort();
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool ieq(const std::string& s, const char* word) {
    if (s.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != word[i]) return false;
    return true;
}

// 0: not of the grammar, 1: a decimal number, 2: inf or nan.
int grammar(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::string rest = text.substr(i);
    if (ieq(rest, "inf") || ieq(rest, "infinity") || ieq(rest, "nan")) return 2;
    size_t digits = 0;
    while (i < text.size() && digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < text.size() && digit(text[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return 0;
    }
    return i == text.size() ? 1 : 0;
}

template <typename T> uint64_t bits_of(T v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

void round_trip(const char* text, size_t len, uint64_t want64, bool is64) {
    zel::Str s(text, len);
    if (is64) {
        auto r = d2f::from_str_f64_from_str(s);
        if (!r.is_ok() || bits_of(r.value()) != want64) fail("f64 round trip", std::string(text, len));
    } else {
        auto r = d2f::from_str_f32_from_str(s);
        if (!r.is_ok() || bits_of(r.value()) != want64) fail("f32 round trip", std::string(text, len));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zel::Str s(text.data(), text.size());
    auto r64 = d2f::from_str_f64_from_str(s);
    auto r32 = d2f::from_str_f32_from_str(s);
    auto r16 = d2f::from_str_f16_from_str(s);
    int g = grammar(text);
    if (g == 0) {
        if (r64.is_ok() || r32.is_ok() || r16.is_ok()) fail("accepted outside the grammar", text);
        auto want = text.empty() ? zel::num::FloatErrorKind::Empty : zel::num::FloatErrorKind::Invalid;
        if (r64.error().kind != want || r32.error().kind != want || r16.error().kind != want) fail("error kind", text);
    } else {
        if (!r64.is_ok() || !r32.is_ok() || !r16.is_ok()) fail("rejected inside the grammar", text);
        double d = strtod(text.c_str(), nullptr);
        float f = strtof(text.c_str(), nullptr);
        if (g == 2 && d != d) {
            // The quiet NaN with no payload, signed as written.
            uint64_t want = text[0] == '-' ? 0xfff8000000000000 : 0x7ff8000000000000;
            if (bits_of(r64.value()) != want) fail("f64 nan", text);
        } else {
            if (bits_of(r64.value()) != bits_of(d)) fail("f64 value", text);
            if (bits_of(r32.value()) != bits_of(f)) fail("f32 value", text);
        }
    }
    if (size >= 8) {
        uint64_t b;
        std::memcpy(&b, data, 8);
        double d;
        std::memcpy(&d, &b, 8);
        float f;
        uint32_t b32 = static_cast<uint32_t>(b);
        std::memcpy(&f, &b32, 4);
        char buf[64];
        if (d - d == 0) {
            auto e = std::to_chars(buf, buf + sizeof buf, d);
            round_trip(buf, static_cast<size_t>(e.ptr - buf), b, true);
            int n = std::snprintf(buf, sizeof buf, "%.17g", d);
            round_trip(buf, static_cast<size_t>(n), b, true);
        }
        if (f - f == 0) {
            auto e = std::to_chars(buf, buf + sizeof buf, f);
            round_trip(buf, static_cast<size_t>(e.ptr - buf), b32, false);
            int n = std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
            round_trip(buf, static_cast<size_t>(n), b32, false);
        }
    }
    return 0;
}
