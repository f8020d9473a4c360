// objects: zel/base/num/imp/flt2dec/strategy/dragon.cpp zel/base/num/imp/flt2dec/strategy/grisu.cpp
// Float digit generation beside std::to_chars and snprintf: the shortest
// digits of random f64 bit patterns and of short decimals (Grisu with its
// fallback, and Dragon4 alone), and 17 exact significant digits. The peers
// also lay the text out, which the digit generators leave to their callers,
// so the figures bound the digit part from above. The fallback counters
// say how often Grisu declined and Dragon4 decided.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"
#include "zel/base/num/imp/flt2dec/strategy/grisu.hpp"

namespace {

namespace flt2dec = zel::num::imp::flt2dec;
namespace grisu = flt2dec::strategy::grisu;
namespace dragon = flt2dec::strategy::dragon;

// Digit generators and their peers are timed one value per iteration over two sets of 4096
// positive doubles, each built on first use and kept. The sets hold neither zero, infinity nor
// NaN, and the benchmarks depend on it: they take the finite part of decode()'s result without
// testing the kind. The runs form three groups: shortest digits, 17 significant digits, and digits
// down to 10^-17. After its timed loop each Grisu run makes one more pass over the set to count
// how often Grisu alone gives no answer.
const std::vector<double>& random_bits() {
    static std::vector<double> v = [] {
        std::mt19937_64 rng(1);
        std::vector<double> out;
        while (out.size() < 4096) {
            double d = std::bit_cast<double>(rng());
            if (std::isfinite(d) && d != 0) out.push_back(std::fabs(d));
        }
        return out;
    }();
    return v;
}

// Values such as 12.5, 0.031 or 7e-5: few digits, mixed magnitudes.
const std::vector<double>& short_decimals() {
    static std::vector<double> v = [] {
        std::mt19937_64 rng(2);
        std::vector<double> out;
        for (int i = 0; i < 4096; ++i) {
            int digits = 1 + static_cast<int>(rng() % 6);
            // The digit count is drawn first, so that short numbers come up as often as long ones;
            // a single draw up to 10^6 would give six digits about nine times in ten. Adding 1
            // keeps m, and so the value, from being zero.
            long m = 1 + static_cast<long>(rng() % static_cast<unsigned long>(std::pow(10, digits)));
            // Gives -10 to 10. The cast comes before the subtraction, which would wrap on the
            // unsigned draw.
            int e = static_cast<int>(rng() % 21) - 10;
            char text[64];
            std::snprintf(text, sizeof text, "%lde%d", m, e);
            // Going through text, as in "125e-1" for 12.5, gives the double nearest to the
            // decimal. Scaling m by a power of ten in floating point could land on a neighbour
            // that needs many more digits.
            out.push_back(std::strtod(text, nullptr));
        }
        return out;
    }();
    return v;
}

const std::vector<double>& values(int which) { return which == 0 ? random_bits() : short_decimals(); }

void zel_grisu_shortest(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    zel::u8 buf[flt2dec::MAX_SIG_DIGITS];
    size_t i = 0, fallbacks = 0, n = 0;
    for (auto _ : state) {
        // The mask walks the set in a circle: 4096 is a power of two, so i = 4096 reads element 0
        // again. It must change together with the size of the sets. Decoding is inside the timed
        // loop.
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(v[i++ & 4095]).full.finite;
        auto r = grisu::format_shortest(d, zel::BytesMut(buf, sizeof buf));
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
    // format_shortest does not tell which algorithm decided, so the count uses the _opt form,
    // which returns none when Grisu declines. The loop above has ended by then, so this pass is
    // not timed, and it visits each value once however many iterations ran.
    for (double x : v) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(x).full.finite;
        fallbacks += grisu::format_shortest_opt(d, zel::BytesMut(buf, sizeof buf)).is_none();
        ++n;
    }
    // A share of the set: 20 declined values out of 4096 show as about 0.49.
    state.counters["fallback_%"] = 100.0 * static_cast<double>(fallbacks) / static_cast<double>(n);
}

void zel_dragon_shortest(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    zel::u8 buf[flt2dec::MAX_SIG_DIGITS];
    size_t i = 0;
    for (auto _ : state) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(v[i++ & 4095]).full.finite;
        // Dragon4 runs on every value here, which shows what a declined value costs beyond the
        // Grisu attempt.
        auto r = dragon::format_shortest(d, zel::BytesMut(buf, sizeof buf));
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
}

void std_to_chars_shortest(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    // The shortest text of a positive double has at most 23 characters.
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ & 4095]);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
}

