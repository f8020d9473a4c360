// Integer parsing against std::from_chars, over the same 1024 decimal texts
// of each kind: u64 of every length (the magnitude's digit count uniform in
// 1..20, so both the unchecked and the checked digits are exercised) and
// i32 of every length with both signs. Each iteration parses all texts and
// sums the values, so neither side can skip work.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zel/base/num/parse.hpp"

namespace {

// Times two integer parsers on one shared set of decimal strings. texts() builds the set once; a
// u64 pair and an i32 pair of benchmarks then walk the same strings in the same order and add up
// the parsed values. Both members of a pair treat a failed parse alike, so their loops differ only
// in the parser called.
constexpr size_t COUNT = 1024;

struct Texts {
    std::vector<std::string> u64s, i32s;
};

// The first caller builds the set and later callers get the same object. The benchmarks fetch it
// before their timed loop, so generation is not measured. The fixed seed gives the same strings on
// each run as long as the order of the rng() calls stays unchanged.
const Texts& texts() {
    static const Texts t = [] {
        Texts r;
        std::mt19937_64 rng(20261222);
        for (size_t i = 0; i < COUNT; ++i) {
            int digits = static_cast<int>(rng() % 20) + 1;
            uint64_t v = rng();
            std::string s = std::to_string(v);
            // Cutting keeps the leading digits, so the text still fits u64: 18446744073709551615
            // cut to 3 digits is 184. A value already shorter than the drawn length stays as it
            // is.
            if (static_cast<int>(s.size()) > digits) s.resize(static_cast<size_t>(digits));
            r.u64s.push_back(s);
            int d32 = static_cast<int>(rng() % 10) + 1;
            // The mask keeps the magnitude within 0..2147483647, so it fits i32 with either sign;
            // -2147483648 does not occur.
            std::string m = std::to_string(static_cast<uint32_t>(rng()) & 0x7fffffff);
            if (static_cast<int>(m.size()) > d32) m.resize(static_cast<size_t>(d32));
            r.i32s.push_back((rng() & 1) ? "-" + m : m);
        }
        return r;
    }();
    return t;
}

zel::Bytes bytes(const std::string& s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }

void BM_u64_zel(benchmark::State& state) {
    const auto& t = texts().u64s;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto& s : t) {
            auto r = zel::num::from_ascii_bytes_radix_impl<zel::u64>(bytes(s), 10);
            sum += r.is_ok() ? r.value_unchecked() : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_u64_zel);

void BM_u64_from_chars(benchmark::State& state) {
    const auto& t = texts().u64s;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto& s : t) {
            uint64_t v = 0;
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            sum += r.ec == std::errc() ? v : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_u64_from_chars);

void BM_i32_zel(benchmark::State& state) {
    const auto& t = texts().i32s;
    for (auto _ : state) {
        // 1024 values of up to 2^31 can add up to about 2^41, which an i32 sum could not hold.
        int64_t sum = 0;
        for (const auto& s : t) {
            auto r = zel::num::from_ascii_bytes_radix_impl<zel::i32>(bytes(s), 10);
            sum += r.is_ok() ? r.value_unchecked() : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_i32_zel);

void BM_i32_from_chars(benchmark::State& state) {
    const auto& t = texts().i32s;
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& s : t) {
            int32_t v = 0;
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            sum += r.ec == std::errc() ? v : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_i32_from_chars);

}  // namespace

BENCHMARK_MAIN();
