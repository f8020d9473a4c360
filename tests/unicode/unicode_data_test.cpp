// Every property and case mapping of every code point, against the values
// derived straight from the Unicode Character Database (ucd_expected.txt),
// and the edge cases of the fast paths and table encodings.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_cases.hpp"
#include "zel/base/char/case.hpp"
#include "zel/base/str/trim.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace {

namespace ud = zel::unicode::unicode_data;
namespace cv = zel::unicode::unicode_data::conversions;
using Triple = std::array<char32_t, 3>;
// One past the last code point, U+10FFFF; loops and tables over all code points use it as their
// exclusive bound.
constexpr char32_t END = 0x110000;

// The parsed case file: the version named in its header, one flag per code point for each
// property, and the mappings of each kind.
struct Expected {
    std::string version;
    std::map<std::string, std::vector<bool>> props;
    // Holds just the code points listed in the file; mapping_in turns a missing one into a mapping
    // to itself, padded with zeros.
    std::map<std::string, std::map<char32_t, Triple>> maps;

    // A code point's mapping in one kind's table (the loops over every code
    // point look the tables up by name once, not once a code point).
    static Triple mapping_in(const std::map<char32_t, Triple>& m, char32_t c) {
        auto it = m.find(c);
        return it == m.end() ? Triple{c, 0, 0} : it->second;
    }
};

// Parses the file on the first call and hands out the same object afterwards, so the tests share
// one costly read.
const Expected& expected() {
    static const Expected e = [] {
        Expected x;
        std::ifstream in(ZEL_UCD_EXPECTED);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
        // return an Expected.
        EXPECT_TRUE(in) << "cannot open " << ZEL_UCD_EXPECTED;
        for (std::string line; std::getline(in, line);) {
            std::istringstream s(line);
            std::string tag, name;
            s >> tag;
            // The version is the last word of the first # line that has words after the sign;
            // later # lines are skipped.
            if (tag == "#") {
                if (x.version.empty()) {
                    std::string w;
                    while (s >> w) x.version = w;
                }
                continue;
            }
            // The name is read as text; std::hex then stays set on the stream for the numbers of
            // both line kinds.
            s >> name >> std::hex;
            if (tag == "p") {
                unsigned lo, hi;
                s >> lo >> hi;
                auto& v = x.props[name];
                // The first range of a property allocates all flags as false; for later ranges the
                // size is unchanged and the earlier flags stay.
                v.resize(END);
                // The range includes hi, which must be below END or the write leaves the vector.
                for (unsigned c = lo; c <= hi; ++c) v[c] = true;
            } else if (tag == "m") {
                unsigned c, o;
                Triple t{0, 0, 0};
                s >> c;
                // Reads up to three results; the places not filled stay 0, so a line mapping 41 to
                // 61 gives {0x61, 0, 0}.
                for (int i = 0; i < 3 && s >> o; ++i) t[i] = o;
                x.maps[name][c] = t;
            }
        }
        return x;
    }();
    return e;
}

Triple triple(cv::CaseMapping m) { return {m.chars[0], m.chars[1], m.chars[2]}; }

std::string hex(char32_t c) {
    std::ostringstream s;
    // The cast makes the stream print a number; C++20 deletes the operator for char32_t.
    s << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
    return s.str();
}

TEST(UnicodeData, TheDataIsUnicode17) {
    // The tables and the expected values come from one generator run.
    EXPECT_EQ(expected().version, "17.0.0.");
    EXPECT_EQ(expected().props.size(), 11u);
    EXPECT_EQ(expected().maps.size(), 4u);
}

TEST(UnicodeData, SkipSearchPropertiesOfEveryCodePoint) {
    const Expected& e = expected();
    struct Prop {
        const char* name;
        bool (*lookup)(char32_t);
        // Exclusive end of the comparison, as the cn lookup is checked just below 0x40000;
        // is_assigned is checked over the whole range in the next test.
        char32_t end;
    };
    const Prop props[] = {
        {"alphabetic", ud::alphabetic::lookup_slow, END},
        {"cn", ud::cn_planes_0_3::lookup_slow, 0x40000},
        {"case_ignorable", ud::case_ignorable::lookup_slow, END},
        {"grapheme_extend", ud::grapheme_extend::lookup_slow, END},
        {"n", ud::n::lookup_slow, END},
        {"default_ignorable_code_point", ud::default_ignorable_code_point::lookup_slow, END},
        {"cf", ud::cf::lookup_slow, END},
        {"lt", ud::lt::lookup_slow, END},
    };
    for (const Prop& p : props) {
        const std::vector<bool>& has = e.props.at(p.name);
        for (char32_t c = 0; c < p.end; ++c) {
            // Stops at the first mismatch, so a broken table does not print up to 1114112
            // failures.
            ASSERT_EQ(p.lookup(c), has[c]) << p.name << " of " << hex(c);
        }
    }
}

