// Grisu: the value scaled by a cached power of ten into a 64-bit fixed-point
// number with 32 to 60 fraction bits, digits cut from its integral part and
// then from the fraction. Every scaled quantity is off by less than one unit
// of the last bit, which the rounding steps account for.
#include "zel/base/num/imp/flt2dec/strategy/grisu.hpp"

#include "zel/base/num/imp/flt2dec/round_up.hpp"
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"

namespace zel::num::imp::flt2dec::strategy::grisu {

// Written by tests/num/flt2dec/gen_cached_pow10.py --cpp; the test compares
// it with the generator's exact values.
// clang-format off
const CachedPow10 CACHED_POW10[CACHED_POW10_LEN] = {
    {0xe61acf033d1a45dfull, -1087, -308},
    {0xab70fe17c79ac6caull, -1060, -300},
    {0xff77b1fcbebcdc4full, -1034, -292},
    {0xbe5691ef416bd60cull, -1007, -284},
    {0x8dd01fad907ffc3cull, -980, -276},
    {0xd3515c2831559a83ull, -954, -268},
    {0x9d71ac8fada6c9b5ull, -927, -260},
    {0xea9c227723ee8bcbull, -901, -252},
    {0xaecc49914078536dull, -874, -244},
    {0x823c12795db6ce57ull, -847, -236},
    {0xc21094364dfb5637ull, -821, -228},
    {0x9096ea6f3848984full, -794, -220},
    {0xd77485cb25823ac7ull, -768, -212},
    {0xa086cfcd97bf97f4ull, -741, -204},
    {0xef340a98172aace5ull, -715, -196},
    {0xb23867fb2a35b28eull, -688, -188},
    {0x84c8d4dfd2c63f3bull, -661, -180},
    {0xc5dd44271ad3cdbaull, -635, -172},
    {0x936b9fcebb25c996ull, -608, -164},
    {0xdbac6c247d62a584ull, -582, -156},
    {0xa3ab66580d5fdaf6ull, -555, -148},
    {0xf3e2f893dec3f126ull, -529, -140},
    {0xb5b5ada8aaff80b8ull, -502, -132},
    {0x87625f056c7c4a8bull, -475, -124},
    {0xc9bcff6034c13053ull, -449, -116},
    {0x964e858c91ba2655ull, -422, -108},
    {0xdff9772470297ebdull, -396, -100},
    {0xa6dfbd9fb8e5b88full, -369, -92},
    {0xf8a95fcf88747d94ull, -343, -84},
    {0xb94470938fa89bcfull, -316, -76},
    {0x8a08f0f8bf0f156bull, -289, -68},
    {0xcdb02555653131b6ull, -263, -60},
    {0x993fe2c6d07b7facull, -236, -52},
    {0xe45c10c42a2b3b06ull, -210, -44},
    {0xaa242499697392d3ull, -183, -36},
    {0xfd87b5f28300ca0eull, -157, -28},
    {0xbce5086492111aebull, -130, -20},
    {0x8cbccc096f5088ccull, -103, -12},
    {0xd1b71758e219652cull, -77, -4},
    {0x9c40000000000000ull, -50, 4},
    {0xe8d4a51000000000ull, -24, 12},
    {0xad78ebc5ac620000ull, 3, 20},
    {0x813f3978f8940984ull, 30, 28},
    {0xc097ce7bc90715b3ull, 56, 36},
    {0x8f7e32ce7bea5c70ull, 83, 44},
    {0xd5d238a4abe98068ull, 109, 52},
    {0x9f4f2726179a2245ull, 136, 60},
    {0xed63a231d4c4fb27ull, 162, 68},
    {0xb0de65388cc8ada8ull, 189, 76},
    {0x83c7088e1aab65dbull, 216, 84},
    {0xc45d1df942711d9aull, 242, 92},
    {0x924d692ca61be758ull, 269, 100},
    {0xda01ee641a708deaull, 295, 108},
    {0xa26da3999aef774aull, 322, 116},
    {0xf209787bb47d6b85ull, 348, 124},
    {0xb454e4a179dd1877ull, 375, 132},
    {0x865b86925b9bc5c2ull, 402, 140},
    {0xc83553c5c8965d3dull, 428, 148},
    {0x952ab45cfa97a0b3ull, 455, 156},
    {0xde469fbd99a05fe3ull, 481, 164},
    {0xa59bc234db398c25ull, 508, 172},
    {0xf6c69a72a3989f5cull, 534, 180},
    {0xb7dcbf5354e9beceull, 561, 188},
    {0x88fcf317f22241e2ull, 588, 196},
    {0xcc20ce9bd35c78a5ull, 614, 204},
    {0x98165af37b2153dfull, 641, 212},
    {0xe2a0b5dc971f303aull, 667, 220},
    {0xa8d9d1535ce3b396ull, 694, 228},
    {0xfb9b7cd9a4a7443cull, 720, 236},
    {0xbb764c4ca7a44410ull, 747, 244},
    {0x8bab8eefb6409c1aull, 774, 252},
    {0xd01fef10a657842cull, 800, 260},
    {0x9b10a4e5e9913129ull, 827, 268},
    {0xe7109bfba19c0c9dull, 853, 276},
    {0xac2820d9623bf429ull, 880, 284},
    {0x80444b5e7aa7cf85ull, 907, 292},
    {0xbf21e44003acdd2dull, 933, 300},
    {0x8e679c2f5e44ff8full, 960, 308},
    {0xd433179d9c8cb841ull, 986, 316},
    {0x9e19db92b4e31ba9ull, 1013, 324},
    {0xeb96bf6ebadf77d9ull, 1039, 332},
};
// clang-format on

namespace {

// The window of the scaled binary exponent.
constexpr int ALPHA = -60;
constexpr int GAMMA = -32;

// f x 2^e.
struct Fp {
    u64 f;
    int e;

