// peers: icu-uc
// Property lookups over the code points of 1 MiB of mixed text against ICU:
// alphabetic, numeric (general category N: Nd, Nl, No), white space and
// grapheme extend. The text is decoded once; each run counts the code
// points that have the property. The library side is what a caller does:
// ASCII decided inline, the exported lookup for the rest. The text is
// drawn by sentences and by words; the non-ASCII code points of the
// sentences time the lookups alone. ICU is asked
// through u_hasBinaryProperty (and, where it has one, its direct query) and
// u_charType for the numeric category.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "mixed_text.hpp"
#include "zel/base/str/trim.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace {

namespace ud = zel::unicode::unicode_data;

// ASCII prose, Latin-1 and other European text, Greek, Cyrillic, Han and
// Kana, Devanagari and Vietnamese with combining marks, emoji with joiners
// and variation selectors, digits of several scripts, fractions and Roman
// numerals, and the no-break, em and ideographic spaces. All of it was
// assigned long before the data of either library, so both agree.
const std::vector<std::string> PIECES = {
    "The quick brown fox jumps over the lazy dog; it was 12:45 on 2024-03-07.\n",
    "Grüße aus Köln, ça va très bien, señor Núñez? Æsir, Øresund, Þórr. ",
    "Καλημέρα κόσμε, τι κάνεις; ",
    "Привет, как дела? Всё хорошо, спасибо. ",
    "你好，世界！今日は良い天気ですね。",
    "नमस्ते दुनिया। हिन्दी में लिखा। ",
    "Tiếng Việt có dấu: Nguyễn, e\xCC\x81, a\xCC\x80\xCC\xA3, o\xCC\x88. ",
    "ok 😀👍🏽 👨‍👩‍👧 ❤️ ",
    "٠١٢٣٤٥٦٧٨٩ ½ ¾ Ⅻ ² ³ ５６７ ",
    "price\xC2\xA0" "100\xE2\x80\x83" "euros\xE3\x80\x80" "end.\n",
};

std::vector<char32_t> decode(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

struct Text {
    std::vector<char32_t> cps;
    size_t bytes;
};

// 1 MiB of units (sentences or words) drawn at random, so that the
// branches of neither library see a short repeating pattern.
Text draw(const std::vector<std::string>& units) {
    std::string s = bench_text::drawn(units);
    return Text{decode(s), s.size()};
}

// Sentences in random order: each stays in its script, as running text
// does.
const Text& sentences() {
    static Text t = draw(PIECES);
    return t;
}

// Words drawn from all the sentences, each with the space after it: the
// script changes from word to word, the hard case for branches.
const Text& words() {
    static Text t = [] {
        std::vector<std::string> units;
        for (const std::string& p : PIECES) {
            size_t start = 0;
            for (size_t i = 0; i < p.size(); ++i) {
                if (p[i] == ' ' || p[i] == '\n') {
                    units.push_back(p.substr(start, i + 1 - start));
                    start = i + 1;
                }
            }
            if (start < p.size()) units.push_back(p.substr(start));
        }
        return draw(units);
    }();
    return t;
}

// The sentences without their ASCII code points: the lookups themselves,
// without the callers' ASCII test.
const Text& non_ascii() {
    static Text t = [] {
        Text r{{}, 0};
        for (char32_t c : sentences().cps) {
            if (c >= 0x80) {
                r.cps.push_back(c);
                r.bytes += c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            }
        }
        return r;
    }();
    return t;
}

// The library's properties as a caller asks them.
bool zel_alphabetic(char32_t c) {
    if (c < 0x80) return ((c | 0x20) - 'a') < 26;
    return ud::alphabetic::lookup_slow(c);
}
bool zel_numeric(char32_t c) {
    if (c < 0x80) return c - '0' < 10;
    return ud::n::lookup_slow(c);
}
bool zel_whitespace(char32_t c) { return zel::str::is_whitespace(c); }
bool zel_grapheme_extend(char32_t c) { return c >= 0x300 && ud::grapheme_extend::lookup_slow(c); }

bool icu_alphabetic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }
bool icu_alphabetic_direct(char32_t c) { return u_isUAlphabetic(UChar32(c)); }
bool icu_numeric(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0; }
bool icu_whitespace(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
bool icu_whitespace_direct(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }
bool icu_grapheme_extend(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND); }

using Query = bool (*)(char32_t);

template <Query Q> size_t count(const Text& t) {
    size_t n = 0;
    for (char32_t c : t.cps) n += Q(c);
    return n;
}

