// Escaping of characters and bytes, and the Debug forms of text and
// characters built on it: a round trip over every code point through a
// reader of the escapes, Python's printable decision where its rule and ours
// agree, and the edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_cases.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/char/encode.hpp"
#include "zel/base/char/escape.hpp"
#include "zel/base/fmt/builtins.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/slice/ascii.hpp"
#include "zel/base/str/iter.hpp"
#include "zel/base/str/lossy.hpp"
#include "zel/base/unicode/unicode_data.hpp"

using zel::Str;
using zel::u32;
using zel::u8;
using zel::usize;

namespace {

std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
std::string str(Str s) { return std::string(s.chars, s.len); }

std::string utf8(char32_t c) {
    u8 b[4];
    usize n = zel::char_::encode_utf8(c, b);
    return std::string(reinterpret_cast<const char*>(b), n);
}

bool is_scalar(u32 v) { return v < 0xD800 || (v > 0xDFFF && v < 0x110000); }

std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (usize i = 0; i < s.size();) {
        auto b = static_cast<u8>(s[i]);
        usize n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        u32 c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (usize k = 1; k < n; ++k) c = (c << 6) | (static_cast<u8>(s[i + k]) & 0x3F);
        out.push_back(static_cast<char32_t>(c));
        i += n;
    }
    return out;
}

// Reads one escape or character at s[i], as a reader of the escaped text
// would; returns U+FFFFFFFF on a malformed escape.
u32 read_one(const std::string& s, usize& i) {
    auto bad = static_cast<u32>(-1);
    auto b = static_cast<u8>(s[i]);
    if (b != '\\') {
        // One UTF-8 character.
        usize n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        u32 c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (usize k = 1; k < n; ++k) c = (c << 6) | (static_cast<u8>(s[i + k]) & 0x3F);
        i += n;
        return c;
    }
    if (i + 1 >= s.size()) return bad;
    char e = s[i + 1];
    i += 2;
    switch (e) {
        case '0': return 0;
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case '\\': return '\\';
        case '"': return '"';
        case '\'': return '\'';
        case 'x': {
            if (i + 2 > s.size()) return bad;
            u32 v = static_cast<u32>(std::stoul(s.substr(i, 2), nullptr, 16));
            i += 2;
            return v;
        }
        case 'u': {
            if (i >= s.size() || s[i] != '{') return bad;
            usize close = s.find('}', i);
            if (close == std::string::npos || close == i + 1 || close - i - 1 > 6) return bad;
            if (close - i - 1 > 1 && s[i + 1] == '0') return bad;  // no leading zeros
            u32 v = 0;
            for (usize k = i + 1; k < close; ++k) {
                char d = s[k];
                if (d >= '0' && d <= '9') {
                    v = v * 16 + static_cast<u32>(d - '0');
                } else if (d >= 'a' && d <= 'f') {
                    v = v * 16 + static_cast<u32>(d - 'a' + 10);
                } else {
                    return bad;  // lower case only
                }
            }
            i = close + 1;
            return v;
        }
        default: return bad;
    }
}

u32 read_all(const std::string& s) {
    usize i = 0;
    u32 c = read_one(s, i);
    return i == s.size() ? c : static_cast<u32>(-2);
}

std::string debug_of(zel::char_::EscapeDebug e) { return e.is_char ? utf8(e.chr) : str(e.as_str()); }

