// The Display texts of the decoding errors, through the formatting front end.
#include <gtest/gtest.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/str/error_fmt.hpp"

namespace {

using zel::u8;
using zel::string::String;

// Formats v with the plain "{}" form and copies the text out by length, because the String that
// owns the characters is destroyed when this returns.
template <typename T> std::string shown(const T& v) {
    String s = zel::format<"{}">(v);
    return std::string(s.as_str().chars, s.len());
}

// The input must be malformed. EXPECT_TRUE records a wrong input as a failure but does not stop
// before error() is read.
zel::str::Utf8Error error_of(const std::string& in) {
    auto r = zel::str::from_utf8(zel::Bytes(reinterpret_cast<const u8*>(in.data()), in.size()));
    EXPECT_TRUE(r.is_err());
    return r.error();
}

TEST(DecodeErrorDisplay, Utf8Errors) {
    struct Case {
        std::string in, text;
    };
    // The byte count is the length of the broken sequence: F0 9F 98 is a good start of a four-byte
    // character and 41 cannot continue it, so 3 bytes are reported. Input that merely ends inside
    // a character is called incomplete, without a count.
    const Case cases[] = {
        {"Hello\xFF", "invalid utf-8 sequence of 1 bytes from index 5"},
        {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
        {"abc\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 3"},
        {"ab\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 2"},
        {std::string(12345, 'a') + "\xF0\x9F", "incomplete utf-8 byte sequence from index 12345"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(error_of(c.in)), c.text);
        // The owned conversion takes a vector, so it gets its own copy of the bytes and c.in stays
        // intact.
        auto r = String::from_utf8(
            zel::vec::Vec<u8>::from(zel::Bytes(reinterpret_cast<const u8*>(c.in.data()), c.in.size())));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(shown(r.error()), c.text) << "the owned error shows its Utf8Error";
    }
}

TEST(DecodeErrorDisplay, Utf16Errors) {
    const zel::u16 lone[] = {0x61, 0xDC00};
    auto a = String::from_utf16(zel::Slice<const zel::u16>(lone, 2));
    ASSERT_TRUE(a.is_err());
    EXPECT_EQ(shown(a.error()), "invalid utf-16: lone surrogate found");
    const u8 odd[] = {0x61, 0x00, 0x62};
    auto b = String::from_utf16le(zel::Bytes(odd, 3));
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(shown(b.error()), "invalid utf-16: odd number of bytes");

    // D800 is followed by another high surrogate, DBFF by a plain letter, and DC0A has no high one
    // before it, so none of them pairs. The letter 0x41 decodes and adds nothing to got.
    const zel::u16 units[] = {0xD800, 0xDBFF, 0x41, 0xDC0A};
    auto d = zel::char_::decode::decode_utf16(zel::Slice<const zel::u16>(units, 4));
    std::string got;
    for (auto c = d.next(); c.is_some(); c = d.next())
        if (c.value().is_err()) got += shown(c.value().error()) + ";";
    EXPECT_EQ(got, "unpaired surrogate found: d800;unpaired surrogate found: dbff;unpaired surrogate found: dc0a;");
}

}  // namespace
