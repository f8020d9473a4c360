/*
 * Turns number text into a decimal digit array and scales it by powers of two without converting
 * it to binary. parse_decimal_seq builds the value, the two shifts rewrite its digits in place and
 * move the decimal point, and round reads off the integer part. Digits that do not fit the array
 * survive only as the truncated flag, which round uses to break an apparent tie. The shifts drop
 * trailing zeros when they finish, so a tie shows as a single last digit 5.
 */
#include "zel/base/num/imp/dec2flt/decimal_seq.hpp"

#include "zel/base/num/imp/dec2flt/common.hpp"
#include "zel/base/num/imp/dec2flt/table.hpp"

namespace zel::num::imp::dec2flt::decimal_seq {

namespace {

// How many digits multiplying by 2^shift adds: those of 2^shift, one fewer
// when the digits compare below those of 5^shift (the product then stays
// below the next power of ten).
usize number_of_digits_decimal_left_shift(const DecimalSeq& d, usize shift) {
    // Keeps the two table indices at 63 and 64 at most.
    shift &= 63;
    u16 x_a = table::LEFT_SHIFT_DIGITS[shift];
    u16 x_b = table::LEFT_SHIFT_DIGITS[shift + 1];
    // An entry holds the digit count in its upper five bits and, in the lower eleven, the offset
    // of the digits of 5^shift; the next entry's offset marks their end.
    usize num_new_digits = x_a >> 11;
    usize pow5_a = x_a & 0x7ff;
    usize pow5_b = x_b & 0x7ff;
    const u8* pow5 = table::POWERS_OF_FIVE_DIGITS + pow5_a;
    for (usize i = 0; i < pow5_b - pow5_a; ++i) {
        // The number ran out as a prefix of 5^shift, so it compares below. Example: for shift 2
        // the digits are 25; 2 * 4 = 8 gains no digit, while 25 * 4 = 100 gains one.
        if (i >= d.num_digits) return num_new_digits - 1;
        if (d.digits[i] == pow5[i]) continue;
        return d.digits[i] < pow5[i] ? num_new_digits - 1 : num_new_digits;
    }
    return num_new_digits;
}

}  // namespace

u64 DecimalSeq::round() const {
    if (num_digits == 0 || decimal_point < 0) return 0;
    // With at most 18 integer digits, neither n nor the final n + 1 can overflow.
    if (decimal_point > 18) return ~u64{0};
    usize dp = static_cast<usize>(decimal_point);
    u64 n = 0;
    for (usize i = 0; i < dp; ++i) {
        n *= 10;
        // Places past the stored digits count as zeros: digit 7 with decimal_point 3 gives 700.
        if (i < num_digits) n += digits[i];
    }
    bool round_up = false;
    if (dp < num_digits) {
        round_up = digits[dp] >= 5;
        if (digits[dp] == 5 && dp + 1 == num_digits) {
            // Exactly half, unless digits were dropped: to even.
            round_up = truncated || (dp != 0 && (digits[dp - 1] & 1) != 0);
        }
    }
    return round_up ? n + 1 : n;
}

// Works from the last digit to the first, carrying the quotient in n. Example: 5 shifted by 1
// gives n = 10, writes 0, carries 1 and writes 1; the decimal point moves from 1 to 2, and trim
// leaves the single digit 1.
void DecimalSeq::left_shift(usize shift) {
    if (num_digits == 0) return;
    usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
    usize read_index = num_digits;
    // The count of new digits must be exact: the writes have to end at index 0 for the result to
    // start there.
    usize write_index = num_digits + num_new_digits;
    u64 n = 0;
    while (read_index != 0) {
        --read_index;
        --write_index;
        // n stays below 10 * 2^shift, which fits 64 bits for shifts up to 60.
        n += static_cast<u64>(digits[read_index]) << shift;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) digits[write_index] = static_cast<u8>(remainder);
        else if (remainder > 0) truncated = true;
        n = quotient;
    }
    while (n > 0) {
        --write_index;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) digits[write_index] = static_cast<u8>(remainder);
        else if (remainder > 0) truncated = true;
        n = quotient;
    }
    num_digits += num_new_digits;
    if (num_digits > MAX_DIGITS) num_digits = MAX_DIGITS;
    decimal_point += static_cast<i32>(num_new_digits);
    trim();
}

