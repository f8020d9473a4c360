// Borrowed OS strings: the bytes the operating system takes and gives back
// for names, arguments and the environment. On this platform they are
// arbitrary bytes, usually but not necessarily UTF-8, so the view is a
// byte slice that knows how to show itself as text. The owned form is in
// the allocation layer. No allocation here.
#pragma once

#include <compare>
#include <source_location>

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/base/str/lossy.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::string {
class CowStr;
}

namespace zel::ffi::os_str {

class OsString;
struct Display;

class OsStr {
public:
    constexpr OsStr() = default;
    explicit constexpr OsStr(Bytes b) : inner_(b) {}
    // Text is an OS string as it is.
    OsStr(Str s) : inner_(s.as_bytes()) {}
    template <usize N> OsStr(const char (&lit)[N]) : OsStr(Str(lit)) {}

    // Any bytes are an OS string here, so nothing is unchecked in fact.
    static constexpr OsStr from_encoded_bytes_unchecked(Bytes b) { return OsStr(b); }
    static constexpr OsStr from_bytes(Bytes b) { return OsStr(b); }

    constexpr Bytes as_encoded_bytes() const { return inner_; }
    constexpr Bytes as_bytes() const { return inner_; }
    constexpr usize len() const { return inner_.len; }
    constexpr bool is_empty() const { return inner_.len == 0; }

    // The text, when the bytes are UTF-8.
    Option<Str> to_str() const {
        Result<Str, str::Utf8Error> r = str::from_utf8(inner_);
        if (r.is_ok()) return r.value_unchecked();
        return None;
    }
    // The text with each invalid sequence replaced by U+FFFD; borrowed when
    // the bytes are valid (string/from_utf.hpp).
    string::CowStr to_string_lossy() const;
    OsString to_os_string() const;
    // Copies with the ASCII letters mapped; other bytes as they are.
    OsString to_ascii_lowercase() const;
    OsString to_ascii_uppercase() const;

    bool is_ascii() const {
        for (usize i = 0; i < inner_.len; ++i)
            if (inner_[i] >= 0x80) return false;
        return true;
    }
    bool eq_ignore_ascii_case(OsStr o) const {
        if (inner_.len != o.inner_.len) return false;
        for (usize i = 0; i < inner_.len; ++i)
            if (lower(inner_[i]) != lower(o.inner_[i])) return false;
        return true;
    }

    // The two halves at pos, when pos is a boundary that keeps every
    // valid character whole: 0, the length, next to an ASCII byte, or
    // where the bytes on one side form a complete character. What lies
    // on the other side does not matter, so invalid bytes split anywhere
    // that does not cut a character.
    struct Halves;
    Option<Halves> split_at_checked(usize pos) const;
    // As split_at_checked; a position that is no boundary panics at the
    // caller's location.
    Halves split_at(usize pos, std::source_location at = std::source_location::current()) const;
    bool is_public_boundary(usize pos) const {
        if (pos == 0 || pos == inner_.len) return true;
        if (pos > inner_.len) return false;
        if (inner_[pos - 1] < 0x80 || inner_[pos] < 0x80) return true;
        return is_boundary_slow(inner_, pos);
    }

    // Shows the bytes as text, invalid sequences replaced.
    Display display() const;

    bool operator==(const OsStr& o) const {
        return inner_.len == o.inner_.len &&
               (inner_.len == 0 || __builtin_memcmp(inner_.ptr, o.inner_.ptr, inner_.len) == 0);
    }
    // Byte order, a prefix first.
    std::strong_ordering operator<=>(const OsStr& o) const {
        usize n = inner_.len < o.inner_.len ? inner_.len : o.inner_.len;
        int c = n == 0 ? 0 : __builtin_memcmp(inner_.ptr, o.inner_.ptr, n);
        if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return inner_.len <=> o.inner_.len;
    }

    // The part of the boundary test past the ASCII shortcuts: the up to
    // four bytes at pos begin with a valid character, or the two, three or
    // four bytes before it are one.
    ZEL_API static bool is_boundary_slow(Bytes bytes, usize pos)
        ZEL_LINK("_ZN3zel3ffi6os_str5OsStr16is_boundary_slowE");
    // "byte index POS is not an OsStr boundary"
    [[noreturn]] ZEL_API ZEL_COLD static void split_at_fail(usize pos, const panic::Location* caller)
        ZEL_LINK("_ZN3zel3ffi6os_str5OsStr13split_at_failE");

private:
    static constexpr u8 lower(u8 b) { return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b; }
    Bytes inner_;
};
static_assert(sizeof(OsStr) == 16);

struct OsStr::Halves {
    OsStr first;
    OsStr second;
};

inline Option<OsStr::Halves> OsStr::split_at_checked(usize pos) const {
    if (!is_public_boundary(pos)) return None;
    return Halves{OsStr(inner_.sub(0, pos)), OsStr(inner_.sub(pos, inner_.len))};
}

inline OsStr::Halves OsStr::split_at(usize pos, std::source_location at) const {
    if (!is_public_boundary(pos)) {
        panic::Location loc = panic::Location::from(at);
        split_at_fail(pos, &loc);
    }
    return Halves{OsStr(inner_.sub(0, pos)), OsStr(inner_.sub(pos, inner_.len))};
}

// What display() gives: the OS string shown as text.
struct Display {
    OsStr os_str;
};

inline Display OsStr::display() const { return Display{*this}; }

// The bytes as text: each invalid sequence as U+FFFD; width, precision,
// fill and alignment count characters, a replacement as one.
ZEL_API fmt::Result display_os_str(const OsStr* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi6os_str71_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..os_str..OsStr$GT$3fmtE");
// Quoted: valid parts escaped as the Debug form of text, each byte of an
// invalid part as \x and two upper-case hex digits.
ZEL_API fmt::Result debug_os_str(const OsStr* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi6os_str69_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..os_str..OsStr$GT$3fmtE");
// The adapter: Display and Debug of the OS string it holds.
ZEL_API fmt::Result display_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi6os_str73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..os_str..Display$GT$3fmtE");
ZEL_API fmt::Result debug_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi6os_str71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..os_str..Display$GT$3fmtE");

}  // namespace zel::ffi::os_str

namespace zel::fmt {
template <> struct Display<ffi::os_str::OsStr> {
    static constexpr auto fn = &ffi::os_str::display_os_str;
};
template <> struct Debug<ffi::os_str::OsStr> {
    static constexpr auto fn = &ffi::os_str::debug_os_str;
};
template <> struct Display<ffi::os_str::Display> {
    static constexpr auto fn = &ffi::os_str::display_display;
};
template <> struct Debug<ffi::os_str::Display> {
    static constexpr auto fn = &ffi::os_str::debug_display;
};
}  // namespace zel::fmt
