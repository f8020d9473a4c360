// The stable and the unstable sort against independent oracles: Python's
// sorted(key=...) for the exact stable order of generated cases (read at
// run time), std::stable_sort and std::sort on large inputs; comparisons
// that are no total order, that panic or throw; element types that are not
// byte-copyable; McIlroy's adversary against the pivot choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zel/alloc_layer/slice/sort.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/panicking/panicking.hpp"

using namespace zel;

namespace {

const char* const ORD_VIOLATION = "user-provided comparison function does not correctly implement a total order";

// ------------------------------------------------------------- elements

struct Rec8 {
    u32 key, idx;
};
struct Rec24 {
    u64 key, idx, pad;
};
// Too large for the general small sort's stack scratch (48 x 200 > 4096).
struct Rec200 {
    u64 key, idx;
    unsigned char pad[184];
};
// Not byte-copyable: a short text lives inside the string object.
struct StrRec {
    u64 key;
    u32 idx;
    std::string name;
};

// Counts live objects and catches double destruction, use after move and
// use after destruction.
struct Counted {
    static inline long live = 0;
    static inline long faults = 0;
    static constexpr u32 ALIVE = 0xA11CE, DEAD = 0xDEAD;
    u64 key;
    u32 idx;
    u32 state = ALIVE;
    bool moved_from = false;
    Counted(u64 k, u32 i) : key(k), idx(i) { ++live; }
    Counted(const Counted& o) : key(o.key), idx(o.idx) {
        check(o);
        ++live;
    }
    Counted(Counted&& o) noexcept : key(o.key), idx(o.idx) {
        check(o);
        o.moved_from = true;
        ++live;
    }
    Counted& operator=(Counted&& o) noexcept {
        check(*this, true);
        check(o);
        key = o.key;
        idx = o.idx;
        moved_from = false;
        o.moved_from = true;
        return *this;
    }
    Counted& operator=(const Counted& o) {
        check(*this, true);
        check(o);
        key = o.key;
        idx = o.idx;
        moved_from = false;
        return *this;
    }
    ~Counted() {
        if (state != ALIVE) ++faults;
        state = DEAD;
        --live;
    }
    static void check(const Counted& c, bool may_be_moved_from = false) {
        if (c.state != ALIVE || (c.moved_from && !may_be_moved_from)) ++faults;
    }
};

template <typename T> T make(u64 key, u32 idx) {
    if constexpr (std::is_same_v<T, StrRec>) {
        // Every third name is too long for the string's inline buffer.
        std::string name =
            idx % 3 == 0 ? "element with a long name, number " + std::to_string(idx) : std::to_string(idx);
        return StrRec{key, idx, name};
    } else if constexpr (std::is_same_v<T, Counted>) {
        return Counted(key, idx);
    } else {
        T t{};
        t.key = static_cast<decltype(t.key)>(key);
        t.idx = idx;
        return t;
    }
}
// The element is whole: a string still names its index.
template <typename T> bool intact(const T& t) {
    if constexpr (std::is_same_v<T, StrRec>) return t.name == make<StrRec>(0, t.idx).name;
    if constexpr (std::is_same_v<T, Counted>) return t.state == Counted::ALIVE && !t.moved_from;
    return true;
}
template <typename T> std::vector<T> build(const std::vector<u64>& keys) {
    std::vector<T> v;
    v.reserve(keys.size());
    for (usize i = 0; i < keys.size(); ++i) v.push_back(make<T>(keys[i], static_cast<u32>(i)));
    return v;
}

// Each input element exactly once, whole, with its own key.
template <typename T>
::testing::AssertionResult is_permutation_of(const std::vector<T>& v, const std::vector<u64>& keys) {
    if (v.size() != keys.size()) return ::testing::AssertionFailure() << "length " << v.size();
    std::vector<bool> seen(keys.size());
    for (usize i = 0; i < v.size(); ++i) {
        u32 idx = v[i].idx;
        if (idx >= keys.size() || seen[idx]) return ::testing::AssertionFailure() << "index " << idx << " at " << i;
        if (static_cast<u64>(v[i].key) != keys[idx] || !intact(v[i]))
            return ::testing::AssertionFailure() << "element " << idx << " damaged at " << i;
        seen[idx] = true;
    }
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ the cases

struct Case {
    std::string name;
    std::vector<u64> keys;
    std::vector<u32> perm;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> out;
        std::ifstream in(ZEL_SORT_CASES);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            Case c;
            usize n;
            s >> c.name >> n;
            c.keys.resize(n);
            for (u64& k : c.keys) s >> k;
            std::string bar;
            s >> bar;
            c.perm.resize(n);
            for (u32& p : c.perm) s >> p;
            out.push_back(std::move(c));
        }
        return out;
    }();
    return all;
}

