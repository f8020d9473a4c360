// Float digit generation of arbitrary bit patterns (f64, f32 and f16): the
// fast algorithm, wherever it answers, agrees with the big-integer one, in
// shortest and in exact mode; the shortest digits read back (strtod) as the
// same value (f64, f32); exact digits without a limit equal printf's %.*e, which is
// exact and rounds half to even on the binary value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"
#include "zel/base/num/imp/flt2dec/strategy/grisu.hpp"

namespace {

namespace flt2dec = zel::num::imp::flt2dec;
namespace grisu = flt2dec::strategy::grisu;
namespace dragon = flt2dec::strategy::dragon;
using flt2dec::Digits;
using flt2dec::decoder::Decoded;
using zel::BytesMut;
using zel::u8;

[[noreturn]] void fail(const char* what, const Decoded& d) {
    std::fprintf(stderr, "%s: mant %llu minus %llu plus %llu exp %d inclusive %d\n", what,
                 static_cast<unsigned long long>(d.mant), static_cast<unsigned long long>(d.minus),
                 static_cast<unsigned long long>(d.plus), d.exp, d.inclusive);
    std::abort();
}

// The length test comes first and short-circuits, so memcmp reads only digits that both results
// report as written.
bool same(const u8* a, Digits da, const u8* b, Digits db) {
    return da.len == db.len && da.exp == db.exp && std::memcmp(a, b, da.len) == 0;
}

// 0.<digits>e<k> read as a value of the given width (16: no reader).
double read_back(const u8* digits, Digits r, int width) {
    // The digits stand after the decimal point: "15" with exp 1 becomes "0.15e1", which is 1.5.
    std::string s = "0." + std::string(reinterpret_cast<const char*>(digits), r.len) + "e" + std::to_string(r.exp);
    // An f32 is read with strtof, since its shortest digits need only identify the nearest float;
    // widening the result to double is exact, so the caller can compare with ==.
    return width == 64 ? std::strtod(s.c_str(), nullptr) : std::strtof(s.c_str(), nullptr);
}

// Expects a finite decoded value and its magnitude in as_double, since neither the digits nor the
// printf comparison handles a sign.
void check(const Decoded& d, double as_double, int width, unsigned ndigits, int16_t limit) {
    u8 a[1024], b[1024];
    Digits s = dragon::format_shortest(d, BytesMut(a, flt2dec::MAX_SIG_DIGITS));
    if (s.len == 0 || a[0] == '0') fail("shortest digits", d);
    zel::Option<Digits> g = grisu::format_shortest_opt(d, BytesMut(b, flt2dec::MAX_SIG_DIGITS));
    // An empty option means the fast algorithm declined, which is allowed; only an answer that
    // differs counts as a failure.
    if (g.is_some() && !same(a, s, b, g.value())) fail("shortest: grisu and dragon differ", d);
    if (width != 16 && read_back(a, s, width) != as_double) fail("shortest digits do not read back", d);

    size_t maxlen = flt2dec::estimate_max_buf_len(d.exp);
    size_t n = ndigits < maxlen ? ndigits : maxlen;
    // At least one digit is needed: %e prints one even at precision 0, and n - 1 below would wrap
    // for n = 0.
    if (n == 0) n = 1;
    Digits e = dragon::format_exact(d, BytesMut(a, n), limit);
    zel::Option<Digits> ge = grisu::format_exact_opt(d, BytesMut(b, n), limit);
    if (ge.is_some() && !same(a, e, b, ge.value())) fail("exact: grisu and dragon differ", d);
    // The limit can leave no digits at all, so the first one is looked at only when len is not 0.
    if (e.len > 0 && a[0] == '0') fail("exact digits", d);

    // Without a limit: printf's digits (its precision reaches 1000 here).
    Digits x = dragon::format_exact(d, BytesMut(a, n), INT16_MIN);
    // n is at most 1023, so the digits, point, exponent and terminator fit.
    char text[1100];
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(n - 1), as_double);
    std::string want;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') want += *p;
    // printf puts one digit before the point, Digits none, hence the extra 1: 1.5e+00 gives k = 1,
    // matching 0.15e1.
    int k = std::atoi(p + 1) + 1;
    if (x.len != n || x.exp != k || std::memcmp(a, want.data(), n) != 0) fail("exact digits differ from printf", d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight bytes give the value, two the digit count and two the limit.
    if (size < 12) return 0;
    uint64_t bits;
    std::memcpy(&bits, data, 8);
    // The remainder is at most 1023, which keeps the request within the 1024-byte buffers in
    // check.
    unsigned ndigits = (data[8] | (data[9] << 8)) % 1024;
    int16_t limit;
    std::memcpy(&limit, data + 10, 2);
    // The input length picks the width: 12 bytes test f64, 13 f32 and 14 f16.
    switch (size % 3) {
        case 0: {
            double v;
            std::memcpy(&v, &bits, 8);
            auto r = flt2dec::decoder::decode(v);
            if (r.full.kind == flt2dec::decoder::FullDecoded::Kind::Finite)
                check(r.full.finite, std::fabs(v), 64, ndigits, limit);
            break;
        }
        case 1: {
            float v;
            uint32_t b32 = static_cast<uint32_t>(bits);
            std::memcpy(&v, &b32, 4);
            auto r = flt2dec::decoder::decode(v);
            if (r.full.kind == flt2dec::decoder::FullDecoded::Kind::Finite)
                check(r.full.finite, std::fabs(v), 32, ndigits, limit);
            break;
        }
        default: {
            auto r = flt2dec::decoder::decode_f16_bits(static_cast<uint16_t>(bits));
            if (r.full.kind == flt2dec::decoder::FullDecoded::Kind::Finite) {
                // Every finite f16 is exactly representable as a float, so printf sees the same
                // value that was decoded.
                float v = zel::num::f16_to_f32(zel::num::f16_from_bits(static_cast<uint16_t>(bits)));
                check(r.full.finite, std::fabs(v), 16, ndigits, limit);
            }
        }
    }
    return 0;
}