TEST(Escape, EveryCodePointRoundTrips) {
    for (u32 v = 0; v < 0x110000; ++v) {
        if (!is_scalar(v)) continue;
        auto c = static_cast<char32_t>(v);
        auto d = zel::char_::escape_debug(c);
        ASSERT_EQ(read_all(debug_of(d)), v) << std::hex << v;
        if (!d.is_char) {
            ASSERT_GE(d.end - d.start, 2) << std::hex << v;
            ASSERT_LE(d.end - d.start, 10) << std::hex << v;
        }
        ASSERT_EQ(read_all(str(zel::char_::escape_default(c).as_str())), v) << std::hex << v;
        std::string u = str(zel::char_::escape_unicode(c).as_str());
        ASSERT_EQ(u.substr(0, 3), "\\u{") << std::hex << v;
        ASSERT_EQ(read_all(u), v) << std::hex << v;
        // The Debug form of a character and of a one-character text read back too.
        std::string ch = str(zel::format<"{:?}">(c));
        ASSERT_EQ(ch.front(), '\'');
        ASSERT_EQ(ch.back(), '\'');
        ASSERT_EQ(read_all(ch.substr(1, ch.size() - 2)), v) << std::hex << v;
        std::string text = utf8(c);
        std::string t = str(zel::format<"{:?}">(Str(text.data(), text.size())));
        ASSERT_EQ(read_all(t.substr(1, t.size() - 2)), v) << std::hex << v;
    }
}

TEST(Escape, AsciiEscapeOfEveryByte) {
    for (unsigned b = 0; b < 256; ++b) {
        std::string got = str(zel::ascii::escape_default(static_cast<u8>(b)).as_str());
        std::string want;
        switch (b) {
            case '\t': want = "\\t"; break;
            case '\n': want = "\\n"; break;
            case '\r': want = "\\r"; break;
            case '"': want = "\\\""; break;
            case '\'': want = "\\'"; break;
            case '\\': want = "\\\\"; break;
            default:
                if (b >= 0x20 && b <= 0x7E) {
                    want = std::string(1, static_cast<char>(b));
                } else {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", b);  // printf as the oracle for the hex digits
                    want = buf;
                }
        }
        EXPECT_EQ(got, want) << b;
        EXPECT_EQ(read_all(got), b) << b;
    }
}

// Python escapes what str.isprintable() rejects. Its rule and ours differ by
// design on grapheme extenders and default-ignorables (we escape both) and
// on U+FF9E/U+FF9F; elsewhere, for code points Python knows, the two
// decisions must agree.
TEST(Escape, AgreesWithPythonsPrintable) {
    zel_test::PythonCases cases;
    const std::vector<bool>& assigned = cases.known;
    std::vector<bool> printable(0x110000);
    bool read =
        zel_test::read_python_cases(ZEL_PRINTABLE_CASES, cases, [&](const std::string& tag, std::istringstream& ls) {
            if (tag != "p") return;
            u32 a = 0, b = 0;
            ls >> std::hex >> a >> b;
            for (u32 v = a; v <= b && v < 0x110000; ++v) printable[v] = true;
        });
    ASSERT_TRUE(read) << ZEL_PRINTABLE_CASES;
    namespace ud = zel::unicode::unicode_data;
    usize compared = 0;
    for (u32 v = 0; v < 0x110000; ++v) {
        auto c = static_cast<char32_t>(v);
        if (!assigned[v] || ud::grapheme_extend::lookup_slow(c) || ud::default_ignorable_code_point::lookup_slow(c))
            continue;
        if (v == '\\' || v == '"' || v == '\'') continue;  // quoting, not printability
        ++compared;
        bool escaped = !zel::char_::escape_debug(c).is_char;
        ASSERT_EQ(escaped, !printable[v]) << std::hex << v;
    }
    EXPECT_GT(compared, 100000u);  // the file was read, not empty
}