// Panics are expected by the hundred: no report for each.
void quiet_panics() {
    static bool done = [] {
        auto hook = [](const panicking::PanicHookInfo*) {};
        void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(hook), alignof(decltype(hook))});
        panicking::set_hook(panicking::HookFn{
            new (mem) decltype(hook)(hook), &FnTableOf<decltype(hook), void, const panicking::PanicHookInfo*>::table});
        return true;
    }();
    (void)done;
}

std::string text_of(const PanicPayloadBox& p) {
    Str t = p.text();
    return std::string(t.chars, t.len);
}

auto by_key = [](const auto& a, const auto& b) { return a.key < b.key; };

template <typename T> void check_stable_against_python() {
    ASSERT_GT(cases().size(), 300u);
    for (const Case& c : cases()) {
        std::vector<T> v = build<T>(c.keys);
        zel::sort_by(v, by_key);
        ASSERT_TRUE(is_permutation_of(v, c.keys)) << c.name << " " << c.keys.size();
        for (usize i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i].idx, c.perm[i]) << c.name << " n=" << v.size() << " at " << i;
    }
}

template <typename T> void check_unstable_against_python() {
    for (const Case& c : cases()) {
        std::vector<T> v = build<T>(c.keys);
        zel::sort_unstable_by(v, by_key);
        ASSERT_TRUE(is_permutation_of(v, c.keys)) << c.name << " " << c.keys.size();
        for (usize i = 0; i < v.size(); ++i)
            ASSERT_EQ(static_cast<u64>(v[i].key), c.keys[c.perm[i]]) << c.name << " n=" << v.size() << " at " << i;
    }
}

TEST(StableSort, GivesPythonsOrder) {
    check_stable_against_python<Rec8>();
    check_stable_against_python<Rec24>();
    check_stable_against_python<Rec200>();
    check_stable_against_python<StrRec>();
    check_stable_against_python<Counted>();
    EXPECT_EQ(Counted::faults, 0);
    EXPECT_EQ(Counted::live, 0);
}

TEST(UnstableSort, SortsToPythonsKeysAndKeepsEveryElement) {
    check_unstable_against_python<Rec8>();
    check_unstable_against_python<Rec24>();
    check_unstable_against_python<Rec200>();
    check_unstable_against_python<StrRec>();
    check_unstable_against_python<Counted>();
    EXPECT_EQ(Counted::faults, 0);
    EXPECT_EQ(Counted::live, 0);
}

// Large inputs against the C++ library's sorts, exact results.
TEST(Sorts, MatchStdSortsOnLargeInputs) {
    std::mt19937_64 rng(42);
    for (u64 range : {u64{2}, u64{1000}, u64{1} << 32, ~u64{0}}) {
        std::vector<u64> keys(1 << 20);
        for (u64& k : keys) k = range == ~u64{0} ? rng() : rng() % range;
        std::vector<Rec8> recs = build<Rec8>(keys), want = recs;
        zel::sort_by(recs, by_key);
        std::stable_sort(want.begin(), want.end(), by_key);
        for (usize i = 0; i < recs.size(); ++i) ASSERT_EQ(recs[i].idx, want[i].idx) << range << " at " << i;

        std::vector<u64> a = keys, b = keys, c = keys;
        zel::sort(a);
        zel::sort_unstable(b);
        std::sort(c.begin(), c.end());
        ASSERT_TRUE(a == c) << range;
        ASSERT_TRUE(b == c) << range;
    }
}

