// The case-mapping iterators of a character: the one to three code points
// of its lower or upper case, from either end.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/types.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace zel::char_ {

// What remains of a mapping result: positions front_ .. back_ (exclusive).
class CaseMappingIter {
public:
    explicit CaseMappingIter(unicode::unicode_data::conversions::CaseMapping m)
        : chars_{m.chars[0], m.chars[1], m.chars[2]},
          front_(0),
          back_(m.chars[1] == 0   ? 1
                : m.chars[2] == 0 ? 2
                                  : 3) {}

    Option<char32_t> next() {
        if (front_ == back_) return None;
        return chars_[front_++];
    }
    Option<char32_t> next_back() {
        if (front_ == back_) return None;
        return chars_[--back_];
    }
    usize len() const { return back_ - front_; }
    // Consumes the iterator.
    usize count() {
        usize n = len();
        front_ = back_;
        return n;
    }
    Option<char32_t> last() {
        if (front_ == back_) return None;
        char32_t c = chars_[back_ - 1];
        front_ = back_;
        return c;
    }
    // Steps n forward; answers how many of the n steps could not be taken.
    usize advance_by(usize n) {
        usize step = n < len() ? n : len();
        front_ += static_cast<u8>(step);
        return n - step;
    }
    usize advance_back_by(usize n) {
        usize step = n < len() ? n : len();
        back_ -= static_cast<u8>(step);
        return n - step;
    }

private:
    char32_t chars_[3];
    u8 front_;
    u8 back_;
};

// The lower case of c, one to three code points.
class ToLowercase : public CaseMappingIter {
public:
    explicit ToLowercase(char32_t c) : CaseMappingIter(unicode::unicode_data::conversions::to_lower(c)) {}
};

// The upper case of c, one to three code points.
class ToUppercase : public CaseMappingIter {
public:
    explicit ToUppercase(char32_t c) : CaseMappingIter(unicode::unicode_data::conversions::to_upper(c)) {}
};

}  // namespace zel::char_