// The expected flags include ASCII, so they are masked for the table lookups; is_whitespace and
// is_assigned must answer for ASCII too and are compared unmasked.
TEST(UnicodeData, BitsetAndWhiteSpacePropertiesOfEveryCodePoint) {
    // ASCII is the caller's: the lookups answer false there.
    const Expected& e = expected();
    const std::vector<bool>& lower = e.props.at("lowercase");
    const std::vector<bool>& upper = e.props.at("uppercase");
    const std::vector<bool>& space = e.props.at("white_space");
    const std::vector<bool>& cn = e.props.at("cn");
    for (char32_t c = 0; c < END; ++c) {
        bool ascii = c < 0x80;
        ASSERT_EQ(ud::lowercase::lookup(c), !ascii && lower[c]) << "lowercase of " << hex(c);
        ASSERT_EQ(ud::uppercase::lookup(c), !ascii && upper[c]) << "uppercase of " << hex(c);
        ASSERT_EQ(ud::white_space::lookup(c), !ascii && space[c]) << "white space of " << hex(c);
        ASSERT_EQ(zel::str::is_whitespace(c), space[c]) << "is_whitespace of " << hex(c);
        ASSERT_EQ(zel::char_::is_assigned(c), !cn[c]) << "is_assigned of " << hex(c);
    }
}

// A code point the file does not list must come back unchanged, so the loop also catches a mapping
// too many.
TEST(UnicodeData, CaseMappingsOfEveryCodePoint) {
    const Expected& e = expected();
    const auto& lower = e.maps.at("lower");
    const auto& upper = e.maps.at("upper");
    const auto& title = e.maps.at("title");
    const auto& fold = e.maps.at("fold");
    for (char32_t c = 0; c < END; ++c) {
        ASSERT_EQ(triple(cv::to_lower(c)), Expected::mapping_in(lower, c)) << "lower of " << hex(c);
        ASSERT_EQ(triple(cv::to_upper(c)), Expected::mapping_in(upper, c)) << "upper of " << hex(c);
        ASSERT_EQ(triple(cv::to_title(c)), Expected::mapping_in(title, c)) << "title of " << hex(c);
        ASSERT_EQ(triple(cv::to_casefold(c)), Expected::mapping_in(fold, c)) << "fold of " << hex(c);
    }
}

TEST(UnicodeData, CaseMappingsAgreeWithPython) {
    // Python's tables are of an older Unicode version: compare where both
    // know the code point and every code point of the result, as a mapping
    // only changes when a new letter gets a partner.
    zel_test::PythonCases cases;
    const std::vector<bool>& known = cases.known;
    const std::string& version = cases.version;
    std::map<std::string, std::map<char32_t, Triple>> py;
    bool read =
        zel_test::read_python_cases(ZEL_PYTHON_CASES, cases, [&](const std::string& tag, std::istringstream& s) {
            if (tag != "m") return;
            std::string kind;
            unsigned c, o;
            Triple t{0, 0, 0};
            s >> kind >> std::hex >> c;
            for (int i = 0; i < 3 && s >> o; ++i) t[i] = o;
            py[kind][c] = t;
        });
    ASSERT_TRUE(read) << "cannot read " << ZEL_PYTHON_CASES;
    struct Kind {
        const char* name;
        cv::CaseMapping (*map)(char32_t);
    };
    const Kind kinds[] = {{"lower", cv::to_lower}, {"upper", cv::to_upper}, {"fold", cv::to_casefold}};
    zel::usize compared = 0;
    for (const Kind& k : kinds) {
        for (char32_t c = 0; c < END; ++c) {
            if (!known[c]) continue;
            Triple ours = triple(k.map(c));
            // Becomes false when a code point of our result is unknown to Python's version; the 0
            // padding does not count as one.
            bool old = true;
            for (char32_t o : ours) old = old && (o == 0 || known[o]);
            if (!old) continue;
            auto it = py[k.name].find(c);
            // A mapping Python does not list counts as the code point itself, so a partner known
            // to both but missing there fails.
            Triple theirs = it == py[k.name].end() ? Triple{c, 0, 0} : it->second;
            ASSERT_EQ(ours, theirs) << k.name << " of " << hex(c) << " (Python's Unicode " << version << ")";
            ++compared;
        }
    }
    // The filter must leave nearly every known code point in.
    EXPECT_GT(compared, 3 * 140000u);
}

