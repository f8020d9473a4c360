// Whole-text case conversion: against Python's conversions of texts, the
// final-sigma rule, the title case of a word, and the ASCII paths.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_cases.hpp"
#include "zel/alloc_layer/str/case.hpp"
#include "zel/base/str/trim.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace {

namespace cv = zel::unicode::unicode_data::conversions;
using zel::Str;
using zel::string::String;
using Cps = std::vector<char32_t>;

std::string utf8(const Cps& cps) {
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string bytes(const String& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.len()); }

Str str(const std::string& s) { return Str(s.data(), s.size()); }

std::string hex(const std::string& s) {
    std::ostringstream o;
    for (unsigned char b : s) o << std::hex << (b < 16 ? "0" : "") << unsigned(b) << ' ';
    return o.str();
}

using Conv = String (*)(Str);

TEST(StrCase, AgreesWithPythonOnOldCodePoints) {
    // Python's data is of an older Unicode version: a text is compared when
    // Python knows all its code points and all code points of their
    // mappings, as a mapping only changes when a new letter gets a partner.
    zel_test::PythonCases py;
    const std::vector<bool>& known = py.known;
    size_t texts = 0, compared = 0;
    auto old = [&](char32_t c) {
        if (!known[c]) return false;
        for (auto m : {cv::to_lower(c), cv::to_upper(c), cv::to_casefold(c)})
            for (char32_t o : m.chars)
                if (o != 0 && !known[o]) return false;
        return true;
    };
    bool read = zel_test::read_python_cases(ZEL_CASE_TEXTS, py, [&](const std::string& tag, std::istringstream& s) {
        if (tag == "t") {
            ++texts;
            std::string rest;
            std::getline(s, rest);
            std::vector<Cps> parts(1);
            std::istringstream r(rest);
            for (std::string w; r >> w;) {
                if (w == "|") {
                    parts.emplace_back();
                    continue;
                }
                size_t bar = w.find('|');
                while (bar != std::string::npos) {
                    if (bar > 0) parts.back().push_back(char32_t(std::stoul(w.substr(0, bar), nullptr, 16)));
                    parts.emplace_back();
                    w = w.substr(bar + 1);
                    bar = w.find('|');
                }
                if (!w.empty()) parts.back().push_back(char32_t(std::stoul(w, nullptr, 16)));
            }
            ASSERT_EQ(parts.size(), 4u) << rest;
            bool ok = true;
            for (char32_t c : parts[0]) ok = ok && old(c);
            if (!ok) return;
            ++compared;
            std::string input = utf8(parts[0]);
            const std::pair<const char*, Conv> convs[] = {{"lower", zel::str::to_lowercase},
                                                          {"upper", zel::str::to_uppercase},
                                                          {"fold", zel::str::to_casefold_unnormalized}};
            for (size_t k = 0; k < 3; ++k) {
                String got = convs[k].second(str(input));
                ASSERT_EQ(hex(bytes(got)), hex(utf8(parts[k + 1])))
                    << convs[k].first << " of " << hex(input) << " (Python's Unicode " << py.version << ")";
                ASSERT_GE(got.capacity(), got.len());
            }
        }
    });
    ASSERT_TRUE(read) << "cannot read " << ZEL_CASE_TEXTS;
    // The filter must leave most texts in.
    EXPECT_GT(compared, texts * 3 / 4);
}

struct Case {
    Cps in, out;
};

void expect_cases(Conv f, const char* name, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string in = utf8(c.in);
        String got = f(str(in));
        EXPECT_EQ(hex(bytes(got)), hex(utf8(c.out))) << name << " of " << hex(in);
    }
}

