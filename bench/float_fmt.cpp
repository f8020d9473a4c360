// peers: fmt
// Float formatting beside std::to_chars, {fmt} (compiled and run-time
// format strings) and snprintf: shortest Display of random bit patterns and
// of short decimals, and 17 fixed fraction digits, each into a caller's
// buffer. The library runs through the front end and the write driver into
// a stack buffer, as a program's format request would.
#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/stack_buf.hpp"

namespace {

// Three sets of 1024 doubles are built once from fixed seeds, and each formatter is timed over
// them. A formatter function passes a lambda to each(), which calls it for every value of a set in
// every iteration and reports the values as items. The thin BM_ functions bind a formatter to the
// random or the short set, while the fixed17 group runs over the moderate set directly. Each run
// keeps one stack buffer and overwrites it value by value, so no run's text outlives the next
// value.
constexpr std::size_t N = 1024;

std::vector<double> random_bits() {
    std::mt19937_64 rng(42);
    std::vector<double> v;
    // Patterns with an all-ones exponent, about 1 in 2048, are infinities or NaN and are dropped,
    // so the loop runs until N values are accepted instead of counting draws.
    while (v.size() < N) {
        std::uint64_t b = rng();
        double d;
        // Copies the bits unchanged. A numeric cast would round b to a double near its integer
        // value, and the set would lose its spread over the whole exponent range.
        std::memcpy(&d, &b, 8);
        if (std::isfinite(d)) v.push_back(d);
    }
    return v;
}

// Up to 7 significant digits, scaled by up to 10^-6: prices, readings.
std::vector<double> short_decimals() {
    std::mt19937_64 rng(43);
    std::vector<double> v;
    for (std::size_t i = 0; i < N; ++i) {
        double m = static_cast<double>(rng() % 10000000);
        // A draw of 1234567 with exponent 4 gives 123.4567. Both operands are whole numbers a
        // double holds exactly, so the one rounded division yields the double nearest to that
        // decimal, and its shortest form has at most 7 digits.
        v.push_back(m / std::pow(10.0, static_cast<double>(rng() % 7)));
    }
    return v;
}

// Magnitudes whose 17 fraction digits stay short enough to compare.
std::vector<double> moderate() {
    std::mt19937_64 rng(44);
    std::vector<double> v;
    for (std::size_t i = 0; i < N; ++i) {
        std::uint64_t b = rng();
        double d;
        std::memcpy(&d, &b, 8);
        int unused_exp;
        // For a finite d, frexp keeps the sign and a fraction of magnitude in [0.5, 1), and ldexp
        // scales it by 2^-30 to 2^29, so magnitudes run from 2^-31 to just under 2^29. The
        // remainder is cast to int before 30 is subtracted, since an unsigned subtraction would
        // wrap for draws below 30.
        v.push_back(std::ldexp(std::frexp(d, &unused_exp), static_cast<int>(rng() % 60) - 30));
    }
    return v;
}

// The sets are filled during static initialisation, before main, so generating them is in no
// timing.
const std::vector<double> BITS = random_bits();
const std::vector<double> SHORT = short_decimals();
const std::vector<double> MODERATE = moderate();

template <typename F> void each(benchmark::State& state, const std::vector<double>& values, F&& f) {
    for (auto _ : state)
        for (double v : values) f(v);
    // The reported time is for a whole pass of 1024 values; the items figure turns it into a rate
    // per value.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void zel_display(benchmark::State& state, const std::vector<double>& values) {
    // Plain notation needs up to 327 characters for a double: a sign, "0." and 324 places for the
    // tiniest ones. The buffer serves the whole run, so it is cleared before each value.
    zel::fmt::StackBuf<400> buf;
    each(state, values, [&](double v) {
        buf.clear();
        benchmark::DoNotOptimize(zel::fmt::write_to<"{}">(buf.as_write(), v));
        // The text pointer goes to DoNotOptimize as well as the status, so that the written
        // characters count as used.
        benchmark::DoNotOptimize(buf.as_str().chars);
    });
}
// Debug: exponential form for large and tiny magnitudes, as to_chars picks
// scientific notation for them.
void zel_debug(benchmark::State& state, const std::vector<double>& values) {
    zel::fmt::StackBuf<400> buf;
    each(state, values, [&](double v) {
        buf.clear();
        benchmark::DoNotOptimize(zel::fmt::write_to<"{:?}">(buf.as_write(), v));
        benchmark::DoNotOptimize(buf.as_str().chars);
    });
}
void zel_lower_exp(benchmark::State& state, const std::vector<double>& values) {
    zel::fmt::StackBuf<400> buf;
    each(state, values, [&](double v) {
        buf.clear();
        benchmark::DoNotOptimize(zel::fmt::write_to<"{:e}">(buf.as_write(), v));
        benchmark::DoNotOptimize(buf.as_str().chars);
    });
}
void std_to_chars_scientific(benchmark::State& state, const std::vector<double>& values) {
    char buf[400];
    each(state, values, [&](double v) {
        // With no precision given, this writes the shortest digits that read back as v, always
        // with an exponent, which makes it the counterpart of {:e}.
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(r.ptr);
    });
}
void std_to_chars(benchmark::State& state, const std::vector<double>& values) {
    // Plain notation, as Display writes it.
    char buf[400];
    each(state, values, [&](double v) {
        // A value near 1e300 fills 301 characters here. The 400 bytes hold any double in this
        // form, so the error code is not examined.
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(r.ptr);
    });
}
void std_to_chars_any(benchmark::State& state, const std::vector<double>& values) {
    // Shortest of plain and scientific: fewer characters for extreme values.
    char buf[400];
    each(state, values, [&](double v) {
        // Without a format the shorter notation wins and a tie goes to plain: 100000 becomes
        // "1e+05", 5 characters against 6.
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(r.ptr);
    });
}
void fmt_compiled(benchmark::State& state, const std::vector<double>& values) {
    char buf[400];
    each(state, values, [&](double v) {
        // The format string is parsed at compile time. format_to is given no bound and writes no
        // NUL, so the buffer must hold the longest text and the returned pointer marks its end.
        char* end = fmt::format_to(buf, FMT_COMPILE("{}"), v);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(end);
    });
}
void fmt_runtime(benchmark::State& state, const std::vector<double>& values) {
    char buf[400];
    each(state, values, [&](double v) {
        // fmt::runtime leaves the parsing of "{}" to each call, which the compiled variant avoids.
        char* end = fmt::format_to(buf, fmt::runtime("{}"), v);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(end);
    });
}

// BENCHMARK registers a function that takes only the State, so each wrapper fixes the set, and its
// name is what the report shows.
void BM_bits_zel_display(benchmark::State& s) { zel_display(s, BITS); }
void BM_bits_zel_debug(benchmark::State& s) { zel_debug(s, BITS); }
void BM_bits_zel_lower_exp(benchmark::State& s) { zel_lower_exp(s, BITS); }
void BM_bits_std_to_chars_fixed(benchmark::State& s) { std_to_chars(s, BITS); }
void BM_bits_std_to_chars_scientific(benchmark::State& s) { std_to_chars_scientific(s, BITS); }
void BM_bits_std_to_chars(benchmark::State& s) { std_to_chars_any(s, BITS); }
void BM_bits_fmt_format_to_compiled(benchmark::State& s) { fmt_compiled(s, BITS); }
void BM_bits_fmt_format_to_runtime(benchmark::State& s) { fmt_runtime(s, BITS); }
// The short set leaves out the Debug, {:e} and scientific runs.
void BM_short_zel_display(benchmark::State& s) { zel_display(s, SHORT); }
void BM_short_std_to_chars_fixed(benchmark::State& s) { std_to_chars(s, SHORT); }
void BM_short_std_to_chars(benchmark::State& s) { std_to_chars_any(s, SHORT); }
void BM_short_fmt_format_to_compiled(benchmark::State& s) { fmt_compiled(s, SHORT); }
void BM_short_fmt_format_to_runtime(benchmark::State& s) { fmt_runtime(s, SHORT); }
BENCHMARK(BM_bits_zel_display);
BENCHMARK(BM_bits_zel_debug);
BENCHMARK(BM_bits_zel_lower_exp);
BENCHMARK(BM_bits_std_to_chars_fixed);
BENCHMARK(BM_bits_std_to_chars_scientific);
BENCHMARK(BM_bits_std_to_chars);
BENCHMARK(BM_bits_fmt_format_to_compiled);
BENCHMARK(BM_bits_fmt_format_to_runtime);
BENCHMARK(BM_short_zel_display);
BENCHMARK(BM_short_std_to_chars_fixed);
BENCHMARK(BM_short_std_to_chars);
BENCHMARK(BM_short_fmt_format_to_compiled);
BENCHMARK(BM_short_fmt_format_to_runtime);

// {:.17}: exact digits, 17 after the point.
void BM_fixed17_zel(benchmark::State& state) {
    // Finite values of this set stay below 2^29, so the longest text is 28 characters: a sign, 9
    // digits, the point and 17 digits.
    zel::fmt::StackBuf<400> buf;
    each(state, MODERATE, [&](double v) {
        buf.clear();
        benchmark::DoNotOptimize(zel::fmt::write_to<"{:.17}">(buf.as_write(), v));
        benchmark::DoNotOptimize(buf.as_str().chars);
    });
}
void BM_fixed17_snprintf(benchmark::State& state) {
    char buf[400];
    each(state, MODERATE, [&](double v) {
        int n = std::snprintf(buf, sizeof buf, "%.17f", v);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(n);
    });
}
void BM_fixed17_std_to_chars(benchmark::State& state) {
    char buf[400];
    each(state, MODERATE, [&](double v) {
        // A precision replaces the shortest form by correct rounding at that place: 0.1 becomes
        // 0.10000000000000001.
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 17);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(r.ptr);
    });
}
void BM_fixed17_fmt_format_to_compiled(benchmark::State& state) {
    char buf[400];
    each(state, MODERATE, [&](double v) {
        // The f is needed: without it {fmt} takes .17 as significant digits, while the library's
        // {:.17} counts places after the point.
        char* end = fmt::format_to(buf, FMT_COMPILE("{:.17f}"), v);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(end);
    });
}
BENCHMARK(BM_fixed17_zel);
BENCHMARK(BM_fixed17_snprintf);
BENCHMARK(BM_fixed17_std_to_chars);
BENCHMARK(BM_fixed17_fmt_format_to_compiled);

}  // namespace

BENCHMARK_MAIN();