    // The top 64 bits of the product, rounded.
    Fp mul(Fp o) const {
        u128 p = static_cast<u128>(f) * o.f;
        u64 hi = static_cast<u64>(p >> 64) + static_cast<u64>((p >> 63) & 1);
        return {hi, e + o.e + 64};
    }
    Fp normalize() const {
        int s = __builtin_clzll(f);
        return {f << s, e - s};
    }
    // The same value with exponent e2 (not above e, no bits lost).
    Fp normalize_to(int e2) const { return {f << (e - e2), e2}; }
};

// The cached power that brings exponent e into [ALPHA, GAMMA] after a
// multiplication, and minus its decimal exponent.
const CachedPow10& cached_power(int e) {
    int gamma = GAMMA - e - 64;
    int idx = (gamma - CACHED_POW10_FIRST_E) * static_cast<int>(CACHED_POW10_LEN - 1) /
              (CACHED_POW10_LAST_E - CACHED_POW10_FIRST_E);
    return CACHED_POW10[idx];
}

// The largest power of ten not above x (x > 0): its exponent and value.
struct Pow10Below {
    u32 kappa;
    u32 ten_kappa;
};
Pow10Below max_pow10_no_more_than(u32 x) {
    constexpr u32 P[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    u32 k = 9;
    while (P[k] > x) --k;
    return {k, P[k]};
}

// x / 10^kappa, each case with a constant divisor, which the compiler turns
// into a multiplication: a digit loop of divisions by a variable power
// costs several times as much.
inline u32 div_pow10(u32 x, u32 kappa) {
    switch (kappa) {
        case 0: return x;
        case 1: return x / 10;
        case 2: return x / 100;
        case 3: return x / 1000;
        case 4: return x / 10000;
        case 5: return x / 100000;
        case 6: return x / 1000000;
        case 7: return x / 10000000;
        case 8: return x / 100000000;
        default: return x / 1000000000;
    }
}

// The last digit of a shortest candidate moved towards the value, and the
// checks that the result lies safely inside the interval and is provably the
// nearest. remainder: upper end minus the digits' value; threshold: the
// interval's width; plus1v: upper end minus the value; ten_kappa: one unit of
// the last digit; ulp: the error unit. All scaled alike.
Option<Digits> round_and_weed(BytesMut buf, usize len, i16 exp, u64 remainder, u64 threshold, u64 plus1v, u64 ten_kappa,
                              u64 ulp) {
    // The value lies within (v - ulp, v + ulp); measured from the upper end:
    u64 plus1v_down = plus1v + ulp;  // from v - ulp
    u64 plus1v_up = plus1v - ulp;    // from v + ulp

    // Lower the last digit while the candidate below is still inside and
    // no farther from the value's upper estimate.
    u8* last = &buf[len - 1];
    while (remainder < plus1v_up && threshold - remainder >= ten_kappa &&
           (remainder + ten_kappa < plus1v_up || plus1v_up - remainder >= remainder + ten_kappa - plus1v_up)) {
        *last -= 1;
        remainder += ten_kappa;
    }
    // Seen from the value's lower estimate, the next lower candidate might
    // be nearer: undecided.
    if (remainder < plus1v_down && threshold - remainder >= ten_kappa &&
        (remainder + ten_kappa < plus1v_down || plus1v_down - remainder > remainder + ten_kappa - plus1v_down))
        return None;
    // Safely inside the interval, whatever the errors of its ends.
    if (2 * ulp <= remainder && threshold >= 4 * ulp && remainder <= threshold - 4 * ulp) return Digits{len, exp};
    return None;
}

// The digits buf[0, len) are kept or rounded up for the remainder r in
// units where threshold is one unit of the last digit, ulp the error;
// none when the error leaves it open (a tie always does).
Option<Digits> possibly_round(BytesMut buf, usize len, i16 exp, i16 limit, u64 remainder, u64 threshold, u64 ulp) {
    if (ulp >= threshold || ulp >= threshold - ulp) return None;
    // Certainly below half a unit: keep.
    if (remainder < threshold - remainder && threshold - 2 * remainder >= 2 * ulp) return Digits{len, exp};
    // Certainly above half a unit: round up.
    if (ulp >= remainder || remainder - ulp < threshold - (remainder - ulp)) return None;
    Option<u8> extra = round_up(BytesMut(buf.ptr, len));
    if (extra.is_some()) {
        ++exp;
        if (exp > limit && len < buf.len) buf[len++] = extra.value();
    }
    return Digits{len, exp};
}

}  // namespace

Option<Digits> format_shortest_opt(const decoder::Decoded& d, BytesMut buf) {
    if (ZEL_UNLIKELY(d.mant == 0 || d.minus == 0 || d.plus == 0))
        panicking::panic("assertion failed: d.mant > 0 && d.minus > 0 && d.plus > 0", ZEL_HERE());
    if (ZEL_UNLIKELY(d.mant < d.minus)) panicking::panic("assertion failed: d.mant >= d.minus", ZEL_HERE());
    if (ZEL_UNLIKELY(buf.len < MAX_SIG_DIGITS))
        panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ZEL_HERE());
    u64 upper;
    if (ZEL_UNLIKELY(__builtin_add_overflow(d.mant, d.plus, &upper)))
        panicking::panic("assertion failed: d.mant.checked_add(d.plus).is_some()", ZEL_HERE());
    if (ZEL_UNLIKELY(upper >= (u64{1} << 61)))
        panicking::panic("assertion failed: d.mant + d.plus < (1 << 61)", ZEL_HERE());

