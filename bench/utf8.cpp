// peers: simdjson unistring
// UTF-8 validation of 1 MiB of ASCII and of mixed-script text against
// simdjson's validator and libunistring's u8_check; character counting of
// the same texts against a byte loop.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistr.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zel/base/str/count.hpp"
#include "zel/base/str/validations.hpp"

namespace {

constexpr size_t SIZE = 1 << 20;

// Text of one MiB made of the pieces, repeated, cut at a character
// boundary; 64-byte aligned.
struct Text {
    unsigned char* data;
    size_t len;
};

Text make_text(const std::vector<std::string>& pieces) {
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(64, SIZE + 64));
    size_t n = 0;
    for (size_t k = 0;; ++k) {
        const std::string& s = pieces[k % pieces.size()];
        if (n + s.size() > SIZE) break;
        std::memcpy(p + n, s.data(), s.size());
        n += s.size();
    }
    return Text{p, n};
}

const Text& ascii() {
    static Text t = make_text({"The quick brown fox jumps over the lazy dog; ",
                               "pack my box with five dozen liquor jugs. ", "0123456789 {}[]()<>!?\n"});
    return t;
}

// Sentences in Latin, Cyrillic, Greek, Han, Kana, Arabic, Devanagari and
// emoji, with the spaces and punctuation real text has.
const Text& mixed() {
    static Text t =
        make_text({"Hello world, ", "Привет, как дела? ", "Καλημέρα κόσμε. ", "你好，世界！", "こんにちは世界。",
                   "مرحبا بالعالم ", "नमस्ते दुनिया। ", "ok 😀👍 ", "Grüße aus Köln, ", "Ça va très bien. "});
    return t;
}

void set_bytes(benchmark::State& state, const Text& t) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.len));
}

void validate_zel(benchmark::State& state, const Text& t) {
    for (auto _ : state) {
        auto r = zel::str::from_utf8(zel::Bytes(t.data, t.len));
        benchmark::DoNotOptimize(r);
        if (!r.is_ok()) state.SkipWithError("not valid");
    }
    set_bytes(state, t);
}

void validate_simdjson(benchmark::State& state, const Text& t) {
    for (auto _ : state) {
        bool ok = simdjson::validate_utf8(reinterpret_cast<const char*>(t.data), t.len);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("not valid");
    }
    set_bytes(state, t);
}

void validate_u8_check(benchmark::State& state, const Text& t) {
    for (auto _ : state) {
        const uint8_t* bad = u8_check(t.data, t.len);
        benchmark::DoNotOptimize(bad);
        if (bad != nullptr) state.SkipWithError("not valid");
    }
    set_bytes(state, t);
}

void count_zel(benchmark::State& state, const Text& t) {
    zel::Str s(t.data, t.len);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        size_t n = zel::str::count::count_chars(s);
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, t);
}

// One byte at a time, as written.
__attribute__((noinline, optimize("no-tree-vectorize"))) size_t byte_loop(const unsigned char* p, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) c += (p[i] & 0xC0) != 0x80;
    return c;
}

// The same loop as the compiler vectorises it for the baseline target.
__attribute__((noinline)) size_t byte_loop_vectorised(const unsigned char* p, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) c += static_cast<signed char>(p[i]) >= -0x40;
    return c;
}

void count_byte_loop(benchmark::State& state, const Text& t) {
    for (auto _ : state) {
        size_t n = byte_loop(t.data, t.len);
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, t);
}

void count_byte_loop_vectorised(benchmark::State& state, const Text& t) {
    for (auto _ : state) {
        size_t n = byte_loop_vectorised(t.data, t.len);
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state, t);
}

#define TEXTS(fn)                                                              \
    BENCHMARK_CAPTURE(fn, ascii_1MiB, ascii())->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(fn, mixed_1MiB, mixed())->Unit(benchmark::kMicrosecond)

TEXTS(validate_zel);
TEXTS(validate_simdjson);
TEXTS(validate_u8_check);
TEXTS(count_zel);
TEXTS(count_byte_loop);
TEXTS(count_byte_loop_vectorised);

}  // namespace

BENCHMARK_MAIN();