// The entry points: nothing below two elements, insertion sort up to 20,
// run detection from 21 on; counted in comparisons.
TEST(Sorts, EntryPointsByLength) {
    struct Row {
        usize n;
        bool reversed;
        usize comparisons;
    };
    // Reversed 20: insertion sort compares every pair; reversed 21: one
    // descending run, reversed in place.
    const Row rows[] = {{0, false, 0},   {1, false, 0},  {20, false, 19}, {20, true, 190},
                        {21, false, 20}, {21, true, 20}, {2, true, 1},    {3, true, 3}};
    for (const Row& r : rows) {
        for (bool stable : {true, false}) {
            std::vector<u64> v(r.n);
            for (usize i = 0; i < r.n; ++i) v[i] = r.reversed ? r.n - i : i;
            usize count = 0;
            auto less = [&](u64 a, u64 b) {
                ++count;
                return a < b;
            };
            if (stable) {
                zel::sort_by(v, less);
            } else {
                zel::sort_unstable_by(v, less);
            }
            EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
            EXPECT_EQ(count, r.comparisons) << r.n << (r.reversed ? " reversed" : "") << (stable ? " stable" : "");
        }
    }
}

// Three-way comparisons, C arrays and Slice views.
TEST(Sorts, FrontEndForms) {
    int a[] = {5, 3, 9, 1, 7, 3, 8, 2, 6, 4, 0, 11, 10, 12, 15, 14, 13, 19, 18, 17, 16, 20, 22, 21};
    zel::sort_unstable(a);
    EXPECT_TRUE(std::is_sorted(std::begin(a), std::end(a)));
    zel::sort_by(a, [](int x, int y) { return y <=> x; });
    EXPECT_TRUE(std::is_sorted(std::begin(a), std::end(a), std::greater<>()));
    zel::sort_unstable_by(Slice<int>(a, 10), [](int x, int y) { return x - y; });
    EXPECT_TRUE(std::is_sorted(a, a + 10));
    EXPECT_EQ(a[10], 12);
    std::vector<std::string> words = {"pear", "fig", "apple", "kiwi", "date", "plum"};
    zel::sort(words);
    EXPECT_EQ(words, (std::vector<std::string>{"apple", "date", "fig", "kiwi", "pear", "plum"}));
}

// ------------------------------------------------------- misuse and panics

// Runs sort on v; a panic must be the given text (or the order violation).
template <typename T, typename F> int run_guarded(std::vector<T>& v, bool stable, F less, const char* expected) {
    auto r = zel::catch_unwind([&] {
        if (stable) {
            zel::sort_by(v, less);
        } else {
            zel::sort_unstable_by(v, less);
        }
    });
    if (r.is_ok()) return 0;
    std::string text = text_of(r.error());
    EXPECT_TRUE(text == expected || text == ORD_VIOLATION) << text;
    return text == ORD_VIOLATION ? 2 : 1;
}

template <typename T> void check_not_total_orders(int* violations) {
    std::mt19937_64 rng(7);
    std::vector<usize> lengths;
    for (usize n = 2; n <= 70; ++n) lengths.push_back(n);
    for (usize n : {100, 257, 1000, 5000}) lengths.push_back(n);
    for (usize n : lengths) {
        std::vector<u64> keys(n);
        for (u64& k : keys) k = rng() % 50;
        for (int kind = 0; kind < 3; ++kind) {
            for (bool stable : {true, false}) {
                std::vector<T> v = build<T>(keys);
                std::mt19937 answers(static_cast<u32>(n * 3 + kind));
                auto less = [&](const T& a, const T& b) {
                    if (kind == 0) return true;
                    if (kind == 1) return (answers() & 1) != 0;
                    return a.key <= b.key;  // not irreflexive
                };
                if (run_guarded(v, stable, less, ORD_VIOLATION) == 2) ++*violations;
                ASSERT_TRUE(is_permutation_of(v, keys)) << n << " kind " << kind << (stable ? " stable" : "");
            }
        }
    }
}

// Never a crash, a lost or a doubled element; the order violation's panic
// where the small sort's merge sees one.
TEST(Sorts, ComparisonsThatAreNoTotalOrder) {
    quiet_panics();
    int violations = 0;
    check_not_total_orders<Rec8>(&violations);
    EXPECT_GT(violations, 0);  // the detection is reached
    check_not_total_orders<Rec24>(&violations);
    check_not_total_orders<Rec200>(&violations);
    check_not_total_orders<StrRec>(&violations);
    check_not_total_orders<Counted>(&violations);
    EXPECT_EQ(Counted::faults, 0);
    EXPECT_EQ(Counted::live, 0);
}

