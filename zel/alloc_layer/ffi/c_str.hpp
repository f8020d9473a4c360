// Owned C strings: a boxed byte array whose last byte is its only NUL, the
// allocation exactly as long as the bytes (alignment 1), and the errors of
// making one, which give the bytes back. I/O code turns the NUL error into
// its constant error.
#pragma once

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/ffi/c_str.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/io/error.hpp"
#include "zel/base/slice/memchr.hpp"

namespace zel::ffi::c_str {

// The position of the first NUL and the bytes, given back to the caller.
struct NulError {
    usize pos;
    vec::Vec<u8> bytes;

    usize nul_position() const { return pos; }
    vec::Vec<u8> into_vec() { return std::move(bytes); }
};

// Why a vector is not a C string, and the vector.
struct FromVecWithNulError {
    FromBytesWithNulError::Kind kind;
    usize position;  // of the interior NUL
    vec::Vec<u8> bytes;

    Bytes as_bytes() const { return bytes.as_slice(); }
    vec::Vec<u8> into_bytes() { return std::move(bytes); }
};

// A C string as exported signatures carry it (trivially copyable): the
// pointer and the length with the NUL, owning the allocation. CString
// converts from and into it.
struct [[nodiscard]] RawCString {
    u8* ptr;
    usize len;
};

struct IntoStringError;

class CString {
public:
    CString(RawCString r) : ptr_(r.ptr), len_(r.len) {}
    operator RawCString() && {
        RawCString r{ptr_, len_};
        forget();
        return r;
    }
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    CString(CString&& o) : ptr_(o.ptr_), len_(o.len_) { o.forget(); }
    CString& operator=(CString&& o) {
        if (this != &o) {
            drop();
            ptr_ = o.ptr_;
            len_ = o.len_;
            o.forget();
        }
        return *this;
    }
    ~CString() { drop(); }

    // The empty string: one byte holding 0.
    static CString default_() {
        vec::Vec<u8> v;
        return from_vec_unchecked(std::move(v));
    }

    // A copy of the bytes and a NUL, unless the bytes hold a NUL: then the
    // error holds its position and the copy (capacity len + 1).
    static Result<CString, NulError> new_(Bytes bytes) {
        using R = Result<CString, NulError>;
        // len + 1 must fit a signed word.
        if (ZEL_UNLIKELY(bytes.len >= (usize{1} << 63) - 1)) raw_vec::capacity_overflow();
        vec::Vec<u8> v = vec::Vec<u8>::with_capacity(bytes.len + 1);
        v.extend_from_slice(bytes);
        Option<usize> nul = slice::memchr::memchr(0, bytes);
        if (nul.is_some()) return R::err(NulError{nul.value_unchecked(), std::move(v)});
        return R::ok(from_vec_unchecked(std::move(v)));
    }
    static Result<CString, NulError> new_(Str s) { return new_(s.as_bytes()); }
    static Result<CString, NulError> new_(BytesMut b) { return new_(Bytes(b.ptr, b.len)); }
    // The vector itself, searched in place.
    static Result<CString, NulError> new_(vec::Vec<u8>&& v) {
        using R = Result<CString, NulError>;
        Option<usize> nul = slice::memchr::memchr(0, v.as_slice());
        if (nul.is_some()) return R::err(NulError{nul.value_unchecked(), std::move(v)});
        return R::ok(from_vec_unchecked(std::move(v)));
    }

    // The vector's bytes, which hold no NUL, and a NUL: grown by exactly one
    // byte when full, then shrunk to exactly len + 1 bytes. Takes the
    // vector (left empty).
    ZEL_API static RawCString _from_vec_unchecked(vec::Vec<u8>* v)
        ZEL_LINK("_ZN3zel3ffi5c_str7CString19_from_vec_uncheckedE");
    static CString from_vec_unchecked(vec::Vec<u8> v) { return _from_vec_unchecked(&v); }

    // The vector if it ends in its only NUL, shrunk to its length.
    static Result<CString, FromVecWithNulError> from_vec_with_nul(vec::Vec<u8> v) {
        using R = Result<CString, FromVecWithNulError>;
        Option<usize> nul = slice::memchr::memchr(0, v.as_slice());
        if (nul.is_none())
            return R::err(FromVecWithNulError{FromBytesWithNulError::Kind::NotNulTerminated, 0, std::move(v)});
        if (nul.value_unchecked() + 1 != v.len())
            return R::err(
                FromVecWithNulError{FromBytesWithNulError::Kind::InteriorNul, nul.value_unchecked(), std::move(v)});
        return R::ok(from_vec_with_nul_unchecked(std::move(v)));
    }
    // The caller promises the vector ends in its only NUL.
    static CString from_vec_with_nul_unchecked(vec::Vec<u8> v) {
        v.shrink_to_fit();
        auto parts = v.into_raw_parts();
        return CString(RawCString{parts.ptr, parts.len});
    }

    // Takes back a pointer that into_raw gave out; the length is measured
    // with strlen.
    static CString from_raw(char* p) { return CString(RawCString{reinterpret_cast<u8*>(p), __builtin_strlen(p) + 1}); }
    // Gives the string up as a pointer to its NUL-terminated bytes.
    char* into_raw() {
        char* p = reinterpret_cast<char*>(ptr_);
        forget();
        return p;
    }

    // The bytes without the NUL: length len - 1, capacity len.
    vec::Vec<u8> into_bytes() {
        vec::Vec<u8> v = vec::Vec<u8>::from_raw_parts(ptr_, len_ - 1, len_);
        forget();
        return v;
    }
    vec::Vec<u8> into_bytes_with_nul() {
        vec::Vec<u8> v = vec::Vec<u8>::from_raw_parts(ptr_, len_, len_);
        forget();
        return v;
    }
    // The text, when the bytes are UTF-8; otherwise the string comes back
    // in the error.
    inline Result<string::String, IntoStringError> into_string();