TEST(UnicodeData, FastPathAndFallbackEdges) {
    struct Case {
        cv::CaseMapping (*map)(char32_t);
        const char* what;
        char32_t c;
        Triple want;
    };
    // Chosen by value: 0xDF grows to two letters, 0xFF and 0xB5 leave Latin-1, 0xD7 and 0xF7 sit
    // among letters but have no case, and 0x13F8 and 0xAB70 fold to the upper-case Cherokee
    // letters, against the usual direction.
    const Case cases[] = {
        {cv::to_upper, "upper", 0xDF, {'S', 'S', 0}},
        {cv::to_upper, "upper", 0xFF, {0x178, 0, 0}},
        {cv::to_upper, "upper", 0xB5, {0x39C, 0, 0}},
        {cv::to_upper, "upper", 0xF7, {0xF7, 0, 0}},
        {cv::to_lower, "lower", 0xD7, {0xD7, 0, 0}},
        {cv::to_lower, "lower", 0xDE, {0xFE, 0, 0}},
        {cv::to_lower, "lower", 0xDF, {0xDF, 0, 0}},
        {cv::to_lower, "lower", 0x130, {'i', 0x307, 0}},
        {cv::to_lower, "lower", 0x100, {0x101, 0, 0}},
        {cv::to_lower, "lower", 0x101, {0x101, 0, 0}},
        // Dz with caron: title case is itself, not the upper case.
        {cv::to_title, "title", 0x1C5, {0x1C5, 0, 0}},
        {cv::to_title, "title", 0x1C6, {0x1C5, 0, 0}},
        {cv::to_title, "title", 0xDF, {'S', 's', 0}},
        // No title mapping: the upper one.
        {cv::to_title, "title", 0xE0, {0xC0, 0, 0}},
        {cv::to_title, "title", 0x3B1, {0x391, 0, 0}},
        {cv::to_casefold, "fold", 0x130, {'i', 0x307, 0}},
        {cv::to_casefold, "fold", 0xDF, {'s', 's', 0}},
        {cv::to_casefold, "fold", 0x1E9E, {'s', 's', 0}},
        {cv::to_casefold, "fold", 0xB5, {0x3BC, 0, 0}},
        {cv::to_casefold, "fold", 0x13F8, {0x13F0, 0, 0}},
        {cv::to_casefold, "fold", 0xAB70, {0x13A0, 0, 0}},
        {cv::to_upper, "upper", 0x20000, {0x20000, 0, 0}},
        {cv::to_lower, "lower", 0x10400, {0x10428, 0, 0}},
    };
    for (const Case& k : cases) EXPECT_EQ(triple(k.map(k.c)), k.want) << k.what << " of " << hex(k.c);
}

TEST(UnicodeData, TableLookupReportsNone) {
    // The alternating range maps U+0100 but has nothing for U+0101.
    EXPECT_EQ(triple(cv::lookup(&cv::LOWER_TABLE, 0x100)), (Triple{0x101, 0, 0}));
    // lookup reports no entry by 0xFFFFFFFF, which is no code point; to_lower gives 0x101 itself
    // for the same input.
    EXPECT_EQ(cv::lookup(&cv::LOWER_TABLE, 0x101).chars[0], 0xFFFFFFFFu);
    EXPECT_EQ(cv::lookup(&cv::LOWER_TABLE, 0x20000).chars[0], 0xFFFFFFFFu);
    EXPECT_EQ(cv::lookup(&cv::UPPER_TABLE, 0x10FFFF).chars[0], 0xFFFFFFFFu);
    EXPECT_EQ(triple(cv::lookup(&cv::UPPER_TABLE, 0x10428)), (Triple{0x10400, 0, 0}));
}

TEST(UnicodeData, PropertyEdges) {
    EXPECT_FALSE(ud::lowercase::lookup('a'));
    EXPECT_TRUE(ud::lowercase::lookup(0xAA));
    EXPECT_FALSE(ud::uppercase::lookup('A'));
    EXPECT_TRUE(ud::uppercase::lookup(0xC0));
    for (char32_t c : {0x85, 0xA0, 0x1680, 0x2028, 0x3000}) EXPECT_TRUE(ud::white_space::lookup(c)) << hex(c);
    // The first three are invisible or zero-width but lack White_Space; 0x20 and 0x0A are ASCII,
    // which this lookup leaves out.
    for (char32_t c : {0x180E, 0x200B, 0x2060, 0x20, 0x0A}) EXPECT_FALSE(ud::white_space::lookup(c)) << hex(c);
    // Neighbouring pairs probe the edges of assigned runs: 0xE0000 against 0xE0001, 0x377 against
    // 0x378.
    EXPECT_FALSE(zel::char_::is_assigned(0xE0000));
    EXPECT_TRUE(zel::char_::is_assigned(0xE0001));
    EXPECT_FALSE(zel::char_::is_assigned(0x10FFFE));
    EXPECT_TRUE(zel::char_::is_assigned(0x377));
    EXPECT_FALSE(zel::char_::is_assigned(0x378));
}

