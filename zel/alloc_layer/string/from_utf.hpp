// Owned strings from UTF-8 and UTF-16 input: the checked conversions and
// their errors, and the lossy ones that replace what is not text by U+FFFD.
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/str/lossy.hpp"
#include "zel/base/str/utf16.hpp"

namespace zel::string {

// Text that is either borrowed or owned: what from_utf8_lossy gives, so
// valid input costs no allocation. Laid out as the owned string (capacity,
// pointer, length); a capacity word of 2^63, which no allocation reaches,
// marks the borrowed form, whose pointer and length follow.
class CowStr {
public:
    static CowStr borrowed(Str s) {
        CowStr c;
        c.set_borrowed(s);
        return c;
    }
    static CowStr owned(String s) {
        CowStr c;
        new (c.raw_) String(std::move(s));
        return c;
    }
    CowStr(const CowStr&) = delete;
    CowStr& operator=(const CowStr&) = delete;
    // Moving leaves the borrowed empty text behind.
    CowStr(CowStr&& o) {
        __builtin_memcpy(raw_, o.raw_, sizeof(raw_));
        o.set_borrowed(Str());
    }
    CowStr& operator=(CowStr&& o) {
        if (this != &o) {
            drop();
            __builtin_memcpy(raw_, o.raw_, sizeof(raw_));
            o.set_borrowed(Str());
        }
        return *this;
    }
    ~CowStr() { drop(); }

    bool is_borrowed() const { return word(0) == BORROWED; }
    bool is_owned() const { return !is_borrowed(); }
    Str as_str() const {
        if (is_owned()) return string().as_str();
        return Str(reinterpret_cast<const char*>(word(1)), word(2));
    }
    // The text as an owned string; a borrowed text is copied.
    String into_owned() {
        if (is_borrowed()) return String::from(as_str());
        String s = std::move(string());
        drop();
        return s;
    }

private:
    static constexpr usize BORROWED = usize{1} << 63;
    CowStr() = default;
    usize word(usize i) const {
        usize w;
        __builtin_memcpy(&w, raw_ + 8 * i, 8);
        return w;
    }
    void set_borrowed(Str s) {
        usize w[3] = {BORROWED, reinterpret_cast<usize>(s.chars), s.len};
        __builtin_memcpy(raw_, w, sizeof(w));
    }
    String& string() { return *std::launder(reinterpret_cast<String*>(raw_)); }
    const String& string() const { return *std::launder(reinterpret_cast<const String*>(raw_)); }
    void drop() {
        if (is_owned()) string().~String();
        set_borrowed(Str());
    }

    alignas(String) unsigned char raw_[sizeof(String)];
};
static_assert(sizeof(CowStr) == 24 && sizeof(String) == 24);

// The bytes String::from_utf8 was given, kept so that the caller can have
// them back, and why they are not UTF-8.
struct FromUtf8Error {
    vec::Vec<u8> bytes;
    str::Utf8Error error;

    Bytes as_bytes() const { return bytes.as_slice(); }
    vec::Vec<u8> into_bytes() { return std::move(bytes); }
    str::Utf8Error utf8_error() const { return error; }
    // The kept bytes, converted with U+FFFD for each invalid sequence.
    String into_utf8_lossy();
};

// Why UTF-16 input was refused.
struct FromUtf16Error {
    enum class Kind : u8 { LoneSurrogate, OddBytes };
    Kind kind;

    bool operator==(const FromUtf16Error&) const = default;
};

// The Display of the kept bytes' Utf8Error.
ZEL_API fmt::Result display_from_utf8_error(const FromUtf8Error* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel6string74_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..string..FromUtf8Error$GT$3fmtE");
// "invalid utf-16: lone surrogate found" or "invalid utf-16: odd number of
// bytes", as text under the formatter's width and fill.
ZEL_API fmt::Result display_from_utf16_error(const FromUtf16Error* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel6string75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..string..FromUtf16Error$GT$3fmtE");

inline String String::from_utf8_unchecked(vec::Vec<u8> bytes) {
    auto parts = bytes.into_raw_parts();
    String s;
    s.buf_.inner.cap = parts.cap;
    s.buf_.inner.ptr = parts.ptr;
    s.len_ = parts.len;
    return s;
}

inline vec::Vec<u8> String::into_bytes() {
    vec::Vec<u8> v = vec::Vec<u8>::from_raw_parts(buf_.ptr(), len_, buf_.inner.cap);
    buf_ = raw_vec::RawVec<u8>{};
    len_ = 0;
    return v;
}

// The vector itself becomes the string when it holds UTF-8; no copy.
inline Result<String, FromUtf8Error> String::from_utf8(vec::Vec<u8> bytes) {
    using R = Result<String, FromUtf8Error>;
    Result<Str, str::Utf8Error> r = str::from_utf8(bytes.as_slice());
    if (r.is_err()) return R::err(FromUtf8Error{std::move(bytes), r.error()});
    return R::ok(from_utf8_unchecked(std::move(bytes)));
}

// The vector itself when valid; otherwise the lossy copy, and the vector is
// freed.
inline String String::from_utf8_lossy_owned(vec::Vec<u8> v) {
    CowStr c = from_utf8_lossy(v.as_slice());
    if (c.is_borrowed()) return from_utf8_unchecked(std::move(v));
    return c.into_owned();
}

inline String FromUtf8Error::into_utf8_lossy() { return String::from_utf8_lossy_owned(std::move(bytes)); }

}  // namespace zel::string

namespace zel::fmt {
template <> struct Display<string::FromUtf8Error> {
    static constexpr auto fn = &string::display_from_utf8_error;
};
template <> struct Display<string::FromUtf16Error> {
    static constexpr auto fn = &string::display_from_utf16_error;
};
}  // namespace zel::fmt