    Bytes as_bytes() const { return Bytes(ptr_, len_ - 1); }
    Bytes as_bytes_with_nul() const { return Bytes(ptr_, len_); }
    CStr as_c_str() const { return CStr{ptr_, len_}; }
    const char* as_ptr() const { return reinterpret_cast<const char*>(ptr_); }
    usize count_bytes() const { return len_ - 1; }
    bool is_empty() const { return len_ == 1; }
    Result<Str, str::Utf8Error> to_str() const { return as_c_str().to_str(); }
    string::CowStr to_string_lossy() const { return as_c_str().to_string_lossy(); }
    Display display() const { return as_c_str().display(); }
    CString clone() const { return as_c_str().to_owned(); }

    bool operator==(const CString& o) const { return as_c_str() == o.as_c_str(); }
    std::strong_ordering operator<=>(const CString& o) const { return as_c_str() <=> o.as_c_str(); }

private:
    void forget() {
        ptr_ = nullptr;
        len_ = 0;
    }
    void drop() {
        if (ptr_ == nullptr) return;
        // A stale pointer into a freed string then reads as empty text.
        ptr_[0] = 0;
        __ovelc::__ovel_dealloc(ptr_, len_, 1);
        forget();
    }

    u8* ptr_;
    usize len_;
};
static_assert(sizeof(CString) == 16);

// The bytes are not UTF-8: why, and the string given back intact.
struct IntoStringError {
    CString inner;
    str::Utf8Error error;

    CString into_cstring() { return std::move(inner); }
    str::Utf8Error utf8_error() const { return error; }
};

inline Result<string::String, IntoStringError> CString::into_string() {
    using R = Result<string::String, IntoStringError>;
    Result<string::String, string::FromUtf8Error> r = string::String::from_utf8(into_bytes());
    if (r.is_ok()) return R::ok(std::move(r.value_unchecked()));
    string::FromUtf8Error e = std::move(r.error_unchecked());
    return R::err(IntoStringError{from_vec_unchecked(e.into_bytes()), e.utf8_error()});
}

// "nul byte found in provided data at position: {position}".
ZEL_API fmt::Result display_nul_error(const NulError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..NulError$GT$3fmtE");
// NulError(POSITION, [BYTES...]).
ZEL_API fmt::Result debug_nul_error(const NulError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..NulError$GT$3fmtE");
// "data provided contains an interior nul byte at pos {position}" or "data
// provided is not nul terminated".
ZEL_API fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str84_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..FromVecWithNulError$GT$3fmtE");
// FromVecWithNulError { error_kind: InteriorNul(N) | NotNulTerminated, bytes: [...] }.
ZEL_API fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str82_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..FromVecWithNulError$GT$3fmtE");
// "C string contained non-utf8 bytes", padded as text.
ZEL_API fmt::Result display_into_string_error(const IntoStringError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3ffi5c_str80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ffi..c_str..IntoStringError$GT$3fmtE");
// IntoStringError { inner: "...", error: Utf8Error { valid_up_to: N, error_len: ... } }.
ZEL_API fmt::Result debug_into_string_error(const IntoStringError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str78_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..IntoStringError$GT$3fmtE");
// As the CStr.
ZEL_API fmt::Result debug_c_string(const CString* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi5c_str70_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_str..CString$GT$3fmtE");

// The owned halves of CStr.
inline string::CowStr CStr::to_string_lossy() const { return string::String::from_utf8_lossy(to_bytes()); }
inline CString CStr::to_owned() const {
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(len);
    v.extend_from_slice(to_bytes_with_nul());
    return CString::from_vec_with_nul_unchecked(std::move(v));
}
inline CString CStr::into_c_string() const { return to_owned(); }
inline void CStr::clone_into(CString& target) const {
    vec::Vec<u8> v = target.into_bytes_with_nul();
    v.clear();
    v.extend_from_slice(to_bytes_with_nul());
    target = CString::from_vec_with_nul_unchecked(std::move(v));
}

}  // namespace zel::ffi::c_str

namespace zel::fmt {
template <> struct Display<::zel::ffi::c_str::NulError> {
    static constexpr auto fn = &::zel::ffi::c_str::display_nul_error;
};
template <> struct Debug<::zel::ffi::c_str::NulError> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_nul_error;
};
template <> struct Display<::zel::ffi::c_str::FromVecWithNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::display_from_vec_with_nul_error;
};
template <> struct Debug<::zel::ffi::c_str::FromVecWithNulError> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_from_vec_with_nul_error;
};
template <> struct Display<::zel::ffi::c_str::IntoStringError> {
    static constexpr auto fn = &::zel::ffi::c_str::display_into_string_error;
};
template <> struct Debug<::zel::ffi::c_str::IntoStringError> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_into_string_error;
};
template <> struct Debug<::zel::ffi::c_str::CString> {
    static constexpr auto fn = &::zel::ffi::c_str::debug_c_string;
};
}  // namespace zel::fmt

namespace zel::io::error {
// The error value of an interior NUL: the bytes are freed and the constant
// error "data provided contains a nul byte" is returned.
inline Error from_nul_error(ffi::c_str::NulError&& e) {
    vec::Vec<u8> dropped = e.into_vec();
    (void)dropped;
    return Error::from_simple_message(&consts::DATA_NUL);
}
}  // namespace zel::io::error
