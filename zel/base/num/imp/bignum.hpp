// Fixed-capacity unsigned big integers for the exact float digit algorithms:
// 20 digits of 64 bits (1280 bits), least significant first. No operation
// allocates; one that would need a 21st digit is a bounds panic, which the
// float algorithms never reach.
#pragma once

#include <compare>

#include "zel/base/core/slice.hpp"
#include "zel/base/panicking.hpp"

namespace zel::num::imp::bignum {

// The number is the sum of base_[i] * 2^(64 i) over the first size_ digits. The arithmetic works
// in place and returns *this for chaining, except div_rem_small, which returns the remainder. Zero
// still has one digit in use, so base_[0] can be read without a check.
class Big64x20 {
public:
    static constexpr usize CAPACITY = 20;

    constexpr Big64x20() = default;

    static constexpr Big64x20 from_u64(u64 v) {
        Big64x20 b;
        b.base_[0] = v;
        b.size_ = 1;
        return b;
    }

    // The digits in use (at least one; leading zero digits may be among them).
    constexpr Slice<const u64> digits() const { return Slice<const u64>(base_, size_); }

    // Looks at the digits rather than at size_, because mul_small(0) leaves size_ as it was.
    constexpr bool is_zero() const {
        for (usize i = 0; i < size_; ++i)
            if (base_[i] != 0) return false;
        return true;
    }

    // The number of bits up to the most significant set one; 0 for zero.
    constexpr usize bit_length() const {
        // Example: 2^64 is the digits {0, 1}; the scan stops at i = 2 and gives 64 + (64 - 63) =
        // 65. Skipping zero digits also keeps zero away from __builtin_clzll, whose result is
        // undefined for it.
        for (usize i = size_; i > 0; --i)
            if (base_[i - 1] != 0) return (i - 1) * 64 + (64 - static_cast<usize>(__builtin_clzll(base_[i - 1])));
        return 0;
    }

    // Runs over the longer of the two lengths; the shorter number supplies zeros there. A carry
    // out of the last digit becomes a new digit 1.
    constexpr Big64x20& add(const Big64x20& o) {
        usize n = size_ > o.size_ ? size_ : o.size_;
        bool carry = false;
        for (usize i = 0; i < n; ++i) {
            u64 a = i < size_ ? base_[i] : 0;
            u64 s;
            bool c1 = __builtin_add_overflow(a, o.base_[i], &s);
            bool c2 = __builtin_add_overflow(s, static_cast<u64>(carry), &s);
            base_[i] = s;
            // At most one of the two additions can wrap: if a + o wraps, the sum is at most 2^64 -
            // 2 and still has room for the carry.
            carry = c1 || c2;
        }
        size_ = n;
        if (carry) push(1);
        return *this;
    }

    constexpr Big64x20& add_small(u64 v) {
        u64 s;
        bool carry = __builtin_add_overflow(base_[0], v, &s);
        base_[0] = s;
        // Runs on only while digits wrap to zero. Example: {2^64 - 1} plus 1 leaves {0} with a
        // carry, and the push makes it {0, 1}.
        for (usize i = 1; carry && i < size_; ++i) {
            base_[i] += 1;
            carry = base_[i] == 0;
        }
        if (carry) push(1);
        return *this;
    }

    // self - o; o must not exceed self.
    constexpr Big64x20& sub(const Big64x20& o) {
        // The loop below covers only size_ digits, so a non-zero digit of o above them would go
        // unnoticed; it means o is larger. Leading zero digits in o do no harm.
        if (ZEL_UNLIKELY(o.size_ > size_ && !o.high_zero(size_)))
            panicking::panic("assertion failed: noborrow", ZEL_HERE());
        bool borrow = false;
        for (usize i = 0; i < size_; ++i) {
            u64 d;
            bool b1 = __builtin_sub_overflow(base_[i], o.base_[i], &d);
            bool b2 = __builtin_sub_overflow(d, static_cast<u64>(borrow), &d);
            base_[i] = d;
            borrow = b1 || b2;
        }
        if (ZEL_UNLIKELY(borrow)) panicking::panic("assertion failed: noborrow", ZEL_HERE());
        // Subtraction can clear the top digits, so the length is shortened again.
        trim();
        return *this;
    }

    constexpr Big64x20& mul_small(u64 v) {
        u64 carry = 0;
        for (usize i = 0; i < size_; ++i) {
            // Cannot overflow 128 bits: (2^64 - 1)^2 + (2^64 - 1) is below 2^128. The high half is
            // the carry into the next digit.
            u128 p = static_cast<u128>(base_[i]) * v + carry;
            base_[i] = static_cast<u64>(p);
            carry = static_cast<u64>(p >> 64);
        }
        if (carry != 0) push(carry);
        return *this;
    }