// A comparison that panics or throws at its k-th call leaves every element
// in the slice once, and frees what the sort allocated.
template <typename T> void check_failing_comparison(bool throw_cpp) {
    std::mt19937_64 rng(11);
    for (usize n : {10, 21, 33, 64, 100, 500, 3000, 20000}) {
        std::vector<u64> keys(n);
        for (u64& k : keys) k = rng() % (n / 2 + 1);
        for (bool stable : {true, false}) {
            // How many comparisons the whole sort takes.
            std::vector<T> probe = build<T>(keys);
            usize total = 0;
            auto counting = [&](const T& a, const T& b) {
                ++total;
                return a.key < b.key;
            };
            if (stable) {
                zel::sort_by(probe, counting);
            } else {
                zel::sort_unstable_by(probe, counting);
            }
            for (usize k : {usize{1}, usize{2}, total / 7, total / 3, total / 2, total - total / 5, total}) {
                if (k == 0) continue;
                std::vector<T> v = build<T>(keys);
                usize calls = 0;
                auto failing = [&](const T& a, const T& b) {
                    if (++calls == k) {
                        if (throw_cpp) throw std::runtime_error("comparison threw");
                        ZEL_PANIC("comparison panicked");
                    }
                    return a.key < b.key;
                };
                bool failed = false;
                if (throw_cpp) {
                    try {
                        if (stable) {
                            zel::sort_by(v, failing);
                        } else {
                            zel::sort_unstable_by(v, failing);
                        }
                    } catch (const std::runtime_error&) {
                        failed = true;
                    }
                } else {
                    failed = run_guarded(v, stable, failing, "comparison panicked") == 1;
                }
                EXPECT_TRUE(failed) << n << " k=" << k;
                ASSERT_TRUE(is_permutation_of(v, keys)) << n << " k=" << k << (stable ? " stable" : "");
            }
        }
    }
}

TEST(Sorts, PanicInComparisonKeepsAPermutation) {
    quiet_panics();
    check_failing_comparison<Rec8>(false);
    check_failing_comparison<Rec200>(false);
    check_failing_comparison<StrRec>(false);
    check_failing_comparison<Counted>(false);
    EXPECT_EQ(Counted::faults, 0);
    EXPECT_EQ(Counted::live, 0);
}

TEST(Sorts, ExceptionInComparisonKeepsAPermutation) {
    check_failing_comparison<Rec8>(true);
    check_failing_comparison<Rec24>(true);
    check_failing_comparison<StrRec>(true);
    check_failing_comparison<Counted>(true);
    EXPECT_EQ(Counted::faults, 0);
    EXPECT_EQ(Counted::live, 0);
}

// ------------------------------------------------------------ edge cases

TEST(Sorts, ManyEqualKeys) {
    std::vector<u64> equal(1 << 20, 5);
    std::mt19937_64 rng(3);
    std::vector<u64> four(1 << 20);
    for (u64& k : four) k = rng() % 4;
    for (bool stable : {true, false}) {
        std::vector<Rec8> v = build<Rec8>(equal);
        usize count = 0;
        auto less = [&](const Rec8& a, const Rec8& b) {
            ++count;
            return a.key < b.key;
        };
        if (stable) {
            zel::sort_by(v, less);
        } else {
            zel::sort_unstable_by(v, less);
        }
        // One run: a linear pass.
        EXPECT_EQ(count, v.size() - 1);
        ASSERT_TRUE(is_permutation_of(v, equal));
        if (stable) {
            for (usize i = 0; i < v.size(); ++i) ASSERT_EQ(v[i].idx, i);
        }

        // Four distinct keys: the equal partitions keep it near n log 4.
        v = build<Rec8>(four);
        count = 0;
        if (stable) {
            zel::sort_by(v, less);
        } else {
            zel::sort_unstable_by(v, less);
        }
        ASSERT_TRUE(is_permutation_of(v, four));
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), by_key));
        EXPECT_LT(count, 8 * v.size()) << (stable ? "stable" : "unstable");
    }
}

