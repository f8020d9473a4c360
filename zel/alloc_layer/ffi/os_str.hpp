// Owned OS strings: a growable byte vector, the form in which names,
// arguments and environment entries come back from the operating system.
// Generic code, compiled into its users.
#pragma once

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/char/encode.hpp"
#include "zel/base/ffi/os_str.hpp"

namespace zel::ffi::os_str {

// Holds one growable byte vector and lends it out as an OsStr, leaving comparison, display and
// text conversion to that borrowed form. Construction either copies borrowed bytes or moves a
// vector in, and the into methods move the storage out again. Bytes are stored without a check;
// UTF-8 is tested when text is asked for, as in to_str and into_string. Formatted text enters
// through as_write, whose table of functions in write_impl ends in push.
class OsString {
public:
    OsString() = default;
    // Declaring the moves deletes the copy operations, so a duplicate has to be asked for through
    // from or to_os_string.
    OsString(OsString&&) = default;
    OsString& operator=(OsString&&) = default;

    static OsString new_() { return OsString(); }
    static OsString with_capacity(usize cap) { return from_vec(vec::Vec<u8>::with_capacity(cap)); }
    static OsString from(OsStr s) {
        OsString o;
        o.inner_.extend_from_slice(s.as_encoded_bytes());
        return o;
    }
    static OsString from(Str s) { return from(OsStr(s)); }
    // Takes over the string's storage.
    static OsString from(string::String s) { return from_vec(s.into_bytes()); }
    // Takes over the bytes.
    static OsString from_vec(vec::Vec<u8> v) {
        OsString o;
        o.inner_ = std::move(v);
        return o;
    }
    static OsString from_encoded_bytes_unchecked(vec::Vec<u8> v) { return from_vec(std::move(v)); }

    // The view points into the vector's storage, so it must not be used after a call that may
    // reallocate, such as push or reserve.
    OsStr as_os_str() const { return OsStr(inner_.as_slice()); }
    operator OsStr() const { return as_os_str(); }
    Bytes as_encoded_bytes() const { return inner_.as_slice(); }
    Bytes as_bytes() const { return inner_.as_slice(); }
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    usize capacity() const { return inner_.capacity(); }
    Option<Str> to_str() const { return as_os_str().to_str(); }
    string::CowStr to_string_lossy() const { return as_os_str().to_string_lossy(); }
    ffi::os_str::Display display() const { return as_os_str().display(); }

    // The bytes, taking over the storage.
    vec::Vec<u8> into_vec() { return std::move(inner_); }
    vec::Vec<u8> into_encoded_bytes() { return std::move(inner_); }
    // The text when the bytes are UTF-8, else the OS string back, intact.
    Result<string::String, OsString> into_string() {
        // The test comes before any move, so on failure the whole string can still go into the
        // error; on success it is what justifies the unchecked conversion below.
        if (as_os_str().to_str().is_none()) return Result<string::String, OsString>::err(std::move(*this));
        return Result<string::String, OsString>::ok(string::String::from_utf8_unchecked(std::move(inner_)));
    }

    void push(OsStr s) { inner_.extend_from_slice(s.as_encoded_bytes()); }
    void clear() { inner_.clear(); }
    // n counts bytes, not characters: cutting the two bytes C3 A9 to 1 leaves a lone C3, and
    // to_str then gives none.
    void truncate(usize n) { inner_.truncate(n); }
    void reserve(usize additional) { inner_.reserve(additional); }
    void make_ascii_lowercase() {
        // Bytes of multi-byte UTF-8 characters are 0x80 or above, outside the tested range, so
        // they stay as they are; 'Q' (81) becomes 113, 'q'. The length does not change.
        for (usize i = 0; i < inner_.len(); ++i)
            if (inner_[i] >= 'A' && inner_[i] <= 'Z') inner_[i] = static_cast<u8>(inner_[i] + 32);
    }
    void make_ascii_uppercase() {
        for (usize i = 0; i < inner_.len(); ++i)
            if (inner_[i] >= 'a' && inner_[i] <= 'z') inner_[i] = static_cast<u8>(inner_[i] - 32);
    }

    // As a text sink: written text is appended, growing as vectors grow;
    // writing never fails.
    fmt::DynWrite as_write();

    // The byte vector itself, for the path types built over it.
    vec::Vec<u8>& as_mut_vec() { return inner_; }
    const vec::Vec<u8>& as_vec() const { return inner_; }

    bool operator==(const OsString& o) const { return as_os_str() == o.as_os_str(); }
    bool operator==(const OsStr& o) const { return as_os_str() == o; }
    std::strong_ordering operator<=>(const OsString& o) const { return as_os_str() <=> o.as_os_str(); }

private:
    vec::Vec<u8> inner_;
};
static_assert(sizeof(OsString) == 24);

namespace write_impl {
inline fmt::Result write_str(void* self, Str s) {
    static_cast<OsString*>(self)->push(OsStr(s));
    return fmt::OK;
}
inline fmt::Result write_char(void* self, char32_t c) {
    u8 buf[4];
    // A character takes one to four bytes, so buf fits the longest; U+20AC gives n = 3 and pushes
    // E2 82 AC.
    usize n = char_::encode_utf8(c, buf);
    static_cast<OsString*>(self)->push(OsStr(Bytes(buf, n)));
    return fmt::OK;
}
// Declared ahead because VTABLE needs its address while its body needs VTABLE.
fmt::Result write_fmt(void* self, fmt::Arguments args);
inline constexpr fmt::WriteVTable VTABLE{
    {nullptr, sizeof(OsString), alignof(OsString)}, &write_str, &write_char, &write_fmt};
// Wraps self in the same table again, so the formatted pieces come back through write_str and
// write_char.
inline fmt::Result write_fmt(void* self, fmt::Arguments args) { return fmt::write(fmt::DynWrite{self, &VTABLE}, args); }
}  // namespace write_impl

// The sink keeps a bare pointer to this string, which must stay alive and in place while the sink
// is used.
inline fmt::DynWrite OsString::as_write() { return fmt::DynWrite{this, &write_impl::VTABLE}; }

inline string::CowStr OsStr::to_string_lossy() const { return string::String::from_utf8_lossy(inner_); }
inline OsString OsStr::to_os_string() const { return OsString::from(*this); }
inline OsString OsStr::to_ascii_lowercase() const {
    OsString o = to_os_string();
    o.make_ascii_lowercase();
    return o;
}
inline OsString OsStr::to_ascii_uppercase() const {
    OsString o = to_os_string();
    o.make_ascii_uppercase();
    return o;
}

}  // namespace zel::ffi::os_str

namespace zel::fmt {
// As the borrowed form.
template <> struct Display<ffi::os_str::OsString> {
    static Result fmt(const ffi::os_str::OsString& s, Formatter& f) {
        // A named local, because the formatting function takes the view by address.
        ffi::os_str::OsStr v = s.as_os_str();
        return ffi::os_str::display_os_str(&v, &f);
    }
};
template <> struct Debug<ffi::os_str::OsString> {
    static Result fmt(const ffi::os_str::OsString& s, Formatter& f) {
        ffi::os_str::OsStr v = s.as_os_str();
        return ffi::os_str::debug_os_str(&v, &f);
    }
};
}  // namespace zel::fmt