// Long division from the first digit on. Example: 1 shifted by 1 needs an implied zero to make n =
// 10, writes 10 >> 1 = 5, and the decimal point goes from 1 to 0, which is 0.5.
void DecimalSeq::right_shift(usize shift) {
    usize read_index = 0;
    usize write_index = 0;
    u64 n = 0;
    // The leading digits until the quotient is non-zero.
    while ((n >> shift) == 0) {
        if (read_index < num_digits) {
            n = 10 * n + digits[read_index];
            ++read_index;
        } else if (n == 0) {
            return;
        } else {
            // The stored digits are used up; each implied zero still counts in read_index, because
            // the decimal point moves by it.
            while ((n >> shift) == 0) {
                n *= 10;
                ++read_index;
            }
            break;
        }
    }
    decimal_point -= static_cast<i32>(read_index) - 1;
    if (decimal_point < -DECIMAL_POINT_RANGE) {
        // Too small for any float: zero.
        num_digits = 0;
        decimal_point = 0;
        truncated = false;
        return;
    }
    u64 mask = (u64{1} << shift) - 1;
    // Writing stays behind reading, so the digits can be replaced in place. The mask keeps the
    // remainder of the division.
    while (read_index < num_digits) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask) + digits[read_index];
        ++read_index;
        digits[write_index] = new_digit;
        ++write_index;
    }
    // Ends after at most shift rounds, since each factor of ten clears one more low bit of the
    // remainder.
    while (n > 0) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask);
        if (write_index < MAX_DIGITS) {
            digits[write_index] = new_digit;
            ++write_index;
        } else if (new_digit > 0) {
            truncated = true;
        }
    }
    num_digits = write_index;
    trim();
}

// Digits are first taken as an integer, with decimal_point counting the places after the point,
// then rescaled to the 0.d1 d2 form. Example: 0.0012 stores 12 with -4, and adding the two digits
// gives -2.
DecimalSeq parse_decimal_seq(Bytes text) {
    DecimalSeq d;
    const u8* p = text.ptr;
    const u8* end = text.ptr + text.len;
    const u8* start = p;
    while (p != end && *p == '0') ++p;
    while (p != end && is_digit(*p)) d.try_add_digit(static_cast<u8>(*p++ - '0'));
    if (p != end && *p == '.') {
        ++p;
        const u8* first = p;
        // Zeros right after the point only move it while no digit is stored.
        if (d.num_digits == 0)
            while (p != end && *p == '0') ++p;
        // Copies eight digits at once only while they surely fit the array; try_add_digit takes
        // the rest and checks each one.
        while (end - p >= 8 && d.num_digits + 8 < DecimalSeq::MAX_DIGITS) {
            u64 v = read_u64(p);
            if (!is_8digits(v)) break;
            write_u64(d.digits + d.num_digits, v - 0x3030303030303030);
            d.num_digits += 8;
            p += 8;
        }
        while (p != end && is_digit(*p)) d.try_add_digit(static_cast<u8>(*p++ - '0'));
        d.decimal_point = -static_cast<i32>(p - first);
    }
    if (d.num_digits != 0) {
        // Trailing zeros are not stored digits.
        usize n_trailing_zeros = 0;
        // Walks back over the text, since zeros beyond the array were counted but not stored.
        // Example: 1200 has four digits, two of them trailing zeros, and ends as 12 with
        // decimal_point 2 + 2 = 4.
        for (const u8* q = p; q != start;) {
            --q;
            if (*q == '0') ++n_trailing_zeros;
            else if (*q != '.') break;
        }
        d.decimal_point += static_cast<i32>(n_trailing_zeros);
        d.num_digits -= n_trailing_zeros;
        d.decimal_point += static_cast<i32>(d.num_digits);
        if (d.num_digits > DecimalSeq::MAX_DIGITS) {
            d.truncated = true;
            d.num_digits = DecimalSeq::MAX_DIGITS;
        }
    }
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        bool neg = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg = *p == '-';
            ++p;
        }
        i32 exp_num = 0;
        while (p != end && is_digit(*p)) {
            // Further exponent digits are read but ignored once the value reaches 65536, so
            // exp_num stays at 655359 or less.
            if (exp_num < 0x10000) exp_num = 10 * exp_num + (*p - '0');
            ++p;
        }
        d.decimal_point += neg ? -exp_num : exp_num;
    }
    // The digits after the last stored one read as zeros, as far as the
    // array goes: a full array has nothing after it.
    usize fill_end = d.num_digits + DecimalSeq::MAX_DIGITS_WITHOUT_OVERFLOW;
    if (fill_end > DecimalSeq::MAX_DIGITS) fill_end = DecimalSeq::MAX_DIGITS;
    for (usize i = d.num_digits; i < fill_end; ++i) d.digits[i] = 0;
    return d;
}

}  // namespace zel::num::imp::dec2flt::decimal_seq