// Counts the code points of the text that have the property; fails the
// run if the other library answers otherwise for any of them. The query is
// a template argument, so each loop inlines its caller's part (the ASCII
// test): the exported lookups stay calls into the library, ICU's calls
// into libicuuc.
template <Query Q, Query OTHER, const Text& (*TEXT)()> void bm(benchmark::State& state) {
    const Text& t = TEXT();
    for (char32_t c : t.cps) {
        if (Q(c) != OTHER(c)) {
            state.SkipWithError("the library and ICU disagree on the text");
            return;
        }
    }
    for (auto _ : state) {
        size_t n = count<Q>(t);
        benchmark::DoNotOptimize(n);
    }
    state.counters["has"] = double(count<Q>(t)) / double(t.cps.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.cps.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.bytes));
}

BENCHMARK(bm<zel_alphabetic, icu_alphabetic, sentences>)->Name("alphabetic/sentences/zel");
BENCHMARK(bm<icu_alphabetic, zel_alphabetic, sentences>)->Name("alphabetic/sentences/icu_hasBinaryProperty");
BENCHMARK(bm<icu_alphabetic_direct, zel_alphabetic, sentences>)->Name("alphabetic/sentences/icu_isUAlphabetic");
BENCHMARK(bm<zel_numeric, icu_numeric, sentences>)->Name("numeric/sentences/zel");
BENCHMARK(bm<icu_numeric, zel_numeric, sentences>)->Name("numeric/sentences/icu_charType");
BENCHMARK(bm<zel_whitespace, icu_whitespace, sentences>)->Name("whitespace/sentences/zel");
BENCHMARK(bm<icu_whitespace, zel_whitespace, sentences>)->Name("whitespace/sentences/icu_hasBinaryProperty");
BENCHMARK(bm<icu_whitespace_direct, zel_whitespace, sentences>)->Name("whitespace/sentences/icu_isUWhiteSpace");
BENCHMARK(bm<zel_grapheme_extend, icu_grapheme_extend, sentences>)->Name("grapheme_extend/sentences/zel");
BENCHMARK(bm<icu_grapheme_extend, zel_grapheme_extend, sentences>)->Name("grapheme_extend/sentences/icu_hasBinaryProperty");

BENCHMARK(bm<zel_alphabetic, icu_alphabetic, words>)->Name("alphabetic/words/zel");
BENCHMARK(bm<icu_alphabetic, zel_alphabetic, words>)->Name("alphabetic/words/icu_hasBinaryProperty");
BENCHMARK(bm<icu_alphabetic_direct, zel_alphabetic, words>)->Name("alphabetic/words/icu_isUAlphabetic");
BENCHMARK(bm<zel_numeric, icu_numeric, words>)->Name("numeric/words/zel");
BENCHMARK(bm<icu_numeric, zel_numeric, words>)->Name("numeric/words/icu_charType");
BENCHMARK(bm<zel_whitespace, icu_whitespace, words>)->Name("whitespace/words/zel");
BENCHMARK(bm<icu_whitespace, zel_whitespace, words>)->Name("whitespace/words/icu_hasBinaryProperty");
BENCHMARK(bm<icu_whitespace_direct, zel_whitespace, words>)->Name("whitespace/words/icu_isUWhiteSpace");
BENCHMARK(bm<zel_grapheme_extend, icu_grapheme_extend, words>)->Name("grapheme_extend/words/zel");
BENCHMARK(bm<icu_grapheme_extend, zel_grapheme_extend, words>)->Name("grapheme_extend/words/icu_hasBinaryProperty");

BENCHMARK(bm<zel_alphabetic, icu_alphabetic, non_ascii>)->Name("alphabetic/non_ascii/zel");
BENCHMARK(bm<icu_alphabetic, zel_alphabetic, non_ascii>)->Name("alphabetic/non_ascii/icu_hasBinaryProperty");
BENCHMARK(bm<icu_alphabetic_direct, zel_alphabetic, non_ascii>)->Name("alphabetic/non_ascii/icu_isUAlphabetic");
BENCHMARK(bm<zel_numeric, icu_numeric, non_ascii>)->Name("numeric/non_ascii/zel");
BENCHMARK(bm<icu_numeric, zel_numeric, non_ascii>)->Name("numeric/non_ascii/icu_charType");
BENCHMARK(bm<zel_whitespace, icu_whitespace, non_ascii>)->Name("whitespace/non_ascii/zel");
BENCHMARK(bm<icu_whitespace, zel_whitespace, non_ascii>)->Name("whitespace/non_ascii/icu_hasBinaryProperty");
BENCHMARK(bm<icu_whitespace_direct, zel_whitespace, non_ascii>)->Name("whitespace/non_ascii/icu_isUWhiteSpace");
BENCHMARK(bm<zel_grapheme_extend, icu_grapheme_extend, non_ascii>)->Name("grapheme_extend/non_ascii/zel");
BENCHMARK(bm<icu_grapheme_extend, zel_grapheme_extend, non_ascii>)->Name("grapheme_extend/non_ascii/icu_hasBinaryProperty");

}  // namespace

BENCHMARK_MAIN();
