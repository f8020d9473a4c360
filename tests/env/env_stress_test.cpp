// Setting, removing and reading variables from many threads at once. Every
// read happens under the environment lock and copies the value before the
// lock is released, so no reader sees a value half written or freed;
// ThreadSanitizer (this test runs in its configuration too) sees every
// access ordered by the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zel/system/env/env.hpp"

namespace {

// Values carry their own check: "<writer>:<round>:" then the same letter
// repeated up to a length that depends on the round.
std::string value_for(int writer, int round) {
    std::string v = std::to_string(writer) + ":" + std::to_string(round) + ":";
    v.append(static_cast<size_t>(8 + round % 700), static_cast<char>('a' + writer));
    return v;
}

bool well_formed(const std::string& v) {
    size_t c1 = v.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    int writer = std::stoi(v.substr(0, c1));
    int round = std::stoi(v.substr(c1 + 1, c2 - c1 - 1));
    return v == value_for(writer, round);
}

zel::env::OsStr bytes(const std::string& s) {
    return zel::env::OsStr(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

TEST(EnvStress, ConcurrentSetRemoveAndReads) {
    constexpr int WRITERS = 4, READERS = 4, ROUNDS = 1500, KEYS = 3;
    std::atomic<int> bad{0}, seen{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back([w] {
            for (int r = 0; r < ROUNDS; ++r) {
                std::string key = "ZEL_STRESS_" + std::to_string(r % KEYS);
                std::string val = value_for(w, r);
                if (r % 5 == 4) EXPECT_TRUE(zel::env::remove_var(bytes(key)).is_ok());
                else EXPECT_TRUE(zel::env::set_var(bytes(key), bytes(val)).is_ok());
            }
        });
    for (int t = 0; t < READERS; ++t)
        threads.emplace_back([&, t] {
            int n = 0;
            while (!done.load(std::memory_order_relaxed) || n < 50) {
                ++n;
                if ((n + t) % 8 == 0) {
                    // A whole snapshot: every stress entry in it is whole.
                    zel::env::VarsOs v = zel::env::vars_os();
                    for (zel::Option<zel::sys::env::common::EnvPair> p = v.next(); p.is_some(); p = v.next()) {
                        std::string k(reinterpret_cast<const char*>(p.value_unchecked().key.as_bytes().ptr),
                                      p.value_unchecked().key.len());
                        if (k.rfind("ZEL_STRESS_", 0) != 0) continue;
                        std::string val(reinterpret_cast<const char*>(p.value_unchecked().value.as_bytes().ptr),
                                        p.value_unchecked().value.len());
                        if (!well_formed(val)) bad.fetch_add(1);
                    }
                    continue;
                }
                std::string key = "ZEL_STRESS_" + std::to_string(n % KEYS);
                zel::Result<zel::string::String, zel::env::VarError> r = zel::env::var(bytes(key));
                if (r.is_ok()) {
                    seen.fetch_add(1, std::memory_order_relaxed);
                    zel::Str s = r.value_unchecked().as_str();
                    if (!well_formed(std::string(s.chars, s.len))) bad.fetch_add(1);
                } else if (r.error_unchecked().kind() != zel::env::VarError::Kind::NotPresent) {
                    bad.fetch_add(1);
                }
            }
        });
    for (int w = 0; w < WRITERS; ++w) threads[static_cast<size_t>(w)].join();
    done.store(true);
    for (size_t i = WRITERS; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seen.load(), 0);
    for (int k = 0; k < KEYS; ++k) EXPECT_TRUE(zel::env::remove_var(bytes("ZEL_STRESS_" + std::to_string(k))).is_ok());
}

}  // namespace