TEST(UnicodeData, BitsetTablesStayInBounds) {
    // Every word index of every row selects a canonical word or a mapping
    // pair, and every pair a canonical word.
    struct Set {
        const ud::BitsetShape& shape;
        const zel::u8 (*rows)[16];
        const zel::u8* chunks;
        const zel::u8 (*mapping)[2];
    };
    const Set sets[] = {
        {ud::lowercase::SHAPE, ud::lowercase::BITSET_INDEX_CHUNKS, ud::lowercase::BITSET_CHUNKS_MAP,
         ud::lowercase::BITSET_MAPPING},
        {ud::uppercase::SHAPE, ud::uppercase::BITSET_INDEX_CHUNKS, ud::uppercase::BITSET_CHUNKS_MAP,
         ud::uppercase::BITSET_MAPPING},
    };
    for (const Set& s : sets) {
        // Each chunk entry picks a row of 16 word indexes, so it must stay below the row count.
        for (zel::usize i = 0; i < s.shape.chunks; ++i) ASSERT_LT(s.chunks[i], s.shape.rows);
        for (zel::usize r = 0; r < s.shape.rows; ++r) {
            // The index space is the canonical words plus the mapping pairs, so the sum is its
            // exclusive bound.
            for (int k = 0; k < 16; ++k) ASSERT_LT(s.rows[r][k], s.shape.canonical + s.shape.mapping);
        }
        for (zel::usize m = 0; m < s.shape.mapping; ++m) ASSERT_LT(s.mapping[m][0], s.shape.canonical);
    }
}

// Takes the iterator by value, so the caller's copy keeps its items and can be drained again from
// the other end.
std::vector<char32_t> drain(zel::char_::CaseMappingIter it, bool back) {
    std::vector<char32_t> v;
    for (;;) {
        zel::Option<char32_t> c = back ? it.next_back() : it.next();
        if (c.is_none()) return v;
        v.push_back(c.value());
    }
}

TEST(CaseIterators, YieldTheMappingFromEitherEnd) {
    struct Case {
        char32_t c;
        bool upper;
        std::vector<char32_t> want;
    };
    const Case cases[] = {
        {'A', false, {'a'}},      {0x130, false, {'i', 0x307}},
        {0xDF, true, {'S', 'S'}}, {0x390, true, {0x399, 0x308, 0x301}},
        {'1', true, {'1'}},
    };
    for (const Case& k : cases) {
        zel::char_::CaseMappingIter it = k.upper ? zel::char_::CaseMappingIter(zel::char_::ToUppercase(k.c))
                                                 : zel::char_::CaseMappingIter(zel::char_::ToLowercase(k.c));
        EXPECT_EQ(it.len(), k.want.size()) << hex(k.c);
        EXPECT_EQ(drain(it, false), k.want) << hex(k.c);
        std::vector<char32_t> rev(k.want.rbegin(), k.want.rend());
        EXPECT_EQ(drain(it, true), rev) << hex(k.c);
        // count and last use up the iterator they are called on, so each runs on a copy and it
        // stays full.
        zel::char_::CaseMappingIter c = it;
        EXPECT_EQ(c.count(), k.want.size());
        EXPECT_TRUE(c.next().is_none());
        zel::char_::CaseMappingIter l = it;
        EXPECT_EQ(l.last().value(), k.want.back());
        EXPECT_TRUE(l.next().is_none());
    }
}

// U+0390 maps to 0x399, 0x308, 0x301, and the return value is the number of steps that could not
// be taken.
TEST(CaseIterators, AdvanceReportsTheStepsNotTaken) {
    zel::char_::ToUppercase it(0x390);
    EXPECT_EQ(it.advance_by(1), 0u);
    EXPECT_EQ(it.next().value(), 0x308u);
    // One item is left, so of five steps one is taken and four are reported.
    EXPECT_EQ(it.advance_by(5), 4u);
    EXPECT_TRUE(it.next().is_none());
    zel::char_::ToUppercase b(0x390);
    EXPECT_EQ(b.advance_back_by(2), 0u);
    // Two steps from the back drop 0x301 and 0x308, leaving the first item.
    EXPECT_EQ(b.next_back().value(), 0x399u);
    EXPECT_EQ(b.len(), 0u);
    EXPECT_EQ(b.advance_by(0), 0u);
    EXPECT_TRUE(b.last().is_none());
}

}  // namespace