    Fp plus = Fp{upper, d.exp}.normalize();
    Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
    Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);

    const CachedPow10& c = cached_power(plus.e);
    Fp cached{c.f, c.e};
    plus = plus.mul(cached);
    minus = minus.mul(cached);
    v = v.mul(cached);

    // Widened by the scaling error: the unsafe interval, which holds every
    // candidate of the true one.
    if (ZEL_UNLIKELY(plus.f == ~u64{0})) return None;
    u64 plus1 = plus.f + 1;
    u64 minus1 = minus.f - 1;
    int e = -plus.e;  // fraction bits
    u64 mask = (u64{1} << e) - 1;
    u32 plus1int = static_cast<u32>(plus1 >> e);
    u64 plus1frac = plus1 & mask;

    Pow10Below top = max_pow10_no_more_than(plus1int);
    i16 exp = static_cast<i16>(static_cast<int>(top.kappa) - c.k + 1);
    u64 delta1 = plus1 - minus1;

    // Integral digits of the upper end, most significant first.
    usize i = 0;
    u32 kappa = top.kappa;
    u32 ten_kappa = top.ten_kappa;
    u32 remainder = plus1int;
    for (;;) {
        u32 q = div_pow10(remainder, kappa), r = remainder - q * ten_kappa;
        buf[i++] = static_cast<u8>('0' + q);
        u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;
        if (plus1rem < delta1)
            return round_and_weed(buf, i, exp, plus1rem, delta1, plus1 - v.f, static_cast<u64>(ten_kappa) << e, 1);
        if (kappa == 0) break;
        --kappa;
        ten_kappa /= 10;
        remainder = r;
    }

