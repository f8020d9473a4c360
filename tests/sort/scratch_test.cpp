// The stable sort's scratch, seen through the allocator shim that this
// program defines itself (support/alloc_shim.hpp).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/alloc_shim.hpp"
#include "zel/alloc_layer/slice/sort.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/panic/catch_unwind.hpp"

using namespace zel;

namespace {

namespace shim = zel_test::alloc_shim;
using shim::Call;
using shim::Op;

struct Rec40 {
    u64 key, idx, pad[3];
};
static_assert(sizeof(Rec40) == 40);
struct Rec200 {
    u64 key, idx;
    unsigned char pad[184];
};

template <typename T> std::vector<T> shuffled(usize n, u64 seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(n);
    for (usize i = 0; i < n; ++i) {
        v[i].key = rng() % (n / 4 + 1);
        v[i].idx = i;
    }
    return v;
}

auto by_key = [](const auto& a, const auto& b) { return a.key < b.key; };

// Sorts v stably while logging; the log's calls.
template <typename T> std::vector<Call> logged_sort(std::vector<T>& v, bool stable = true) {
    return shim::recorded([&] {
        if (stable) {
            zel::sort_by(v, by_key);
        } else {
            zel::sort_unstable_by(v, by_key);
        }
    });
}

// One allocation of the scratch, freed with the same layout.
void expect_one_scratch(const std::vector<Call>& calls, usize elements, usize elem_size, usize align) {
    ASSERT_EQ(calls.size(), 2u) << elements;
    EXPECT_EQ(calls[0].op, Op::Alloc);
    EXPECT_EQ(calls[0].size, elements * elem_size);
    EXPECT_EQ(calls[0].align, align);
    EXPECT_EQ(calls[1].op, Op::Dealloc);
    EXPECT_EQ(calls[1].ptr, calls[0].result);
    EXPECT_EQ(calls[1].size, calls[0].size);
    EXPECT_EQ(calls[1].align, align);
}

// Half the input or all of it up to 8 000 000 bytes, whichever is more; on
// the heap once more than 4096 bytes.
TEST(StableScratch, SizedByTheInput) {
    struct Row {
        usize n, scratch;
    };
    const Row rows[] = {{200'001, 200'000}, {500'000, 250'000}, {150, 150}, {103, 103}};
    for (const Row& r : rows) {
        std::vector<Rec40> v = shuffled<Rec40>(r.n, r.n);
        expect_one_scratch(logged_sort(v), r.scratch, sizeof(Rec40), alignof(Rec40));
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), by_key));
    }
    // 102 elements of 40 bytes fit the stack buffer.
    std::vector<Rec40> v = shuffled<Rec40>(102, 1);
    EXPECT_TRUE(logged_sort(v).empty());
    // 21 to 32 elements of 200 bytes: the whole input on the heap (only 20
    // fit the stack buffer).
    for (usize n = 21; n <= 32; ++n) {
        std::vector<Rec200> w = shuffled<Rec200>(n, n);
        expect_one_scratch(logged_sort(w), n, sizeof(Rec200), alignof(Rec200));
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end(), by_key));
    }
}

TEST(StableScratch, UnstableSortNeverAllocates) {
    for (usize n : {100, 5000, 300'000}) {
        std::vector<Rec40> v = shuffled<Rec40>(n, 9);
        EXPECT_TRUE(logged_sort(v, false).empty()) << n;
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), by_key));
    }
}

// A panicking comparison: the scratch is freed all the same.
TEST(StableScratch, FreedWhenTheComparisonPanics) {
    std::vector<Rec40> v = shuffled<Rec40>(10'000, 5);
    usize calls = 0;
    shim::journal.n = 0;
    shim::journal.on = true;
    auto r = zel::catch_unwind([&] {
        zel::sort_by(v, [&](const Rec40& a, const Rec40& b) {
            if (++calls == 50'000) ZEL_PANIC("stop");
            return a.key < b.key;
        });
    });
    shim::journal.on = false;
    ASSERT_TRUE(r.is_err());
    // The panic's own allocations (payload) may be logged too: find the
    // scratch by its size.
    usize scratch_bytes = 10'000 * sizeof(Rec40);
    int allocs = 0, frees = 0;
    for (const Call& c : shim::journal.taken()) {
        if (c.size != scratch_bytes) continue;
        (c.op == Op::Alloc ? allocs : frees)++;
    }
    EXPECT_EQ(allocs, 1);
    EXPECT_EQ(frees, 1);
}

}  // namespace
