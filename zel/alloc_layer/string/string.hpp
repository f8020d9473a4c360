// The owned, growable UTF-8 string: a byte vector (capacity, pointer,
// length) that grows by the growth policy of raw_vec.
#pragma once

#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/base/char/encode.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::vec {
template <typename T> class Vec;
}

namespace zel::string {

class CowStr;
struct FromUtf8Error;
struct FromUtf16Error;

// An owned string as exported signatures take it (trivially copyable):
// capacity, pointer, length, owning the allocation. String converts from
// and into it.
struct [[nodiscard]] RawString {
    usize cap;
    u8* ptr;
    usize len;
};

class String {
public:
    String() = default;
    using Raw = RawString;
    static String from_raw(RawString r) {
        String s;
        s.buf_.inner = raw_vec::RawVecInner<>{r.cap, r.ptr};
        s.len_ = r.len;
        return s;
    }
    RawString into_raw() {
        RawString r{buf_.inner.cap, static_cast<u8*>(buf_.inner.ptr), len_};
        buf_ = raw_vec::RawVec<u8>{};
        len_ = 0;
        return r;
    }
    String(RawString r) : String(from_raw(r)) {}
    operator RawString() && { return into_raw(); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    String(String&& o) : buf_(o.buf_), len_(o.len_) {
        o.buf_ = raw_vec::RawVec<u8>{};
        o.len_ = 0;
    }
    String& operator=(String&& o) {
        if (this != &o) {
            buf_.deallocate();
            buf_ = o.buf_;
            len_ = o.len_;
            o.buf_ = raw_vec::RawVec<u8>{};
            o.len_ = 0;
        }
        return *this;
    }
    ~String() { buf_.deallocate(); }

    static String with_capacity(usize cap) {
        String s;
        s.buf_.inner = raw_vec::RawVecInner<>::with_capacity(cap, 1, 1);
        return s;
    }
    static String from(Str s) {
        String r = with_capacity(s.len);
        r.push_str(s);
        return r;
    }

    usize len() const { return len_; }
    usize capacity() const { return buf_.capacity(); }
    bool is_empty() const { return len_ == 0; }
    const u8* data() const { return buf_.ptr(); }
    Str as_str() const { return Str(buf_.ptr(), len_); }
    Bytes as_bytes() const { return Bytes(buf_.ptr(), len_); }

    void reserve(usize additional) { buf_.reserve(len_, additional); }
    void reserve_exact(usize additional) { buf_.reserve_exact(len_, additional); }
    void push_str(Str s) { append(s.bytes(), s.len); }
    void push(char32_t c) {
        u8 b[4];
        usize n = char_::encode_utf8(c, b);
        append(b, n);
    }
    void clear() { len_ = 0; }
    // Writing in place: the spare capacity starts at as_mut_ptr() + len();
    // set_len makes bytes written there part of the string.
    u8* as_mut_ptr() { return buf_.ptr(); }
    void set_len(usize n) { len_ = n; }
    raw_vec::GrowResult try_reserve(usize additional) { return buf_.try_reserve(len_, additional); }
    raw_vec::GrowResult try_reserve_exact(usize additional) { return buf_.try_reserve_exact(len_, additional); }

    // The string as a text sink; its writes never fail.
    fmt::DynWrite as_write();

    // Conversions from UTF-8 and UTF-16 input, in from_utf.hpp.
    static Result<String, FromUtf8Error> from_utf8(vec::Vec<u8> bytes);
    static String from_utf8_unchecked(vec::Vec<u8> bytes);
    ZEL_API static CowStr from_utf8_lossy(Bytes v) ZEL_LINK("_ZN3zel6string6String15from_utf8_lossyE");
    static String from_utf8_lossy_owned(vec::Vec<u8> v);
    ZEL_API static Result<String, FromUtf16Error> from_utf16(Slice<const u16> v)
        ZEL_LINK("_ZN3zel6string6String10from_utf16E");
    ZEL_API static String from_utf16_lossy(Slice<const u16> v) ZEL_LINK("_ZN3zel6string6String16from_utf16_lossyE");
    ZEL_API static Result<String, FromUtf16Error> from_utf16le(Bytes v)
        ZEL_LINK("_ZN3zel6string6String12from_utf16leE");
    ZEL_API static Result<String, FromUtf16Error> from_utf16be(Bytes v)
        ZEL_LINK("_ZN3zel6string6String12from_utf16beE");
    ZEL_API static String from_utf16le_lossy(Bytes v) ZEL_LINK("_ZN3zel6string6String18from_utf16le_lossyE");
    ZEL_API static String from_utf16be_lossy(Bytes v) ZEL_LINK("_ZN3zel6string6String18from_utf16be_lossyE");
    // The bytes, as a vector that takes over the storage.
    vec::Vec<u8> into_bytes();

private:
    void append(const u8* p, usize n) {
        if (buf_.capacity() - len_ < n) buf_.reserve(len_, n);
        if (n != 0) __builtin_memcpy(buf_.ptr() + len_, p, n);
        len_ += n;
    }

    raw_vec::RawVec<u8> buf_;
    usize len_ = 0;
};
static_assert(sizeof(String) == 24);

namespace write_impl {
inline fmt::Result write_str(void* self, Str s) {
    static_cast<String*>(self)->push_str(s);
    return fmt::OK;
}
inline fmt::Result write_char(void* self, char32_t c) {
    static_cast<String*>(self)->push(c);
    return fmt::OK;
}
fmt::Result write_fmt(void* self, fmt::Arguments args);
inline constexpr fmt::WriteVTable VTABLE{
    {nullptr, sizeof(String), alignof(String)}, &write_str, &write_char, &write_fmt};
inline fmt::Result write_fmt(void* self, fmt::Arguments args) { return fmt::write(fmt::DynWrite{self, &VTABLE}, args); }
}  // namespace write_impl

inline fmt::DynWrite String::as_write() { return fmt::DynWrite{this, &write_impl::VTABLE}; }

}  // namespace zel::string

namespace zel::fmt::format {
// The formatted text in a new string, sized from the literal text.
ZEL_API string::String format_inner(Arguments args) ZEL_LINK("_ZN3zel3fmt6format12format_innerE");
// The capacity estimate format_inner starts with.
usize estimated_capacity(Arguments args);
}  // namespace zel::fmt::format