TEST(StrCase, FinalSigma) {
    expect_cases(zel::str::to_lowercase, "lower",
                 {
                     {{0x3A3}, {0x3C3}},                              // alone
                     {{0x391, 0x3A3}, {0x3B1, 0x3C2}},                // at a word's end
                     {{0x391, 0x3A3, 0x391}, {0x3B1, 0x3C3, 0x3B1}},  // between letters
                     {{0x391, 0x3A3, '.'}, {0x3B1, 0x3C2, '.'}},      // before a case-ignorable end
                     {{0x391, ' ', 0x3A3}, {0x3B1, ' ', 0x3C3}},      // a space is neither
                     {{'A', 0x3A3}, {'a', 0x3C2}},                    // ASCII letters are cased
                     {{0x391, '\'', 0x3A3}, {0x3B1, '\'', 0x3C2}},    // after a case-ignorable
                     {{0x391, 0x3A3, 0x301}, {0x3B1, 0x3C2, 0x301}},  // a combining mark follows
                     {{0x391, 0x3A3, 0x301, 'b'}, {0x3B1, 0x3C3, 0x301, 'b'}},
                     {{'\'', 0x3A3}, {'\'', 0x3C3}},  // only ignorables before
                     {{0x391, 0x3A3, ' ', 0x391}, {0x3B1, 0x3C2, ' ', 0x3B1}},
                     {{0x391, 0x3A3, 0x3A3}, {0x3B1, 0x3C3, 0x3C2}},  // the first sees a cased sigma after it
                     {{'1', 0x3A3}, {'1', 0x3C3}},
                     {{0x1C5, 0x3A3}, {0x1C6, 0x3C2}},  // a titlecase letter is cased
                     {{0xAA, 0x3A3}, {0xAA, 0x3C2}},    // U+00AA is cased (Lowercase)
                     {{0xA8, 0x3A3}, {0xA8, 0x3C3}},    // U+00A8 is case-ignorable, nothing before
                     {{'a', 0xA8, 0x3A3}, {'a', 0xA8, 0x3C2}},
                     {{'a', 0xA7, 0x3A3}, {'a', 0xA7, 0x3C3}},  // U+00A7 is neither
                     {{'a', '-', 0x3A3}, {'a', '-', 0x3C3}},    // no other ASCII is case-ignorable
                 });
    // The rule directly, at byte indices.
    std::string t = utf8({0x391, 0x3A3, 0x3A3});
    EXPECT_EQ(zel::str::map_uppercase_sigma(str(t), 0), U'\u03C3');
    EXPECT_EQ(zel::str::map_uppercase_sigma(str(t), 2), U'\u03C3');
    EXPECT_EQ(zel::str::map_uppercase_sigma(str(t), 4), U'\u03C2');
}

TEST(StrCase, MultiCodePointMappings) {
    expect_cases(zel::str::to_uppercase, "upper",
                 {
                     {{0xDF}, {'S', 'S'}},
                     {{0x149}, {0x2BC, 'N'}},
                     {{0x390}, {0x399, 0x308, 0x301}},
                     {{'a', 0xDF, 'z'}, {'A', 'S', 'S', 'Z'}},
                     {{0x3C2}, {0x3A3}},
                 });
    expect_cases(zel::str::to_lowercase, "lower",
                 {
                     {{0x130}, {'i', 0x307}},
                     {{'A', 0x130, 'B'}, {'a', 'i', 0x307, 'b'}},
                     {{0x1E9E}, {0xDF}},
                 });
    Cps cherokee_small, cherokee_cap, cherokee_late, cherokee_late_folded, cherokee_kept;
    for (char32_t c = 0xAB70; c <= 0xABBF; ++c)
        cherokee_small.push_back(c), cherokee_cap.push_back(0x13A0 + (c - 0xAB70));
    for (char32_t c = 0x13F8; c <= 0x13FD; ++c) cherokee_late.push_back(c), cherokee_late_folded.push_back(c - 8);
    for (char32_t c = 0x13A0; c <= 0x13F5; ++c) cherokee_kept.push_back(c);
    expect_cases(zel::str::to_casefold_unnormalized, "fold",
                 {
                     {{0xDF}, {'s', 's'}},
                     {{0x1E9E}, {'s', 's'}},
                     {{0x131}, {0x131}},
                     // The dotted capital I keeps its dot as a second code point.
                     {{0x130}, {'i', 0x307}},
                     {{'X', 0x130}, {'x', 'i', 0x307}},
                     {{0x3A3}, {0x3C3}},
                     {{0x3C2}, {0x3C3}},
                     {{0x391, 0x3A3}, {0x3B1, 0x3C3}},  // no context rule
                     {cherokee_small, cherokee_cap},
                     {cherokee_kept, cherokee_kept},
                     {cherokee_late, cherokee_late_folded},
                 });
}

