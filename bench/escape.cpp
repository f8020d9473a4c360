// The Debug form of 1 MiB of text ("{:?}": quoted, escaped) into a sink
// that appends to a buffer, beside a plain byte loop that copies the text
// escaping only the double quote, the backslash and the control bytes:
// what escaping costs on top of copying. ASCII prose and mixed-script text
// with combining marks, emoji and a few escapes (line feeds, tabs, quotes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "mixed_text.hpp"
#include "zel/base/fmt/compile.hpp"

namespace {

using bench_text::repeated;

const std::string& ascii() {
    static std::string t = repeated({"The quick brown fox jumps over the lazy dog; ",
                                      "pack my box with \"five\" dozen liquor jugs. ", "0123456789 {}[]()<>!?\n"});
    return t;
}

const std::string& mixed() {
    static std::string t = repeated({"Hello world, ", "Привет, как дела? ", "Καλημέρα κόσμε. ", "你好，世界！",
                                      "こんにちは世界。", "नमस्ते दुनिया। ", "ok 😀👍 ❤️ ",
                                      "Grüße aus Köln, ", "Tiếng Việt: e\xCC\x81 a\xCC\x80. ",
                                      "\"quoted\"\tand C:\\path\n"});
    return t;
}

// Appends to a buffer reserved for the longest result; the escapes make the
// text at most ten times longer.
struct Sink {
    std::vector<char> buf;
    size_t len = 0;
    explicit Sink(size_t n) : buf(n * 10 + 16) {}
    zel::fmt::Result write_str(zel::Str s) {
        std::memcpy(buf.data() + len, s.chars, s.len);
        len += s.len;
        return zel::fmt::OK;
    }
};

void zel_debug(benchmark::State& state, const std::string& t) {
    Sink sink(t.size());
    zel::Str s(t.data(), t.size());
    for (auto _ : state) {
        sink.len = 0;
        zel::fmt::Result r = zel::fmt::write_to<"{:?}">(zel::fmt::as_dyn_write(sink), s);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.buf.data());
    }
    state.counters["out_bytes"] = double(sink.len);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// The peer: a quote, then each byte, with a backslash before '"' and '\',
// \t \n \r, and \u{..} for the other control bytes; then a quote.
void byte_loop(benchmark::State& state, const std::string& t) {
    std::vector<char> out(t.size() * 6 + 16);
    static const char HEX[] = "0123456789abcdef";
    size_t n = 0;
    for (auto _ : state) {
        char* d = out.data();
        *d++ = '"';
        for (unsigned char b : t) {
            if (b >= 0x20 && b != '"' && b != '\\' && b != 0x7F) {
                *d++ = char(b);
                continue;
            }
            *d++ = '\\';
            switch (b) {
                case '"':
                case '\\': *d++ = char(b); break;
                case '\t': *d++ = 't'; break;
                case '\n': *d++ = 'n'; break;
                case '\r': *d++ = 'r'; break;
                default:
                    *d++ = 'u';
                    *d++ = '{';
                    if (b >= 0x10) *d++ = HEX[b >> 4];
                    *d++ = HEX[b & 15];
                    *d++ = '}';
            }
        }
        *d++ = '"';
        n = size_t(d - out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = double(n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

BENCHMARK_CAPTURE(zel_debug, ascii, ascii());
BENCHMARK_CAPTURE(byte_loop, ascii, ascii());
BENCHMARK_CAPTURE(zel_debug, mixed, mixed());
BENCHMARK_CAPTURE(byte_loop, mixed, mixed());

}  // namespace

BENCHMARK_MAIN();
