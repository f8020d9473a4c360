// Texts of about 1 MiB made of pieces for the text benchmarks: the pieces
// over and over in order, or drawn at random so that no branch predictor
// sees a short repeating pattern. Never longer than TEXT_SIZE bytes, and
// only whole pieces, so multi-byte sequences are never cut.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench_text {

constexpr size_t TEXT_SIZE = 1 << 20;

inline std::string repeated(const std::vector<std::string>& pieces) {
    std::string s;
    for (size_t k = 0;; ++k) {
        const std::string& p = pieces[k % pieces.size()];
        if (s.size() + p.size() > TEXT_SIZE) break;
        s += p;
    }
    return s;
}

// The same seed every run, so every run times the same text.
inline std::string drawn(const std::vector<std::string>& pieces) {
    std::mt19937 rng(12);
    std::string s;
    for (;;) {
        const std::string& p = pieces[rng() % pieces.size()];
        if (s.size() + p.size() > TEXT_SIZE) break;
        s += p;
    }
    return s;
}

}  // namespace bench_text