    // Fraction digits; the width and the error grow tenfold per digit.
    u64 frac = plus1frac;
    u64 threshold = delta1;
    u64 ulp = 1;
    for (;;) {
        if (i >= buf.len) return None;
        frac *= 10;
        threshold *= 10;
        ulp *= 10;
        u64 q = frac >> e;
        frac &= mask;
        buf[i++] = static_cast<u8>('0' + q);
        if (frac < threshold)
            return round_and_weed(buf, i, exp, frac, threshold, (plus1 - v.f) * ulp, u64{1} << e, ulp);
    }
}

Option<Digits> format_exact_opt(const decoder::Decoded& d, BytesMut buf, i16 limit) {
    if (ZEL_UNLIKELY(d.mant == 0)) panicking::panic("assertion failed: d.mant > 0", ZEL_HERE());
    if (ZEL_UNLIKELY(d.mant >= (u64{1} << 61))) panicking::panic("assertion failed: d.mant < (1 << 61)", ZEL_HERE());
    if (ZEL_UNLIKELY(buf.len == 0)) panicking::panic("assertion failed: !buf.is_empty()", ZEL_HERE());

    Fp v = Fp{d.mant, d.exp}.normalize();
    const CachedPow10& c = cached_power(v.e);
    v = v.mul(Fp{c.f, c.e});

    int e = -v.e;
    u64 mask = (u64{1} << e) - 1;
    u32 vint = static_cast<u32>(v.f >> e);
    u64 vfrac = v.f & mask;
    // The scaled value is off by less than one unit of its last bit.
    u64 err = 1;

    Pow10Below top = max_pow10_no_more_than(vint);
    i16 exp = static_cast<i16>(static_cast<int>(top.kappa) - c.k + 1);
    // Not even one digit reaches the limit: whether it rounds to one there
    // is left to the exact algorithm.
    if (exp <= limit) return None;
    usize len = static_cast<usize>(exp - limit) < buf.len ? static_cast<usize>(exp - limit) : buf.len;

    usize i = 0;
    u32 kappa = top.kappa;
    u32 ten_kappa = top.ten_kappa;
    u32 remainder = vint;
    for (;;) {
        u32 q = div_pow10(remainder, kappa), r = remainder - q * ten_kappa;
        buf[i++] = static_cast<u8>('0' + q);
        if (i == len) {
            u64 vrem = (static_cast<u64>(r) << e) + vfrac;
            return possibly_round(buf, len, exp, limit, vrem, static_cast<u64>(ten_kappa) << e, err);
        }
        if (kappa == 0) break;
        --kappa;
        ten_kappa /= 10;
        remainder = r;
    }

    // Fraction digits while the error stays below half a unit of 2^-e.
    u64 frac = vfrac;
    u64 maxerr = u64{1} << (e - 1);
    while (err < maxerr) {
        frac *= 10;
        err *= 10;
        u64 q = frac >> e;
        frac &= mask;
        buf[i++] = static_cast<u8>('0' + q);
        if (i == len) return possibly_round(buf, len, exp, limit, frac, u64{1} << e, err);
    }
    return None;
}

Digits format_shortest(const decoder::Decoded& d, BytesMut buf) {
    Option<Digits> r = format_shortest_opt(d, buf);
    if (r.is_some()) return r.value();
    return dragon::format_shortest(d, buf);
}

Digits format_exact(const decoder::Decoded& d, BytesMut buf, i16 limit) {
    Option<Digits> r = format_exact_opt(d, buf, limit);
    if (r.is_some()) return r.value();
    return dragon::format_exact(d, buf, limit);
}

}  // namespace zel::num::imp::flt2dec::strategy::grisu