void zel_grisu_exact17(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    // The buffer length is the request: format_exact is asked for as many digits as fit, here 17.
    zel::u8 buf[17];
    size_t i = 0, fallbacks = 0, n = 0;
    for (auto _ : state) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(v[i++ & 4095]).full.finite;
        // The last argument is the lowest decimal place wanted. INT16_MIN lies far below the last
        // place of any double, 10^-1074, so only the buffer length limits the digits.
        auto r = grisu::format_exact(d, zel::BytesMut(buf, sizeof buf), INT16_MIN);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
    for (double x : v) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(x).full.finite;
        // Buffer and limit must match the timed call, or the counter would describe a different
        // request.
        fallbacks += grisu::format_exact_opt(d, zel::BytesMut(buf, sizeof buf), INT16_MIN).is_none();
        ++n;
    }
    state.counters["fallback_%"] = 100.0 * static_cast<double>(fallbacks) / static_cast<double>(n);
}

void snprintf_exact17(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        // One digit before the point and 16 after it make the 17 significant digits.
        int r = std::snprintf(buf, sizeof buf, "%.16e", v[i++ & 4095]);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
}

void std_to_chars_exact17(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ & 4095], std::chars_format::scientific, 16);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
}

// {:.17}: the digits down to 10^-17, as many as the value has (capped by
// the bound of its meaningful digits).
void zel_grisu_fixed17(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    zel::u8 buf[1024];
    size_t i = 0, fallbacks = 0, n = 0;
    for (auto _ : state) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(v[i++ & 4095]).full.finite;
        // Here the place limit decides: 0.031 yields digits from 10^-2 to 10^-17, at most 16, and
        // a value like 1e-300 has none above the limit. The slice length follows the value's
        // binary exponent and must stay within the 1024 bytes of buf.
        auto r = grisu::format_exact(d, zel::BytesMut(buf, flt2dec::estimate_max_buf_len(d.exp)), -17);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
    for (double x : v) {
        flt2dec::decoder::Decoded d = flt2dec::decoder::decode(x).full.finite;
        fallbacks +=
            grisu::format_exact_opt(d, zel::BytesMut(buf, flt2dec::estimate_max_buf_len(d.exp)), -17).is_none();
        ++n;
    }
    state.counters["fallback_%"] = 100.0 * static_cast<double>(fallbacks) / static_cast<double>(n);
}

void snprintf_fixed17(benchmark::State& state) {
    const auto& v = values(static_cast<int>(state.range(0)));
    char buf[400];
    size_t i = 0;
    for (auto _ : state) {
        // The largest doubles have 309 digits before the point, so with the point, 17 places and
        // the NUL the text takes at most 328 bytes.
        int r = std::snprintf(buf, sizeof buf, "%.17f", v[i++ & 4095]);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(buf);
    }
}

// Argument 0: random bit patterns; 1: short decimals.
BENCHMARK(zel_grisu_shortest)->Arg(0)->Arg(1);
BENCHMARK(zel_dragon_shortest)->Arg(0)->Arg(1);
BENCHMARK(std_to_chars_shortest)->Arg(0)->Arg(1);
BENCHMARK(zel_grisu_exact17)->Arg(0)->Arg(1);
BENCHMARK(std_to_chars_exact17)->Arg(0)->Arg(1);
BENCHMARK(snprintf_exact17)->Arg(0)->Arg(1);
BENCHMARK(zel_grisu_fixed17)->Arg(0)->Arg(1);
BENCHMARK(snprintf_fixed17)->Arg(0)->Arg(1);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be a global function.
BENCHMARK_MAIN();
