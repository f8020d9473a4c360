// White space and trimming. Python's str.isspace is the oracle for every
// code point, except that it also counts the information separators
// U+001C-U+001F, which have no White_Space property (they are control
// characters that Python treats as line and field breaks).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "zel/base/char/encode.hpp"
#include "zel/base/str/trim.hpp"

namespace {

std::set<char32_t> python_spaces() {
    std::set<char32_t> s;
    std::ifstream in(ZEL_SPACE_LIST);
    for (std::string line; std::getline(in, line);) s.insert(static_cast<char32_t>(std::stoul(line, nullptr, 16)));
    return s;
}

std::string utf8(char32_t c) {
    zel::u8 b[4];
    zel::usize n = zel::char_::encode_utf8(c, b);
    return std::string(reinterpret_cast<const char*>(b), n);
}

std::string str_of(zel::Str s) { return std::string(s.chars, s.len); }
zel::Str as_str(const std::string& s) { return zel::Str(s.data(), s.size()); }

TEST(Whitespace, EveryCodePoint) {
    std::set<char32_t> py = python_spaces();
    ASSERT_FALSE(py.empty());
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        bool expected = py.count(c) != 0 && !(c >= 0x1C && c <= 0x1F);
        ASSERT_EQ(zel::str::is_whitespace(c), expected) << std::hex << static_cast<unsigned>(c);
    }
}

// Trimming removes exactly the white space at either end, whatever the
// width of the characters on both sides of the cut.
TEST(Trim, EveryWhiteSpaceCharacterAtBothEnds) {
    std::set<char32_t> py = python_spaces();
    const std::string cores[] = {"x", "a b", "\xc3\xa9", "\xe2\x82\xac \xe2\x82\xac", "\xf0\x9f\x98\x80", "\x1c"};
    for (char32_t c : py) {
        if (c >= 0x1C && c <= 0x1F) continue;
        std::string w = utf8(c);
        for (const std::string& core : cores) {
            std::string s = w + w + core + w;
            EXPECT_EQ(str_of(zel::str::trim(as_str(s))), core) << std::hex << static_cast<unsigned>(c);
            EXPECT_EQ(str_of(zel::str::trim_start(as_str(s))), core + w);
            EXPECT_EQ(str_of(zel::str::trim_end(as_str(s))), w + w + core);
        }
    }
    const char* all_space[] = {"", " ", "\t\n\v\f\r ", "\xe3\x80\x80\xc2\x85"};
    for (const char* s : all_space) {
        EXPECT_EQ(str_of(zel::str::trim(as_str(s))), "");
        EXPECT_EQ(str_of(zel::str::trim_end(as_str(s))), "");
    }
    // Characters that share bytes with white space are kept: U+2020
    // (E2 80 A0: the lead of U+2000-U+200A, the last byte of NBSP) and
    // U+0120 (C4 A0).
    EXPECT_EQ(str_of(zel::str::trim(as_str(" \xe2\x80\xa0\xc4\xa0 "))), "\xe2\x80\xa0\xc4\xa0");
}

}  // namespace