TEST(StrCase, WordToTitlecase) {
    expect_cases(zel::str::word_to_titlecase, "title",
                 {
                     {{}, {}},
                     {{'h', 'E', 'L', 'L', 'O', ' ', 'w', 'O', 'R', 'L', 'D'},
                      {'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
                     {{'1', '2', '3', 'a', 'b', 'c'}, {'1', '2', '3', 'A', 'b', 'c'}},
                     {{0x1C6, 'X'}, {0x1C5, 'x'}},
                     {{0x1C4}, {0x1C5}},
                     {{0xFB01, 'X'}, {'F', 'i', 'x'}},
                     {{0xDF, 'A'}, {'S', 's', 'a'}},
                     {{'1', '2', '.', ' '}, {'1', '2', '.', ' '}},  // nothing cased: a copy
                     {{0xA7, 0x3000, 'q'}, {0xA7, 0x3000, 'Q'}},    // the copied prefix
                     // A sigma in the rest sees the whole text as its context.
                     {{0x391, 0x3A3}, {0x391, 0x3C2}},
                     {{'x', 0x3A3}, {'X', 0x3C2}},
                     {{0x3A3, 0x391}, {0x3A3, 0x3B1}},
                     {{0x3A3, 0x3A3}, {0x3A3, 0x3C2}},
                     {{'a', 0x3A3, 'b'}, {'A', 0x3C3, 'b'}},
                     {{0x130, 'X'}, {0x130, 'x'}},
                 });
    // The ASCII path of the rest, across blocks.
    std::string in = "1 " + std::string(40, 'Q') + "\xC3\x89" + std::string(20, 'Z');
    std::string want = "1 Q" + std::string(39, 'q') + "\xC3\xA9" + std::string(20, 'z');
    EXPECT_EQ(bytes(zel::str::word_to_titlecase(str(in))), want);
}

// The conversions character by character, each result pushed onto a string
// that starts at the input's length: what the bulk paths must reproduce,
// capacity included.
enum class RefOp { Lower, Upper, Fold, Title };

String reference(RefOp op, const std::string& text) {
    Str t = str(text);
    if (t.len == 0) return String();
    String out = String::with_capacity(t.len);
    auto push3 = [&](cv::CaseMapping m) {
        out.push(m.chars[0]);
        for (char32_t o : {m.chars[1], m.chars[2]}) {
            if (o == 0) break;
            out.push(o);
        }
    };
    bool titled = op != RefOp::Title;
    for (size_t i = 0; i < t.len;) {
        size_t w = 0;
        char32_t c = zel::str::detail::decode_at(t, i, &w);
        if (!titled) {
            if (!zel::str::is_cased(c)) {
                out.push(c);
            } else {
                push3(cv::to_title(c));
                titled = true;
                if (out.capacity() - out.len() < t.len - i - w) out.reserve(t.len - i - w);
            }
        } else if (op == RefOp::Upper) {
            push3(cv::to_upper(c));
        } else if (op == RefOp::Fold) {
            push3(cv::to_casefold(c));
        } else if (c == 0x3A3) {
            out.push(zel::str::map_uppercase_sigma(t, i));
        } else {
            push3(cv::to_lower(c));
        }
        i += w;
    }
    return out;
}

void expect_as_reference(const std::string& in, const char* what) {
    const std::pair<RefOp, Conv> convs[] = {{RefOp::Lower, zel::str::to_lowercase},
                                            {RefOp::Upper, zel::str::to_uppercase},
                                            {RefOp::Fold, zel::str::to_casefold_unnormalized},
                                            {RefOp::Title, zel::str::word_to_titlecase}};
    for (const auto& [op, f] : convs) {
        String want = reference(op, in);
        String got = f(str(in));
        // Compared as bytes; the hex forms, which show a difference, are
        // made only for one (the whole-range tests make millions of calls).
        if (bytes(got) != bytes(want)) {
            ASSERT_EQ(hex(bytes(got)), hex(bytes(want))) << what << ", conversion " << int(op) << " of " << hex(in);
        }
        ASSERT_EQ(got.capacity(), want.capacity()) << what << ", conversion " << int(op) << " of " << hex(in);
    }
}

TEST(StrCase, EveryCodePointAsItsCharacterMapping) {
    // Runs of consecutive code points between ASCII runs of every length up
    // to a few blocks: every code point goes through the text paths at
    // shifting offsets.
    std::vector<char32_t> all;
    for (char32_t c = 0; c < 0x110000; ++c)
        if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
    size_t gap = 0;
    for (size_t k = 0; k < all.size(); k += 48) {
        Cps cps;
        for (size_t g = 0; g < gap; ++g) cps.push_back("aZ.q M'"[g % 7]);
        for (size_t j = k; j < all.size() && j < k + 48; ++j) {
            cps.push_back(all[j]);
            if (j % 5 == 0) cps.push_back('A' + j % 26);
        }
        expect_as_reference(utf8(cps), "code points");
        if (HasFatalFailure()) return;
        gap = (gap + 1) % 40;
    }
}

TEST(StrCase, AsciiRunsBetweenOtherCharacters) {
    // ASCII runs of 0..70 bytes at every offset after a non-ASCII start,
    // ending in characters that shrink, keep or grow: the run's 16-byte
    // steps and the byte steps meet at every alignment, and the end of the
    // first allocation falls anywhere in or after the run.
    const Cps around[] = {{0xE9}, {0x130}, {0xDF}, {0x390}, {0x23A}, {0x3A3}, {0x10400}, {0x4E2D}, {0x1E9E}};
    for (size_t lead = 0; lead < 18; ++lead) {
        for (size_t n = 0; n <= 70; ++n) {
            for (const Cps& a : around) {
                Cps cps(lead, 'x');
                cps.insert(cps.end(), a.begin(), a.end());
                for (size_t j = 0; j < n; ++j) cps.push_back("AbYz@[`{09"[j % 10]);
                cps.insert(cps.end(), a.begin(), a.end());
                cps.push_back('Q');
                expect_as_reference(utf8(cps), "ASCII run");
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(StrCase, GrowingTextsAsCharacterMappings) {
    // Mixed texts that lengthen and shorten under the mappings, so that the
    // string grows at varied points; random but fixed.
    const char32_t pool[] = {'a',     'Z',     ' ',    '.',    '\'',  0xDF,  0x130, 0x390, 0x149, 0x1F0, 0x23A,
                             0x23E,   0x2C65,  0x1E9E, 0x212A, 0x3A3, 0x3C2, 0x391, 0x301, 0x410, 0x44F, 0xFB03,
                             0x10400, 0x1E900, 0x4E2D, 0xE9,   0xC9,  0xB5,  0xFF,  0x1C5, 0xA8};
    std::mt19937 rng(12);
    for (int rep = 0; rep < 4000; ++rep) {
        Cps cps;
        size_t n = rng() % 90;
        for (size_t j = 0; j < n; ++j) {
            if (rng() % 3 == 0) {
                for (size_t r = rng() % 20; r > 0; --r) cps.push_back("Hello, World"[r % 12]);
            } else {
                cps.push_back(pool[rng() % std::size(pool)]);
            }
        }
        expect_as_reference(utf8(cps), "mixed");
        if (HasFatalFailure()) return;
    }
}

TEST(StrCase, EmptyTextDoesNotAllocate) {
    for (Conv f : {zel::str::to_lowercase, zel::str::to_uppercase, zel::str::word_to_titlecase,
                   zel::str::to_casefold_unnormalized}) {
        String s = f(Str());
        EXPECT_EQ(s.len(), 0u);
        EXPECT_EQ(s.capacity(), 0u);
    }
}

TEST(StrCase, AsciiTextKeepsItsLengthAndCapacity) {
    // Every length up to a few blocks, each byte value, and the bytes around
    // the letters (@ [ ` {) that a wrong range test would convert.
    std::mt19937 rng(7);
    for (size_t n = 1; n <= 100; ++n) {
        for (int rep = 0; rep < 8; ++rep) {
            std::string in(n, ' ');
            for (char& ch : in) ch = char(rng() % 0x80);
            if (rep == 0) in.assign(n, '@'), in[n - 1] = 'Z';
            if (rep == 1) in.assign(n, '['), in[n - 1] = 'a';
            std::string lo = in, up = in;
            for (char& ch : lo) ch = (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
            for (char& ch : up) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
            const std::pair<Conv, const std::string*> convs[] = {{zel::str::to_lowercase, &lo},
                                                                 {zel::str::to_uppercase, &up},
                                                                 {zel::str::to_casefold_unnormalized, &lo}};
            for (const auto& [f, want] : convs) {
                String s = f(str(in));
                ASSERT_EQ(bytes(s), *want) << "length " << n;
                // One allocation at the input's length, never grown.
                ASSERT_EQ(s.capacity(), n);
            }
        }
    }
}

TEST(StrCase, NonAsciiAfterAsciiBlocks) {
    // A non-ASCII character at every position of the first blocks: the block
    // that holds it is not written by the block path, the rest is mapped.
    for (size_t pos = 0; pos < 50; ++pos) {
        std::string in = std::string(pos, 'M') + "\xC3\x89" + std::string(37, 'k') + "\xC3\x9F" + "Aa";
        std::string lo = std::string(pos, 'm') + "\xC3\xA9" + std::string(37, 'k') + "\xC3\x9F" + "aa";
        std::string up = std::string(pos, 'M') + "\xC3\x89" + std::string(37, 'K') + "SS" + "AA";
        EXPECT_EQ(bytes(zel::str::to_lowercase(str(in))), lo) << pos;
        EXPECT_EQ(bytes(zel::str::to_uppercase(str(in))), up) << pos;
        EXPECT_EQ(bytes(zel::str::to_casefold_unnormalized(str(in))),
                  std::string(pos, 'm') + "\xC3\xA9" + std::string(37, 'k') + "ssaa")
            << pos;
    }
    // Text that grows well beyond its first allocation.
    std::string in;
    for (int i = 0; i < 1000; ++i) in += "\xC3\x9F";
    String s = zel::str::to_uppercase(str(in));
    EXPECT_EQ(bytes(s), std::string(2000, 'S'));
}

}  // namespace
