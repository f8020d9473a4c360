// peers: icu-uc
// Lower and upper case of 1 MiB of ASCII and of mixed-script text against
// ICU's ucasemap_utf8ToLower/ToUpper (root locale), each into a new buffer.
#include <benchmark/benchmark.h>
#include <unicode/ucasemap.h>

#include <cstring>
#include <string>
#include <vector>

#include "mixed_text.hpp"
#include "zel/alloc_layer/str/case.hpp"

namespace {

using bench_text::repeated;

const std::string& ascii() {
    static std::string t = repeated({"The Quick Brown Fox jumps over the lazy dog; ",
                                      "PACK MY BOX with five dozen liquor jugs. ", "0123456789 {}[]()<>!?\n"});
    return t;
}

// Cased scripts (Latin, Cyrillic, Greek with sigmas, Armenian) beside
// uncased ones (Han, Arabic), with ordinary punctuation.
const std::string& mixed() {
    static std::string t = repeated({"Hello World, ", "Привет, Как Дела? ", "ΚΑΛΗΜΈΡΑ ΚΌΣΜΕ. ", "你好，世界！",
                                      "مرحبا بالعالم ", "Grüße aus Köln, STRASSE ", "Ça Va Très Bien. ",
                                      "Բարեւ Աշխարհ "});
    return t;
}

template <bool upper> void zel_case(benchmark::State& state, const std::string& t) {
    zel::Str s(t.data(), t.size());
    for (auto _ : state) {
        zel::string::String r = upper ? zel::str::to_uppercase(s) : zel::str::to_lowercase(s);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

template <bool upper> void icu_case(benchmark::State& state, const std::string& t) {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &err);
    if (U_FAILURE(err)) {
        state.SkipWithError("ucasemap_open failed");
        return;
    }
    for (auto _ : state) {
        // A new buffer of the input's length, grown once if too small, as
        // the library's own result is.
        std::vector<char> out(t.size());
        UErrorCode e = U_ZERO_ERROR;
        auto f = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
        int32_t n = f(map, out.data(), int32_t(out.size()), t.data(), int32_t(t.size()), &e);
        if (e == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(size_t(n));
            e = U_ZERO_ERROR;
            f(map, out.data(), int32_t(out.size()), t.data(), int32_t(t.size()), &e);
        }
        benchmark::DoNotOptimize(out.data());
    }
    ucasemap_close(map);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void zel_lower(benchmark::State& s, const std::string& t) { zel_case<false>(s, t); }
void zel_upper(benchmark::State& s, const std::string& t) { zel_case<true>(s, t); }
void icu_lower(benchmark::State& s, const std::string& t) { icu_case<false>(s, t); }
void icu_upper(benchmark::State& s, const std::string& t) { icu_case<true>(s, t); }

BENCHMARK_CAPTURE(zel_lower, ascii, ascii());
BENCHMARK_CAPTURE(icu_lower, ascii, ascii());
BENCHMARK_CAPTURE(zel_upper, ascii, ascii());
BENCHMARK_CAPTURE(icu_upper, ascii, ascii());
BENCHMARK_CAPTURE(zel_lower, mixed, mixed());
BENCHMARK_CAPTURE(icu_lower, mixed, mixed());
BENCHMARK_CAPTURE(zel_upper, mixed, mixed());
BENCHMARK_CAPTURE(icu_upper, mixed, mixed());

}  // namespace

BENCHMARK_MAIN();
