// Decimal, radix and debug formatting of the primitive integers, and the
// formatter-free decimal writers.
#include "zel/base/fmt/num.hpp"

#include "zel/base/fmt/num_digits.hpp"
#include "zel/base/panicking.hpp"

namespace zel::fmt::num {

namespace {

using digits::write_dec;
using digits::write_dec128;

// The text from p to the end of buf.
template <usize N> inline Str tail(const u8 (&buf)[N], const u8* p) { return Str(p, static_cast<usize>(buf + N - p)); }

// Decimal display of a magnitude with its sign flag. The digits go into a
// buffer of the longest text (10, 20 and 39 digits) with one byte in front
// for the sign; the 8- to 32-bit types share the 32-bit generator.
//
// With no width, sign-plus or alternate flag (the common `{}`) pad_integral
// would write the sign and then the digits, unpadded. Here the sign goes in
// front of the digits instead, stored whether needed or not and counted
// only for a negative number, so the text leaves in one write_str call
// without a branch on the sign: a signed number costs what an unsigned one
// does. The sink receives the same text.
template <usize N> inline Result pad_decimal(bool nonneg, u8 (&buf)[N], u8* p, Formatter* f) {
    if (ZEL_LIKELY(f->integral_is_plain())) {
        p[-1] = '-';
        p -= !nonneg;
        return f->write_str(tail(buf, p));
    }
    return f->pad_integral(nonneg, Str(), tail(buf, p));
}

Result dec32(u32 n, bool nonneg, Formatter* f) {
    u8 buf[1 + 10];
    return pad_decimal(nonneg, buf, write_dec(n, buf + sizeof buf), f);
}
Result dec64(u64 n, bool nonneg, Formatter* f) {
    u8 buf[1 + 20];
    return pad_decimal(nonneg, buf, write_dec(n, buf + sizeof buf), f);
}
Result dec128(u128 n, bool nonneg, Formatter* f) {
    u8 buf[1 + 39];
    return pad_decimal(nonneg, buf, write_dec128(n, buf + sizeof buf), f);
}

// Binary, octal and hex of a bit pattern: one digit per shift, at least one.
template <typename U, u32 SHIFT> inline u8* write_radix(U x, const char* table, u8* end) {
    u8* p = end;
    do {
        *--p = static_cast<u8>(table[static_cast<u32>(x) & ((1u << SHIFT) - 1)]);
        x >>= SHIFT;
    } while (x != 0);
    return p;
}

template <typename U, u32 SHIFT> Result radix(U x, const char* table, Str prefix, Formatter* f) {
    u8 buf[sizeof(U) * 8];
    u8* end = buf + sizeof buf;
    u8* p;
    if constexpr (sizeof(U) == 16) {
        // Values that fit in 64 bits take the cheaper 64-bit loop.
        p = (x >> 64) == 0 ? write_radix<u64, SHIFT>(static_cast<u64>(x), table, end)
                           : write_radix<U, SHIFT>(x, table, end);
    } else {
        p = write_radix<U, SHIFT>(x, table, end);
    }
    return f->pad_integral(true, prefix, tail(buf, p));
}

// The radix formatters work on the unsigned type of the same width; 8- and
// 16-bit values are widened to 32 bits, which changes no digit.
template <typename U> using Wide = std::conditional_t<(sizeof(U) < 4), u32, U>;

template <typename U> Result lower_hex(U x, Formatter* f) { return radix<Wide<U>, 4>(x, digits::LOWER_HEX, "0x", f); }
template <typename U> Result upper_hex(U x, Formatter* f) { return radix<Wide<U>, 4>(x, digits::UPPER_HEX, "0x", f); }
template <typename U> Result binary(U x, Formatter* f) { return radix<Wide<U>, 1>(x, digits::LOWER_HEX, "0b", f); }
template <typename U> Result octal(U x, Formatter* f) { return radix<Wide<U>, 3>(x, digits::LOWER_HEX, "0o", f); }

template <typename U> Result dec(U n, bool nonneg, Formatter* f) {
    if constexpr (sizeof(U) <= 4) return dec32(n, nonneg, f);
    else if constexpr (sizeof(U) == 8) return dec64(n, nonneg, f);
    else return dec128(n, nonneg, f);
}

template <typename U> Result exp(U n, bool nonneg, bool upper, Formatter* f) {
    if constexpr (sizeof(U) <= 8) return digits::exp64(n, nonneg, upper, f);
    else return digits::exp128(n, nonneg, upper, f);
}

// The unsigned type of T's width.
template <usize BYTES> struct UnsignedOf;
template <> struct UnsignedOf<1> {
    using type = u8;
};
template <> struct UnsignedOf<2> {
    using type = u16;
};
template <> struct UnsignedOf<4> {
    using type = u32;
};
template <> struct UnsignedOf<8> {
    using type = u64;
};
template <> struct UnsignedOf<16> {
    using type = u128;
};
template <typename T> using Unsigned = typename UnsignedOf<sizeof(T)>::type;

template <typename T> inline bool is_nonneg(T v) {
    if constexpr (IS_SIGNED<T>) return v >= 0;
    else return true;
}

// The two's-complement absolute value, so the most negative value is exact.
template <typename T> inline Unsigned<T> magnitude(T v) {
    Unsigned<T> u = static_cast<Unsigned<T>>(v);
    if constexpr (IS_SIGNED<T>) return is_nonneg(v) ? u : static_cast<Unsigned<T>>(0 - u);
    else return u;
}

template <typename T> Result debug(T v, Formatter* f) {
    // Lower hex wins when both flags are set.
    if (f->debug_lower_hex()) return lower_hex(static_cast<Unsigned<T>>(v), f);
    if (f->debug_upper_hex()) return upper_hex(static_cast<Unsigned<T>>(v), f);
    return dec(magnitude(v), is_nonneg(v), f);
}

template <typename T, usize N> Str into_buffer(T v, NumBuffer<N>* buf) {
    u8* end = buf->bytes + N;
    u8* p;
    if constexpr (sizeof(T) == 16) p = write_dec128(magnitude(v), end);
    else p = write_dec(static_cast<Wide<Unsigned<T>>>(magnitude(v)), end);
    if (!is_nonneg(v)) *--p = '-';
    return Str(p, static_cast<usize>(end - p));
}

template <typename U> Str fmt_unsigned(U n, BytesMut buf) {
    constexpr usize MAX_DIGITS = DECIMAL_BUFFER_LEN<U>;
    if (buf.len < MAX_DIGITS && buf.len < digits::ilog10(n) + 1u)
        panicking::panic("the buffer is too short for the decimal digits", ZEL_HERE());
    u8* end = buf.ptr + buf.len;
    u8* p;
    if constexpr (sizeof(U) == 16) p = write_dec128(n, end);
    else p = write_dec(static_cast<Wide<U>>(n), end);
    return Str(p, static_cast<usize>(end - p));
}

}  // namespace

// The exported trait implementations, eight per type.
#define ZEL_INT_IMPLS(T)                                                                                   \
    Result display_##T(const T* v, Formatter* f) { return dec(magnitude(*v), is_nonneg(*v), f); }          \
    Result debug_##T(const T* v, Formatter* f) { return debug(*v, f); }                                    \
    Result lower_hex_##T(const T* v, Formatter* f) { return lower_hex(static_cast<Unsigned<T>>(*v), f); }  \
    Result upper_hex_##T(const T* v, Formatter* f) { return upper_hex(static_cast<Unsigned<T>>(*v), f); }  \
    Result binary_##T(const T* v, Formatter* f) { return binary(static_cast<Unsigned<T>>(*v), f); }        \
    Result octal_##T(const T* v, Formatter* f) { return octal(static_cast<Unsigned<T>>(*v), f); }          \
    Result lower_exp_##T(const T* v, Formatter* f) { return exp(magnitude(*v), is_nonneg(*v), false, f); } \
    Result upper_exp_##T(const T* v, Formatter* f) { return exp(magnitude(*v), is_nonneg(*v), true, f); }  \
    Str format_into_##T(T v, NumBuffer<DECIMAL_BUFFER_LEN<T>>* buf) { return into_buffer(v, buf); }

ZEL_INT_IMPLS(u8)
ZEL_INT_IMPLS(i8)
ZEL_INT_IMPLS(u16)
ZEL_INT_IMPLS(i16)
ZEL_INT_IMPLS(u32)
ZEL_INT_IMPLS(i32)
ZEL_INT_IMPLS(u64)
ZEL_INT_IMPLS(i64)
ZEL_INT_IMPLS(usize)
ZEL_INT_IMPLS(isize)
ZEL_INT_IMPLS(u128)
ZEL_INT_IMPLS(i128)
#undef ZEL_INT_IMPLS

Str fmt_u8(u8 n, BytesMut buf) { return fmt_unsigned(n, buf); }
Str fmt_u16(u16 n, BytesMut buf) { return fmt_unsigned(n, buf); }
Str fmt_u32(u32 n, BytesMut buf) { return fmt_unsigned(n, buf); }
Str fmt_u64(u64 n, BytesMut buf) { return fmt_unsigned(n, buf); }
Str fmt_u128(u128 n, BytesMut buf) { return fmt_unsigned(n, buf); }

usize fmt_inner_u128(u128 n, NumBuffer<39>* buf) {
    return static_cast<usize>(write_dec128(n, buf->bytes + 39) - buf->bytes);
}

}  // namespace zel::fmt::num
