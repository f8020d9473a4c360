// peers: absl_btree
// The ordered map against absl::btree_map and std::map, u64 keys and values,
// at 1K and 1M pairs: finding every key in a random order, inserting the
// keys in a random order into an empty map, and in-order iteration summing
// the values. Each peer gets the same keys (random, distinct) and the same
// lookup order.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "zel/alloc_layer/collections/btree/map/map.hpp"

namespace {

using u64 = std::uint64_t;

struct Keys {
    std::vector<u64> insert_order;
    std::vector<u64> find_order;
};

const Keys& keys(size_t n) {
    static std::map<size_t, Keys> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(n);
    std::vector<u64> k(n);
    for (auto& x : k) x = rng();
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    std::shuffle(k.begin(), k.end(), rng);
    Keys r{k, k};
    std::shuffle(r.find_order.begin(), r.find_order.end(), rng);
    return cache.emplace(n, std::move(r)).first->second;
}

// The three maps behind one interface.
struct Zel {
    zel::BTreeMap<u64, u64> m;
    void insert(u64 k, u64 v) { m.insert(k, v); }
    const u64* find(u64 k) const { return m.get(k); }
    u64 sum() const {
        u64 s = 0;
        for (auto [k, v] : m) s += v;
        return s;
    }
};
// The peers share one interface: insert_or_assign, find, and iteration.
template <typename Map> struct Peer {
    Map m;
    void insert(u64 k, u64 v) { m.insert_or_assign(k, v); }
    const u64* find(u64 k) const {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    u64 sum() const {
        u64 s = 0;
        for (const auto& [k, v] : m) s += v;
        return s;
    }
};
using Absl = Peer<absl::btree_map<u64, u64>>;
using Std = Peer<std::map<u64, u64>>;

template <typename M> void filled(M& m, const Keys& k) {
    for (u64 x : k.insert_order) m.insert(x, x ^ 1);
}

template <typename M> void find(benchmark::State& state) {
    const Keys& k = keys(state.range(0));
    M m;
    filled(m, k);
    for (auto _ : state) {
        u64 s = 0;
        for (u64 x : k.find_order) s += *m.find(x);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * k.find_order.size());
}

template <typename M> void insert(benchmark::State& state) {
    const Keys& k = keys(state.range(0));
    for (auto _ : state) {
        M m;
        filled(m, k);
        benchmark::DoNotOptimize(m.find(k.insert_order[0]));
        // Dropping the map is part of the run, as it is for every peer.
    }
    state.SetItemsProcessed(state.iterations() * k.insert_order.size());
}

template <typename M> void iterate(benchmark::State& state) {
    const Keys& k = keys(state.range(0));
    M m;
    filled(m, k);
    for (auto _ : state) benchmark::DoNotOptimize(m.sum());
    state.SetItemsProcessed(state.iterations() * k.insert_order.size());
}

#define SIDE_BY_SIDE(op)                                                \
    BENCHMARK(op<Zel>)->Name(#op "/zel")->Arg(1 << 10)->Arg(1 << 20);   \
    BENCHMARK(op<Absl>)->Name(#op "/absl")->Arg(1 << 10)->Arg(1 << 20); \
    BENCHMARK(op<Std>)->Name(#op "/std")->Arg(1 << 10)->Arg(1 << 20)

SIDE_BY_SIDE(find);
SIDE_BY_SIDE(insert);
SIDE_BY_SIDE(iterate);

}  // namespace

BENCHMARK_MAIN();
