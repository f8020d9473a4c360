#include "zel/alloc_layer/string/from_utf.hpp"

namespace zel::string {

namespace {

constexpr Str REPLACEMENT("\xEF\xBF\xBD");  // U+FFFD

using char_::decode::ByteUnits;
using char_::decode::DecodeUtf16;
using char_::decode::NativeUnits;

// Each unit gives at most three bytes and a pair four, so a capacity of one
// byte per unit is exact for ASCII and grows by the policy otherwise.
template <typename Units> Result<String, FromUtf16Error> decode_strict(Units units) {
    using R = Result<String, FromUtf16Error>;
    String s = String::with_capacity(units.size());
    DecodeUtf16<Units> d(units);
    for (Option<typename DecodeUtf16<Units>::Item> c = d.next(); c.is_some(); c = d.next()) {
        if (c.value_unchecked().is_err()) return R::err(FromUtf16Error{FromUtf16Error::Kind::LoneSurrogate});
        s.push(c.value_unchecked().value_unchecked());
    }
    return R::ok(std::move(s));
}

template <typename Units> String decode_lossy(Units units) {
    String s = String::with_capacity(units.size());
    DecodeUtf16<Units> d(units);
    for (Option<typename DecodeUtf16<Units>::Item> c = d.next(); c.is_some(); c = d.next()) {
        if (c.value_unchecked().is_err()) s.push_str(REPLACEMENT);
        else s.push(c.value_unchecked().value_unchecked());
    }
    return s;
}

template <bool Little> Result<String, FromUtf16Error> from_bytes_strict(Bytes v) {
    if (v.len % 2 != 0) return Result<String, FromUtf16Error>::err(FromUtf16Error{FromUtf16Error::Kind::OddBytes});
    return decode_strict(ByteUnits<Little>{v});
}

// An odd last byte is one more U+FFFD after the decoded pairs.
template <bool Little> String from_bytes_lossy(Bytes v) {
    String s = decode_lossy(ByteUnits<Little>{v});
    if (v.len % 2 != 0) s.push_str(REPLACEMENT);
    return s;
}

}  // namespace

// Borrowed when the bytes are valid; otherwise one U+FFFD per invalid part
// of the chunks, in a string sized for the input.
CowStr String::from_utf8_lossy(Bytes v) {
    str::lossy::Utf8Chunks chunks(v);
    Option<str::lossy::Utf8Chunk> first = chunks.next();
    if (first.is_none()) return CowStr::borrowed(Str());
    if (first.value().invalid_part.is_empty()) return CowStr::borrowed(first.value().valid_part);
    String s = with_capacity(v.len);
    s.push_str(first.value().valid_part);
    s.push_str(REPLACEMENT);
    for (Option<str::lossy::Utf8Chunk> c = chunks.next(); c.is_some(); c = chunks.next()) {
        s.push_str(c.value().valid_part);
        if (!c.value().invalid_part.is_empty()) s.push_str(REPLACEMENT);
    }
    return CowStr::owned(std::move(s));
}

Result<String, FromUtf16Error> String::from_utf16(Slice<const u16> v) { return decode_strict(NativeUnits{v}); }
String String::from_utf16_lossy(Slice<const u16> v) { return decode_lossy(NativeUnits{v}); }
Result<String, FromUtf16Error> String::from_utf16le(Bytes v) { return from_bytes_strict<true>(v); }
Result<String, FromUtf16Error> String::from_utf16be(Bytes v) { return from_bytes_strict<false>(v); }
String String::from_utf16le_lossy(Bytes v) { return from_bytes_lossy<true>(v); }
String String::from_utf16be_lossy(Bytes v) { return from_bytes_lossy<false>(v); }

}  // namespace zel::string
