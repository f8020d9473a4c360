// Borrowed C strings: a byte slice whose last byte is its only NUL. The
// length kept includes the NUL; the lengths shown to users do not. The
// owned form, CString, and the errors that own bytes are in the allocation
// layer's ffi/c_str.hpp.
#pragma once

#include <compare>

#include "zel/base/bstr.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/slice/memchr.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::string {
class CowStr;
}

namespace zel::ffi::c_str {

class CString;

// Why bytes are not a C string: a NUL before the last byte, or no NUL.
struct FromBytesWithNulError {
    enum class Kind : u8 { InteriorNul, NotNulTerminated };
    Kind kind;
    usize position;  // of the interior NUL

    static FromBytesWithNulError interior_nul(usize pos) { return {Kind::InteriorNul, pos}; }
    static FromBytesWithNulError not_nul_terminated() { return {Kind::NotNulTerminated, 0}; }
    bool operator==(const FromBytesWithNulError&) const = default;
};

// The bytes hold no NUL at all.
struct FromBytesUntilNulError {
    bool operator==(const FromBytesUntilNulError&) const = default;
};

struct Display;

struct CStr {
    const u8* ptr;
    usize len;  // the NUL included

    // The whole of `bytes`, which must end in their only NUL.
    ZEL_API static Result<CStr, FromBytesWithNulError> from_bytes_with_nul(Bytes bytes)
        ZEL_LINK("_ZN3zel3ffi5c_str4CStr19from_bytes_with_nulE");
    // The bytes up to and including the first NUL.
    ZEL_API static Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(Bytes bytes)
        ZEL_LINK("_ZN3zel3ffi5c_str4CStr20from_bytes_until_nulE");
    // The caller promises the invariant.
    static CStr from_bytes_with_nul_unchecked(Bytes bytes) { return CStr{bytes.ptr, bytes.len}; }
    // The string that `p` points to, measured with strlen.
    static CStr from_ptr(const char* p) { return CStr{reinterpret_cast<const u8*>(p), __builtin_strlen(p) + 1}; }

    const char* as_ptr() const { return reinterpret_cast<const char*>(ptr); }
    Bytes to_bytes() const { return Bytes(ptr, len - 1); }
    Bytes to_bytes_with_nul() const { return Bytes(ptr, len); }
    usize count_bytes() const { return len - 1; }
    bool is_empty() const { return len == 1; }

    // The bytes without the NUL, if they are UTF-8.
    Result<Str, str::Utf8Error> to_str() const { return str::from_utf8(to_bytes()); }
    // The bytes without the NUL, borrowed when they are UTF-8, else a copy
    // with U+FFFD for each invalid sequence (allocation layer).
    inline string::CowStr to_string_lossy() const;
    // An owned copy of exactly len bytes (allocation layer).
    inline CString to_owned() const;
    inline CString into_c_string() const;
    // The target's allocation is reused for the copy (allocation layer).
    inline void clone_into(CString& target) const;

    // The text of the bytes (Display adapter).
    inline Display display() const;

    // Compared by the bytes without the NUL.
    bool operator==(const CStr& o) const {
        return len == o.len && (len <= 1 || __builtin_memcmp(ptr, o.ptr, len - 1) == 0);
    }
    std::strong_ordering operator<=>(const CStr& o) const {
        usize n = len < o.len ? len : o.len;
        int c = n > 1 ? __builtin_memcmp(ptr, o.ptr, n - 1) : 0;
        if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return len <=> o.len;
    }
};
static_assert(sizeof(CStr) == 16);

// What CStr::display returns: the bytes without the NUL as ByteStr renders
// them.
struct Display {
    CStr cstr;
};

inline Display CStr::display() const { return Display{*this}; }

// The ByteStr Debug form of the bytes without the NUL.
ZEL_API fmt::Result debug_c_str(const CStr* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..CStr$GT$3fmtE");
ZEL_API fmt::Result display_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str72_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..Display$GT$3fmtE");
ZEL_API fmt::Result debug_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str70_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..Display$GT$3fmtE");
// "data provided contains an interior nul byte at byte position {position}"
// or "data provided is not nul terminated".
ZEL_API fmt::Result display_from_bytes_with_nul_error(const FromBytesWithNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str86_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..FromBytesWithNulError$GT$3fmtE");
// InteriorNul { position: N } or NotNulTerminated.
ZEL_API fmt::Result debug_from_bytes_with_nul_error(const FromBytesWithNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str84_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..FromBytesWithNulError$GT$3fmtE");
// "data provided does not contain a nul".
ZEL_API fmt::Result display_from_bytes_until_nul_error(const FromBytesUntilNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str87_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..FromBytesUntilNulError$GT$3fmtE");
// FromBytesUntilNulError(()).
ZEL_API fmt::Result debug_from_bytes_until_nul_error(const FromBytesUntilNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str85_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..FromBytesUntilNulError$GT$3fmtE");

}  // namespace zel::ffi::c_str

namespace zel::fmt {
template <> struct Debug<::zel::ffi::c_str::CStr> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_c_str;
};
template <> struct Display<::zel::ffi::c_str::Display> {
    static constexpr auto fn = &::zel::ffi::c_str::display_display;
};
template <> struct Debug<::zel::ffi::c_str::Display> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_display;
};
template <> struct Display<::zel::ffi::c_str::FromBytesWithNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::display_from_bytes_with_nul_error;
};
template <> struct Debug<::zel::ffi::c_str::FromBytesWithNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_from_bytes_with_nul_error;
};
template <> struct Display<::zel::ffi::c_str::FromBytesUntilNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::display_from_bytes_until_nul_error;
};
template <> struct Debug<::zel::ffi::c_str::FromBytesUntilNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_from_bytes_until_nul_error;
};
}  // namespace zel::fmt