TEST(Escape, DebugForms) {
    auto d = [](const char* s) { return str(zel::format<"{:?}">(Str(s, __builtin_strlen(s)))); };
    auto c = [](char32_t ch) { return str(zel::format<"{:?}">(ch)); };
    struct Case {
        std::string got, want;
    } cases[] = {
        {d("a\"b\\c\td"), "\"a\\\"b\\\\c\\td\""},
        {d("it's"), "\"it's\""},
        {c(U'\''), "'\\''"},
        {c(U'"'), "'\"'"},
        {d("\u00a0|\u0301|\u200b|\u00ad"), "\"\\u{a0}|\\u{301}|\\u{200b}|\\u{ad}\""},
        {d("\U000e0080"), "\"\\u{e0080}\""},  // unassigned
        {d("\u0378"), "\"\\u{378}\""},        // unassigned in the Greek block
        {d("\u00e9\uff9e\uff9f"), "\"\u00e9\uff9e\uff9f\""},
        {d("\x7f\x01\n\r"), "\"\\u{7f}\\u{1}\\n\\r\""},
        {c(U'\0'), "'\\0'"},
        {c(U'\U0010ffff'), "'\\u{10ffff}'"},
        {c(U'\U0010fffd'), "'\\u{10fffd}'"},  // private use
        {c(U'\u2028'), "'\\u{2028}'"},        // white space
        {c(U'\u0085'), "'\\u{85}'"},
        {c(U'\u00e9'), "'\u00e9'"},
        {d(""), "\"\""},
        {str(zel::format<"{:>10?}">(Str("ab"))), "\"ab\""},  // width ignored
        {str(zel::format<"{:.1?}">(Str("ab"))), "\"ab\""},   // never truncated
        {str(zel::format<"{:>5?}">(U'x')), "'x'"},           // no padding
    };
    for (usize i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Valid parts escape as Debug text does; invalid bytes are \xNN in upper
// case, one escape per byte of an invalid sequence.
TEST(Escape, LossyViewAndChunks) {
    static const u8 bytes[] = {'a', '"', 0xFF, 0xE2, 0x82, '\t', 0xCC, 0x81, 'z', 0xF0, 0x9F};
    zel::Bytes b(bytes, sizeof bytes);
    const char* want = "\"a\\\"\\xFF\\xE2\\x82\\t\\u{301}z\\xF0\\x9F\"";
    EXPECT_EQ(str(zel::format<"{:?}">(zel::str::lossy::Debug{zel::str::utf8_chunks(b)})), want);
    zel::str::lossy::Utf8Chunks chunks = zel::str::utf8_chunks(b);
    EXPECT_EQ(str(zel::format<"{:?}">(chunks)), want);
    ASSERT_TRUE(chunks.next().is_some());  // only the rest is shown
    EXPECT_EQ(str(zel::format<"{:?}">(chunks)), "\"\\xE2\\x82\\t\\u{301}z\\xF0\\x9F\"");
    EXPECT_EQ(str(zel::format<"{:?}">(zel::str::utf8_chunks(zel::Bytes(bytes, 0)))), "\"\"");
}

// Unescaped runs go out in one write each, escapes in one write each.
struct Recorder {
    std::vector<std::string> writes;
    zel::fmt::Result write_str(Str s) {
        writes.push_back(str(s));
        return zel::fmt::Result::Ok;
    }
};

TEST(Escape, DebugTextWritesRunsWhole) {
    Recorder r;
    zel::fmt::Formatter f{zel::fmt::as_dyn_write(r), zel::fmt::FormattingOptions{}};
    Str text("abc\u00e9d\tef\u200bgh");
    ASSERT_FALSE(zel::fmt::is_err(zel::fmt::debug_str(&text, &f)));
    std::vector<std::string> want = {"\"", "abc\u00e9d", "\\t", "ef", "\\u{200b}", "gh", "\""};
    EXPECT_EQ(r.writes, want);
}

// The escaping iterators. Expected texts: the default and Unicode escapes by
// their rules written out here (printf for the hex digits), the Debug escape
// as the per-character decision tested above, with both quotes escaped.
std::string unicode_escape_of(char32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "\\u{%x}", static_cast<unsigned>(c));
    return b;
}
std::string default_escape_of(char32_t c) {
    switch (c) {
        case U'\t': return "\\t";
        case U'\n': return "\\n";
        case U'\r': return "\\r";
        case U'"': return "\\\"";
        case U'\'': return "\\'";
        case U'\\': return "\\\\";
        default: return c >= 0x20 && c <= 0x7E ? std::string(1, static_cast<char>(c)) : unicode_escape_of(c);
    }
}

// A literal's text, NUL bytes inside included.
template <usize N> std::string lit(const char (&s)[N]) { return std::string(s, N - 1); }

template <typename It> std::string shown(const It& it) { return str(zel::format<"{}">(it)); }

// Whatever was taken from either end, the rest displays as the middle of
// the whole, and the items taken are the ends of the whole.
template <typename It> void expect_consistent_from_both_ends(It fresh, const std::u32string& whole) {
    It all = fresh;
    std::u32string fwd, bwd;
    for (auto c = all.next(); c.is_some(); c = all.next()) fwd.push_back(static_cast<char32_t>(c.value_unchecked()));
    EXPECT_EQ(fwd, whole);
    all = fresh;
    for (auto c = all.next_back(); c.is_some(); c = all.next_back())
        bwd.insert(bwd.begin(), static_cast<char32_t>(c.value_unchecked()));
    EXPECT_EQ(bwd, whole);
    usize n = whole.size();
    for (usize k = 0; k <= n; ++k) {
        for (usize j = 0; k + j <= n; ++j) {
            It it = fresh;
            std::u32string front, back;
            for (usize i = 0; i < k; ++i) front.push_back(static_cast<char32_t>(it.next().value_unchecked()));
            for (usize i = 0; i < j; ++i)
                back.insert(back.begin(), static_cast<char32_t>(it.next_back().value_unchecked()));
            ASSERT_EQ(front, whole.substr(0, k));
            ASSERT_EQ(back, whole.substr(n - j));
            ASSERT_EQ(utf32(shown(it)), whole.substr(k, n - k - j)) << k << " " << j;
        }
    }
    It spent = fresh;
    while (spent.next().is_some()) {}
    EXPECT_FALSE(spent.next_back().is_some());
    EXPECT_EQ(shown(spent), "");
}

TEST(EscapeIterators, TextFromEitherEnd) {
    const std::string texts[] = {lit(""),
                                 lit("a"),
                                 lit("\t'\"\\"),
                                 lit("\u00e9\u200b\U0010ffff"),
                                 lit("x\0y\u0301\x7f"),
                                 lit("it's \"q\"\n\u00a0\U0001f600")};
    for (usize t = 0; t < sizeof texts / sizeof texts[0]; ++t) {
        const std::string& text = texts[t];
        Str s(text.data(), text.size());
        std::string dbg, def, uni;
        for (char32_t c : utf32(text)) {
            dbg += debug_of(zel::char_::escape_debug(c));
            def += default_escape_of(c);
            uni += unicode_escape_of(c);
        }
        EXPECT_EQ(shown(zel::str::escape_debug(s)), dbg) << t;
        EXPECT_EQ(shown(zel::str::escape_default(s)), def) << t;
        EXPECT_EQ(shown(zel::str::escape_unicode(s)), uni) << t;
        expect_consistent_from_both_ends(zel::str::escape_debug(s), utf32(dbg));
        expect_consistent_from_both_ends(zel::str::escape_default(s), utf32(def));
        expect_consistent_from_both_ends(zel::str::escape_unicode(s), utf32(uni));
    }
    // Both quotes escaped in the Debug iterator; NUL is \0 there, \u{0} in
    // the default one; width and fill are ignored.
    struct Case {
        std::string got, want;
    } cases[] = {
        {shown(zel::str::escape_debug("'\"")), "\\'\\\""},
        {shown(zel::str::escape_debug(Str("\0", 1))), "\\0"},
        {shown(zel::str::escape_default(Str("\0", 1))), "\\u{0}"},
        {str(zel::format<"{:>12}">(zel::str::escape_default("ab"))), "ab"},
        {str(zel::format<"{:*<9}">(zel::str::escape_unicode("a"))), "\\u{61}"},
    };
    for (usize i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(EscapeIterators, BytesOfASlice) {
    u8 all[256];
    std::string want;
    for (unsigned b = 0; b < 256; ++b) {
        all[b] = static_cast<u8>(b);
        want += str(zel::ascii::escape_default(static_cast<u8>(b)).as_str());
    }
    EXPECT_EQ(shown(zel::slice::ascii::escape_ascii(zel::Bytes(all, 256))), want);
    static const u8 few[] = {0x00, 'A', '\'', 0xFF, '\n'};
    auto it = zel::slice::ascii::escape_ascii(zel::Bytes(few, sizeof few));
    EXPECT_EQ(shown(it), "\\x00A\\'\\xff\\n");
    expect_consistent_from_both_ends(it, utf32("\\x00A\\'\\xff\\n"));
    EXPECT_EQ(str(zel::format<"{:?}">(it)), "EscapeAscii { .. }");
    EXPECT_EQ(str(zel::format<"{:#?}">(it)), "EscapeAscii { .. }");
    EXPECT_EQ(str(zel::format<"{:>20}">(it)), "\\x00A\\'\\xff\\n");
}

TEST(EscapeIterators, OneCharacterOrByte) {
    auto u = zel::char_::escape_unicode(U'\u00e9');
    auto d = zel::char_::escape_default(U'\n');
    auto g = zel::char_::escape_debug(U'\u200b');
    auto keep = zel::char_::escape_debug(U'\u00e9');
    auto a = zel::ascii::escape_default(0x7F);
    EXPECT_EQ(shown(u), "\\u{e9}");
    EXPECT_EQ(shown(d), "\\n");
    EXPECT_EQ(shown(g), "\\u{200b}");
    EXPECT_EQ(shown(keep), "\u00e9");
    EXPECT_EQ(shown(a), "\\x7f");
    EXPECT_EQ(str(zel::format<"{:?}">(a)), "EscapeDefault { .. }");
    EXPECT_EQ(str(zel::format<"{:>9}">(u)), "\\u{e9}");  // no padding
    expect_consistent_from_both_ends(u, U"\\u{e9}");
    expect_consistent_from_both_ends(d, U"\\n");
    expect_consistent_from_both_ends(g, U"\\u{200b}");
    expect_consistent_from_both_ends(keep, U"\u00e9");
    expect_consistent_from_both_ends(a, U"\\x7f");
    EXPECT_EQ(keep.len(), 1u);
    keep.next();
    EXPECT_EQ(keep.len(), 0u);
    EXPECT_EQ(u.len(), 6u);
}

// What goes to the sink: a text iterator writes character by character; an
// escape of one character writes what is left in one piece, an unchanged
// character as a character.
struct CallRecorder {
    std::vector<std::string> calls;
    zel::fmt::Result write_str(Str s) {
        calls.push_back("s:" + str(s));
        return zel::fmt::Result::Ok;
    }
    zel::fmt::Result write_char(char32_t c) {
        calls.push_back("c:" + utf8(c));
        return zel::fmt::Result::Ok;
    }
};
template <typename T> std::vector<std::string> calls_of(const T& v) {
    CallRecorder r;
    zel::fmt::Formatter f{zel::fmt::as_dyn_write(r), zel::fmt::FormattingOptions{}};
    EXPECT_FALSE(zel::fmt::is_err(zel::fmt::compile::call<zel::fmt::Display, T>(&v, &f)));
    return r.calls;
}

TEST(EscapeIterators, WritesToTheSink) {
    using V = std::vector<std::string>;
    auto text = zel::str::escape_debug("\u00e9\t");
    EXPECT_EQ(calls_of(text), (V{"c:\u00e9", "c:\\", "c:t"}));
    auto bytes = zel::slice::ascii::escape_ascii(zel::Bytes(reinterpret_cast<const u8*>("\x01"), 1));
    EXPECT_EQ(calls_of(bytes), (V{"c:\\", "c:x", "c:0", "c:1"}));
    auto e = zel::char_::escape_unicode(U'\u00e9');
    e.next();
    EXPECT_EQ(calls_of(e), (V{"s:u{e9}"}));
    EXPECT_EQ(calls_of(zel::char_::escape_debug(U'\u00e9')), (V{"c:\u00e9"}));
    auto a = zel::ascii::escape_default('"');
    a.next_back();
    EXPECT_EQ(calls_of(a), (V{"s:\\"}));
}

}  // namespace