// Elements without state, under orders that do not hold together either.
TEST(Sorts, EmptyElements) {
    quiet_panics();
    struct Empty {};
    for (usize n : {0, 1, 2, 20, 21, 33, 100, 1000, 70000}) {
        std::vector<Empty> v(n);
        for (int kind = 0; kind < 2; ++kind) {
            auto less = [kind](Empty, Empty) { return kind == 1; };
            auto r = zel::catch_unwind([&] { zel::sort_by(v, less); });
            if (r.is_err()) {
                EXPECT_EQ(text_of(r.error()), ORD_VIOLATION);
            }
            auto u = zel::catch_unwind([&] { zel::sort_unstable_by(v, less); });
            if (u.is_err()) {
                EXPECT_EQ(text_of(u.error()), ORD_VIOLATION);
            }
            EXPECT_EQ(v.size(), n);
        }
    }
}

// 21 to 32 elements of 200 bytes: the stable scratch holds exactly the
// input and the small sort must stay within it (the general small sort's
// scratch would not fit the stack). Also the sizes around that limit.
template <usize S> struct Sized {
    u64 key, idx;
    unsigned char pad[S - 16];
};
template <usize S> void check_sized() {
    std::mt19937_64 rng(S);
    for (usize n = 2; n <= 64; ++n) {
        std::vector<Sized<S>> v(n), want;
        for (usize i = 0; i < n; ++i) {
            v[i].key = rng() % 8;
            v[i].idx = i;
        }
        want = v;
        std::stable_sort(want.begin(), want.end(), by_key);
        std::vector<Sized<S>> u = v;
        zel::sort_by(v, by_key);
        zel::sort_unstable_by(u, by_key);
        for (usize i = 0; i < n; ++i) {
            ASSERT_EQ(v[i].idx, want[i].idx) << S << " n=" << n;
            ASSERT_EQ(u[i].key, want[i].key) << S << " n=" << n;
        }
    }
}
TEST(Sorts, ElementSizesAroundTheSmallSortScratch) {
    check_sized<80>();    // 48 fit the stack scratch
    check_sized<88>();    // 48 do not: insertion sort
    check_sized<200>();   // the stable scratch is the input's length
    check_sized<4096>();  // no stack scratch at all
}

}  // namespace

// ------------------------------------------------------------ adversary

// McIlroy's adversary: elements are "gas" until the sort compares them and
// then frozen to ever larger values, the candidate pivot first, so that
// every pivot is among the smallest (the first two are frozen in descending
// order beforehand, so that the input is no run). Replaying the frozen values must end
// in heapsort, within O(n log n) comparisons.
struct Adv {
    u32 v;
};
static usize heapsorts = 0;
template <> struct zel::slice::sort::unstable::heapsort::Observer<Adv> {
    static void ran(usize) { ++heapsorts; }
};

namespace {

TEST(UnstableSort, AdversaryEndsInHeapsort) {
    for (u32 log_n : {14u, 17u}) {
        const usize n = usize{1} << log_n;
        const u32 gas = static_cast<u32>(n);
        std::vector<u32> val(n, gas);
        // The first two frozen descending, so that run detection stops at once.
        val[1] = 0;
        val[0] = 1;
        u32 solid = 2;
        usize candidate = 0;
        std::vector<Adv> idx(n);
        for (usize i = 0; i < n; ++i) idx[i].v = static_cast<u32>(i);
        auto adversary = [&](const Adv& x, const Adv& y) {
            if (val[x.v] == gas && val[y.v] == gas) {
                if (x.v == candidate) {
                    val[x.v] = solid++;
                } else {
                    val[y.v] = solid++;
                }
            }
            if (val[x.v] == gas) {
                candidate = x.v;
            } else if (val[y.v] == gas) {
                candidate = y.v;
            }
            return val[x.v] < val[y.v];
        };
        zel::sort_unstable_by(idx, adversary);
        for (u32& x : val) {
            if (x == gas) x = solid++;
        }

        std::vector<Adv> input(n);
        for (usize i = 0; i < n; ++i) input[i].v = val[i];
        heapsorts = 0;
        usize count = 0;
        zel::sort_unstable_by(input, [&](const Adv& a, const Adv& b) {
            ++count;
            return a.v < b.v;
        });
        for (usize i = 0; i < n; ++i) ASSERT_EQ(input[i].v, i);
        EXPECT_GT(heapsorts, 0u) << n;
        // Bounded partitions plus heapsort: within a constant of n log n.
        EXPECT_LT(count, 5 * n * log_n) << n;
    }
}

}  // namespace
