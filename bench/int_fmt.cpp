// peers: fmt
// Integer formatting beside {fmt} and std::to_chars: decimal u64 and i32
// into a caller's buffer, and a three-argument line into an owned string.
// {fmt} runs twice: compiled (the format string turned into code) and with
// the format string read at run time, which is what the write driver does
// with its template.
// The values have mixed digit counts so the digit loop's branches are not
// trivially predicted.
#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/stack_buf.hpp"

namespace {

// Runs five integer-to-text routes over the same two tables, U64 and I32, which are filled once at
// start-up from a fixed seed. Each route is a template that takes a table, and the small BM_
// functions bind it to one of them. A pass formats the whole table into one reused stack buffer,
// so the item rate means values per second. The last two benchmarks instead build one owned line
// per iteration and walk the tables by index.
constexpr std::size_t N = 1024;

// Draws a digit count first and then a value below that power of ten, so short numbers are as
// likely as long ones. Drawing evenly over the whole type would give nearly all values close to
// full length.
template <typename T> std::vector<T> mixed_values() {
    std::mt19937_64 rng(42);
    std::vector<T> v;
    for (std::size_t i = 0; i < N; ++i) {
        // digits10 is 19 for u64 and 9 for i32, so the count runs from 1 to 19 or 1 to 9. If the
        // draw leaves 4, digits is 5, hi becomes 100000 and x lies in 0 to 99999. The largest hi,
        // 10 to the 19th, still fits in 64 bits.
        int digits = 1 + static_cast<int>(rng() % std::numeric_limits<T>::digits10);
        std::uint64_t hi = 1;
        for (int d = 0; d < digits; ++d) hi *= 10;
        T x = static_cast<T>(rng() % hi);
        // About half the signed values are negated. With at most nine digits, negation cannot
        // overflow. For unsigned types the && stops before rng() is called, so no draw is used up.
        if (std::is_signed_v<T> && (rng() & 1)) x = static_cast<T>(-x);
        v.push_back(x);
    }
    return v;
}

const std::vector<std::uint64_t> U64 = mixed_values<std::uint64_t>();
const std::vector<std::int32_t> I32 = mixed_values<std::int32_t>();

// Display through the front end and the write driver into a stack buffer.
template <typename T> void zel_display(benchmark::State& state, const std::vector<T>& values) {
    zel::fmt::StackBuf<32> buf;
    for (auto _ : state) {
        for (T v : values) {
            // Each value starts from an empty buffer. The longest text here is 19 digits, well
            // within 32 bytes.
            buf.clear();
            benchmark::DoNotOptimize(zel::fmt::write_to<"{}">(buf.as_write(), v));
            benchmark::DoNotOptimize(buf.as_str().chars);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// The formatter-free writer.
template <typename T> void zel_format_into(benchmark::State& state, const std::vector<T>& values) {
    zel::fmt::num::NumBufferFor<T> buf;
    for (auto _ : state) {
        for (T v : values) {
            zel::Str s = zel::fmt::num::format_into(v, buf);
            // Pointer and length are both kept alive, so neither can be optimised away.
            benchmark::DoNotOptimize(s.chars);
            benchmark::DoNotOptimize(s.len);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

template <typename T> void fmt_compiled(benchmark::State& state, const std::vector<T>& values) {
    char buf[32];
    for (auto _ : state) {
        for (T v : values) {
            // format_to writes no terminator and returns the position after the last character, so
            // end is the only record of the length.
            char* end = fmt::format_to(buf, FMT_COMPILE("{}"), v);
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(end);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

template <typename T> void fmt_runtime(benchmark::State& state, const std::vector<T>& values) {
    char buf[32];
    for (auto _ : state) {
        for (T v : values) {
            // fmt::runtime defers the parsing of the format string to the call, so every value
            // pays for it again.
            char* end = fmt::format_to(buf, fmt::runtime("{}"), v);
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(end);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

template <typename T> void std_to_chars(benchmark::State& state, const std::vector<T>& values) {
    char buf[32];
    for (auto _ : state) {
        for (T v : values) {
            // to_chars checks the end of the buffer. 32 bytes hold any value of either type, so
            // only the end pointer is used.
            std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(r.ptr);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_u64_zel_display(benchmark::State& s) { zel_display(s, U64); }
void BM_u64_zel_format_into(benchmark::State& s) { zel_format_into(s, U64); }
void BM_u64_fmt_format_to_compiled(benchmark::State& s) { fmt_compiled(s, U64); }
void BM_u64_fmt_format_to_runtime(benchmark::State& s) { fmt_runtime(s, U64); }
void BM_u64_std_to_chars(benchmark::State& s) { std_to_chars(s, U64); }
void BM_i32_zel_display(benchmark::State& s) { zel_display(s, I32); }
void BM_i32_zel_format_into(benchmark::State& s) { zel_format_into(s, I32); }
void BM_i32_fmt_format_to_compiled(benchmark::State& s) { fmt_compiled(s, I32); }
void BM_i32_fmt_format_to_runtime(benchmark::State& s) { fmt_runtime(s, I32); }
void BM_i32_std_to_chars(benchmark::State& s) { std_to_chars(s, I32); }
BENCHMARK(BM_u64_zel_display);
BENCHMARK(BM_u64_zel_format_into);
BENCHMARK(BM_u64_fmt_format_to_compiled);
BENCHMARK(BM_u64_fmt_format_to_runtime);
BENCHMARK(BM_u64_std_to_chars);
BENCHMARK(BM_i32_zel_display);
BENCHMARK(BM_i32_zel_format_into);
BENCHMARK(BM_i32_fmt_format_to_compiled);
BENCHMARK(BM_i32_fmt_format_to_runtime);
BENCHMARK(BM_i32_std_to_chars);

// "{} {:>8} {:#x}\n" into a new owned string.
void BM_line_zel_format(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // i wraps round the tables, and the third argument is the low 32 bits of the next u64. At
        // i = 1023 that next index is 1024 % N, which is 0.
        zel::string::String s =
            zel::format<"{} {:>8} {:#x}\n">(U64[i % N], I32[i % N], static_cast<std::uint32_t>(U64[(i + 1) % N]));
        benchmark::DoNotOptimize(s.data());
        ++i;
    }
    // One item is a whole line of three numbers, so this rate does not compare with the
    // single-value ones.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
void BM_line_fmt_format(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // For 7, -42 and 255 the line is 7, then -42 padded on the left to eight columns, then
        // 0xff and a newline.
        std::string s =
            fmt::format("{} {:>8} {:#x}\n", U64[i % N], I32[i % N], static_cast<std::uint32_t>(U64[(i + 1) % N]));
        benchmark::DoNotOptimize(s.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_line_zel_format);
BENCHMARK(BM_line_fmt_format);

}  // namespace

BENCHMARK_MAIN();