    // Multiplies by 2^bits: first moves whole digits, then shifts by the remaining 0 to 63 bits.
    // Example: 3 with bits = 65 moves to {0, 3}, then shifts to {0, 6}.
    constexpr Big64x20& mul_pow2(usize bits) {
        usize words = bits / 64, rest = bits % 64;
        // Zero stays as it is; moving it would only add zero digits and could run into the
        // capacity.
        if (is_zero()) return *this;
        if (words > 0) {
            if (ZEL_UNLIKELY(size_ + words > CAPACITY))
                panicking::panic_bounds_check(size_ + words - 1, CAPACITY, ZEL_HERE());
            // Goes from the top down, since source and target overlap and a digit must be read
            // before it is overwritten.
            for (usize i = size_; i > 0; --i) base_[i - 1 + words] = base_[i - 1];
            for (usize i = 0; i < words; ++i) base_[i] = 0;
            size_ += words;
        }
        // With rest == 0 the shifts by 64 - rest below would be by the full width, which is
        // undefined.
        if (rest > 0) {
            // The bits that leave the top digit are saved before the loop changes it; they become
            // a new digit if not zero.
            u64 top = base_[size_ - 1] >> (64 - rest);
            for (usize i = size_ - 1; i > words; --i) base_[i] = (base_[i] << rest) | (base_[i - 1] >> (64 - rest));
            base_[words] <<= rest;
            if (top != 0) push(top);
        }
        return *this;
    }

    // Multiplies by 5^e in steps of 5^27, the largest power of five in one digit.
    constexpr Big64x20& mul_pow5(usize e) {
        constexpr u64 POW5_27 = 7450580596923828125ull;
        // Example: e = 60 takes two steps of 27, leaving e = 6 and a last factor of 15625.
        for (; e >= 27; e -= 27) mul_small(POW5_27);
        u64 rest = 1;
        for (usize i = 0; i < e; ++i) rest *= 5;
        return mul_small(rest);
    }

    // Multiplies by the number of the given digits (least significant first).
    constexpr Big64x20& mul_digits(Slice<const u64> other) {
        // The product is built apart from base_, because one of the factors is base_ itself and is
        // read until the end.
        u64 ret[CAPACITY] = {};
        usize len = 0;
        // The shorter factor drives the outer loop.
        Slice<const u64> a = digits(), b = other;
        if (a.len > b.len) {
            Slice<const u64> t = a;
            a = b;
            b = t;
        }
        for (usize i = 0; i < a.len; ++i) {
            if (a[i] == 0) continue;
            u64 carry = 0;
            usize j = 0;
            for (; j < b.len; ++j) {
                if (ZEL_UNLIKELY(i + j >= CAPACITY)) {
                    // Beyond the capacity only a zero contribution is accepted, so leading zero
                    // digits in a factor do not cause a panic.
                    if (b[j] == 0 && carry == 0) continue;
                    panicking::panic_bounds_check(i + j, CAPACITY, ZEL_HERE());
                }
                // Fits exactly: the largest value, (2^64 - 1)^2 + 2 * (2^64 - 1), is 2^128 - 1.
                u128 p = static_cast<u128>(a[i]) * b[j] + ret[i + j] + carry;
                ret[i + j] = static_cast<u64>(p);
                carry = static_cast<u64>(p >> 64);
            }
            usize top = i + b.len;
            if (carry != 0) {
                if (ZEL_UNLIKELY(top >= CAPACITY)) panicking::panic_bounds_check(top, CAPACITY, ZEL_HERE());
                ret[top] = carry;
                ++top;
            }
            if (top > len) len = top;
        }
        for (usize i = 0; i < CAPACITY; ++i) base_[i] = ret[i];
        // len can be 0 when a factor is zero or empty, and above CAPACITY when a factor has
        // leading zero digits; both are brought back into 1 to 20.
        size_ = len < 1 ? 1 : len > CAPACITY ? CAPACITY : len;
        trim();
        return *this;
    }

    // Divides by a non-zero digit; gives the remainder.
    constexpr u64 div_rem_small(u64 d) {
        if (ZEL_UNLIKELY(d == 0)) panicking::panic("attempt to divide by zero", ZEL_HERE());
        u64 rem = 0;
        // Long division from the top digit down. rem is below d before each step, so every
        // quotient fits one digit.
        for (usize i = size_; i > 0; --i) {
            u128 cur = (static_cast<u128>(rem) << 64) | base_[i - 1];
            base_[i - 1] = static_cast<u64>(cur / d);
            rem = static_cast<u64>(cur % d);
        }
        trim();
        return rem;
    }

    // Compares from the top digit down over the longer length, so numbers that differ only in
    // leading zero digits are equal.
    constexpr std::strong_ordering operator<=>(const Big64x20& o) const {
        usize n = size_ > o.size_ ? size_ : o.size_;
        for (usize i = n; i > 0; --i) {
            u64 a = base_[i - 1], b = o.base_[i - 1];
            if (a != b) return a < b ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return std::strong_ordering::equal;
    }
    constexpr bool operator==(const Big64x20& o) const { return (*this <=> o) == 0; }

private:
    // Digits at or above size_ are always zero, so operations may read them.
    u64 base_[CAPACITY] = {};
    // Starts at 1, which makes a default object a valid zero.
    usize size_ = 1;

    // Appends a new top digit. The operations above rely on this check for a result that needs a
    // 21st digit.
    constexpr void push(u64 v) {
        if (ZEL_UNLIKELY(size_ >= CAPACITY)) panicking::panic_bounds_check(size_, CAPACITY, ZEL_HERE());
        base_[size_++] = v;
    }
    // Stops at one digit, so zero keeps base_[0] in use.
    constexpr void trim() {
        while (size_ > 1 && base_[size_ - 1] == 0) --size_;
    }
    constexpr bool high_zero(usize from) const {
        for (usize i = from; i < CAPACITY; ++i)
            if (base_[i] != 0) return false;
        return true;
    }
};

}  // namespace zel::num::imp::bignum
