// Parsing f64 beside fast_float, std::from_chars and strtod: the shortest
// round-tripping texts of random bit patterns (17 digits and long
// exponents mostly) and short decimals ("12.345"). The library runs both as
// the inline template a caller compiles and as the exported instance.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zel/base/num/imp/dec2flt/dec2flt.hpp"

namespace {

// Two sets of 1024 texts are made with std::to_chars before main, and each benchmark parses one
// whole set per iteration. The benchmark argument picks the set through set(), and label() closes
// every run with the item count and the set's name. All parsers read the same std::string objects,
// differing only in how they take the text: as bytes, as a Str, as a pointer range or as a
// NUL-terminated string.
constexpr std::size_t N = 1024;

std::vector<std::string> shortest_of_random_bits() {
    std::mt19937_64 rng(42);
    std::vector<std::string> v;
    char buf[64];
    while (v.size() < N) {
        std::uint64_t b = rng();
        double d;
        std::memcpy(&d, &b, 8);
        // NaN differs from itself, and infinity minus infinity is NaN, which is not 0. Only finite
        // values pass both tests.
        if (!(d == d) || d - d != 0) continue;
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        // to_chars writes no NUL, so r.ptr bounds the text. The shortest form of a double has at
        // most 24 characters, well inside the 64.
        v.emplace_back(buf, r.ptr);
    }
    return v;
}

std::vector<std::string> short_decimals() {
    std::mt19937_64 rng(7);
    std::vector<std::string> v;
    char buf[64];
    for (std::size_t i = 0; i < N; ++i) {
        // A draw of 12345 gives "12.345" and 500000 gives "500"; the range is 0 to 999.999 with at
        // most three decimals.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(rng() % 1000000) / 1000.0);
        v.emplace_back(buf, r.ptr);
    }
    return v;
}

const std::vector<std::string> RANDOM = shortest_of_random_bits();
const std::vector<std::string> SHORT = short_decimals();

// Returns the global itself, not a copy, because label() tells the sets apart by address. Any
// argument other than 0 selects SHORT.
const std::vector<std::string>& set(int which) { return which == 0 ? RANDOM : SHORT; }

void label(benchmark::State& state, const std::vector<std::string>& v) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
    state.SetLabel(&v == &RANDOM ? "shortest of random bits" : "short decimals");
}

void BM_zel_inline(benchmark::State& state) {
    const auto& v = set(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& s : v) {
            auto r = zel::num::imp::dec2flt::dec2flt<double>(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
            benchmark::DoNotOptimize(r);
        }
    label(state, v);
}

void BM_zel_exported(benchmark::State& state) {
    const auto& v = set(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& s : v) {
            auto r = zel::num::imp::dec2flt::from_str_f64_from_str(zel::Str(s.data(), s.size()));
            benchmark::DoNotOptimize(r);
        }
    label(state, v);
}

void BM_fast_float(benchmark::State& state) {
    const auto& v = set(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& s : v) {
            double d;
            // The value arrives through d and the status in r, so both are kept alive.
            auto r = fast_float::from_chars(s.data(), s.data() + s.size(), d);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(d);
        }
    label(state, v);
}

void BM_std_from_chars(benchmark::State& state) {
    const auto& v = set(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& s : v) {
            double d;
            auto r = std::from_chars(s.data(), s.data() + s.size(), d);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(d);
        }
    label(state, v);
}

void BM_strtod(benchmark::State& state) {
    const auto& v = set(static_cast<int>(state.range(0)));
    // strtod takes no length and stops at the first character that does not fit, so it relies on
    // the NUL that c_str() supplies.
    for (auto _ : state)
        for (const auto& s : v) benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
    label(state, v);
}

// Arguments 0 and 1 are the selectors of set(): random bits, then short decimals.
BENCHMARK(BM_zel_inline)->Arg(0)->Arg(1);
BENCHMARK(BM_zel_exported)->Arg(0)->Arg(1);
BENCHMARK(BM_fast_float)->Arg(0)->Arg(1);
BENCHMARK(BM_std_from_chars)->Arg(0)->Arg(1);
BENCHMARK(BM_strtod)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
