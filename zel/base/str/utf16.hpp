// Decoding UTF-16 units into characters: surrogate pairs joined, unpaired
// surrogates reported. Base-layer code; the owned-string conversions build
// on it.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::char_::decode {

// A surrogate unit that is not part of a pair.
struct DecodeUtf16Error {
    u16 code;

    constexpr u16 unpaired_surrogate() const { return code; }
    constexpr bool operator==(const DecodeUtf16Error&) const = default;
};

constexpr bool is_surrogate(u16 u) { return (u & 0xF800) == 0xD800; }
constexpr bool is_high_surrogate(u16 u) { return (u & 0xFC00) == 0xD800; }
constexpr bool is_low_surrogate(u16 u) { return (u & 0xFC00) == 0xDC00; }

constexpr char32_t join_surrogates(u16 high, u16 low) {
    return static_cast<char32_t>(0x10000 + ((static_cast<u32>(high) - 0xD800) << 10) +
                                 (static_cast<u32>(low) - 0xDC00));
}

// The characters of a sequence of 16-bit units, read through Units:
// `usize size() const` and `u16 operator[](usize) const`.
template <typename Units> class DecodeUtf16 {
public:
    using Item = Result<char32_t, DecodeUtf16Error>;

    constexpr explicit DecodeUtf16(Units units) : units_(units) {}

    // The next character or unpaired surrogate; none at the end. After an
    // unpaired high surrogate, decoding resumes at the unit that follows it.
    constexpr Option<Item> next() {
        if (pos_ >= units_.size()) return None;
        u16 u = units_[pos_++];
        if (!is_surrogate(u)) return Item::ok(static_cast<char32_t>(u));
        if (is_high_surrogate(u) && pos_ < units_.size() && is_low_surrogate(units_[pos_]))
            return Item::ok(join_surrogates(u, units_[pos_++]));
        return Item::err(DecodeUtf16Error{u});
    }

    // Units not decoded yet.
    constexpr usize remaining() const { return units_.size() - pos_; }

private:
    Units units_;
    usize pos_ = 0;
};

// Units of a slice of 16-bit values in native order.
struct NativeUnits {
    Slice<const u16> v;
    constexpr usize size() const { return v.len; }
    constexpr u16 operator[](usize i) const { return v.ptr[i]; }
};

// Units of the whole byte pairs of a byte slice, little- or big-endian; an
// odd last byte is not a unit.
template <bool Little> struct ByteUnits {
    Bytes v;
    constexpr usize size() const { return v.len / 2; }
    constexpr u16 operator[](usize i) const {
        u8 a = v.ptr[2 * i], b = v.ptr[2 * i + 1];
        return Little ? static_cast<u16>(a | (b << 8)) : static_cast<u16>((a << 8) | b);
    }
};

constexpr DecodeUtf16<NativeUnits> decode_utf16(Slice<const u16> v) { return DecodeUtf16<NativeUnits>(NativeUnits{v}); }

}  // namespace zel::char_::decode
