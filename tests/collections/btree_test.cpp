// The ordered map: the node shapes that insertion and removal must produce,
// a std::map model under long random sequences with a structural check
// after every step, iteration and ranges against the model, teardown, the
// Debug forms and the internal assertions. This program defines the
// allocator shim itself (support/alloc_shim.hpp, counting live blocks), so
// the tests see that every node is freed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/alloc_shim.hpp"
#include "zel/alloc_layer/collections/btree/map/map.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/panic/catch_unwind.hpp"

using namespace zel;
using collections::btree::map::Bound;
namespace node = collections::btree::node;

namespace {
namespace shim = zel_test::alloc_shim;
}  // namespace

namespace {

std::string to_std(const string::String& s) { return std::string(s.as_str().chars, s.len()); }

// ---- the structural check ----

template <typename K, typename V> struct Checker {
    // Pairs met during the walk, compared with the map's own length afterwards.
    usize count = 0;
    // The last key visited, carried across node boundaries so that neighbours in different nodes
    // are compared too. It points into the tree, which must not change during the walk.
    const K* prev = nullptr;
    // Empty as long as no rule has been broken.
    std::string fault;

    // Keeps the first fault, since later ones are often consequences of it.
    void fail(const std::string& what) {
        if (fault.empty()) fault = what;
    }
    // Visits the pairs in key order: the subtree at edge i comes before key i, and the last edge
    // comes after the last key. A node of len pairs therefore takes len + 1 rounds, the final one
    // for an edge alone.
    void walk(node::NodeRef<K, V> n, usize depth, usize height, bool is_root) {
        usize len = n.len();
        if (len > node::CAPACITY) fail("node over capacity");
        if (!is_root && len < node::MIN_LEN) fail("non-root node below the minimum length");
        if (is_root && len == 0) fail("root without pairs");
        // Height counts levels above the leaves, so it has to fall by one with each step down from
        // the root.
        if (n.height != height - depth) fail("height out of step");
        for (usize i = 0; i <= len; ++i) {
            if (n.height > 0) {
                // The links back up are checked from the parent's side: a child must name this
                // node and the very edge it hangs from. Splits, merges and steals that move
                // children have to renew both.
                node::LeafNode<K, V>* c = n.edge(i);
                if (c->parent != n.as_internal()) fail("child's parent link");
                if (c->parent_idx != i) fail("child's parent_idx");
                walk(n.child(i), depth + 1, height, false);
            }
            if (i < len) {
                const K* k = n.node->key(i);
                // The comparison is strict, so a key stored twice is reported as well as a wrong
                // order.
                if (prev != nullptr && !(*prev < *k)) fail("keys out of order");
                prev = k;
                ++count;
            }
        }
    }
};

// The tree as nested brackets, for failure messages.
template <typename K, typename V> void dump(node::NodeRef<K, V> n, std::string& out) {
    // Children are written between the keys that separate them: a root 7 over the leaves 1, 2 and
    // 8 gives "[[ 1  2 ] 7 [ 8 ]]".
    out += "[";
    for (usize i = 0; i <= n.len(); ++i) {
        if (n.height > 0) dump(n.child(i), out);
        if (i < n.len()) {
            // Keys of other types may have no text form, so a star marks their place and the shape
            // stays readable.
            if constexpr (std::is_same_v<K, u64>) out += " " + std::to_string(*n.node->key(i)) + " ";
            else out += " * ";
        }
    }
    out += "]";
}

// Empty when the tree is sound and holds the model's pairs.
template <typename K, typename V> std::string check(const BTreeMap<K, V>& m) {
    Checker<K, V> c;
    node::NodeRef<K, V> root = m.root();
    // A map without pairs has no root node at all, so the only thing left to verify is a length of
    // zero.
    if (root.node == nullptr) {
        if (m.len() != 0) return "no root but a length";
        return "";
    }
    if (root.node->parent != nullptr) return "root with a parent";
    c.walk(root, 0, m.height(), true);
    // The count means something only after a walk without faults.
    if (c.fault.empty() && c.count != m.len()) c.fail("length differs from the pairs");
    // The appended string is returned by reference, so dump writes the tree straight after the
    // fault text.
    if (!c.fault.empty()) dump(root, c.fault += ": ");
    return c.fault;
}
template <typename K, typename V, typename MV>
std::string check(const BTreeMap<K, V>& m, const std::map<K, MV>& model) {
    // The structure comes first, because iterating over a tree with broken links could go astray.
    std::string f = check(m);
    if (!f.empty()) return f;
    if (m.len() != model.size()) return "length differs from the model";
    auto it = m.iter();
    // Both sides are walked in step, so a missing, extra or misplaced pair shows at the first
    // difference. V and MV may be different types as long as == accepts them.
    for (const auto& [k, v] : model) {
        auto kv = it.next();
        if (kv.is_none()) return "iteration ended early";
        if (!(*kv.value_unchecked().first == k) || !(*kv.value_unchecked().second == v)) return "pair differs";
    }
    if (it.next().is_some()) return "iteration too long";
    return "";
}

// Lists the keys of this one node without descending, which lets the shape tests look at root and
// leaves separately.
template <typename K, typename V> std::vector<K> keys_of(node::NodeRef<K, V> n) {
    std::vector<K> r;
    for (usize i = 0; i < n.len(); ++i) r.push_back(*n.node->key(i));
    return r;
}
using Keys = std::vector<u64>;
using Map = BTreeMap<u64, u64>;

// Each value is ten times its key, so a test can tell which insertion a value came from.
Map map_of(std::initializer_list<u64> keys) {
    Map m;
    for (u64 k : keys) m.insert(k, k * 10);
    return m;
}

// ---- shapes ----

TEST(BTreeShape, IncreasingTwelveSplitsAtPairSix) {
    Map m;
    // Eleven pairs are the capacity of a node, so they still share one leaf and the tree has
    // height 0.
    for (u64 k = 1; k <= 11; ++k) m.insert(k, k);
    EXPECT_EQ(m.height(), 0u);
    EXPECT_EQ(keys_of(m.root()), (Keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Key 12 belongs at the right end. The pair at index 6, key 7, moves up into a new root; six
    // pairs stay left, and the four on the right plus the new one make five.
    m.insert(12, 12);
    ASSERT_EQ(m.height(), 1u);
    EXPECT_EQ(keys_of(m.root()), (Keys{7}));
    EXPECT_EQ(keys_of(m.root().child(0)), (Keys{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(keys_of(m.root().child(1)), (Keys{8, 9, 10, 11, 12}));
    EXPECT_EQ(check(m), "");
}

TEST(BTreeShape, DecreasingTwelveSplitsAtPairFour) {
    Map m;
    // Keys 12 down to 2 fill the leaf, and 1 arrives at its left end. The pair at index 4, key 6,
    // moves up; 2 to 5 plus the new 1 make five on the left and six remain on the right.
    for (u64 k = 12; k >= 1; --k) m.insert(k, k);
    ASSERT_EQ(m.height(), 1u);
    EXPECT_EQ(keys_of(m.root()), (Keys{6}));
    EXPECT_EQ(keys_of(m.root().child(0)), (Keys{1, 2, 3, 4, 5}));
    EXPECT_EQ(keys_of(m.root().child(1)), (Keys{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(check(m), "");
}

// Every insertion edge of a full leaf: the middle pair and the halves.
TEST(BTreeShape, SplitTableForEveryEdge) {
    for (u64 e = 0; e <= 11; ++e) {
        Map m;
        // Keys 0, 10, ..., 100; the new key 10e - 5 lands at edge e.
        for (u64 k = 0; k <= 10; ++k) m.insert(10 * k + 10, 0);
        // The old keys run from 10 to 110, so e = 0 inserts 5 before all of them and e = 11
        // inserts 115 after all of them.
        m.insert(10 * e + 5, 0);
        std::vector<u64> all;
        for (u64 k = 0; k <= 10; ++k) all.push_back(10 * k + 10);
        // The twelve keys in their final order, from which root and halves are read off by
        // position.
        all.insert(all.begin() + e, 10 * e + 5);
        // The index of the rising pair among the eleven old ones. For e = 5 it is 5, and since the
        // new key sits to its left the position among twelve is 6: halves of 6 and 5. For e = 6
        // the position stays 5 and the new key opens the right half: 5 and 6. Either way both
        // halves meet the minimum length.
        usize middle = e <= 4 ? 4 : e <= 6 ? 5 : 6;
        // The middle index among the old pairs, shifted when the new pair is left of it.
        usize mid_pos = middle + (e <= middle ? 1 : 0);
        if (e == 6) mid_pos = 5;
        SCOPED_TRACE(e);
        ASSERT_EQ(m.height(), 1u);
        EXPECT_EQ(keys_of(m.root()), (Keys{all[mid_pos]}));
        EXPECT_EQ(keys_of(m.root().child(0)), Keys(all.begin(), all.begin() + mid_pos));
        EXPECT_EQ(keys_of(m.root().child(1)), Keys(all.begin() + mid_pos + 1, all.end()));
    }
}

TEST(BTreeShape, ReplacingKeepsLengthAndGivesOldValue) {
    Map m = map_of({1, 2, 3});
    // An existing key has its value swapped in place: the old value, 2 * 10 = 20, comes back and
    // the length does not change.
    Option<u64> old = m.insert(2, 99);
    ASSERT_TRUE(old.is_some());
    EXPECT_EQ(old.value(), 20u);
    EXPECT_EQ(*m.get(u64{2}), 99u);
    EXPECT_EQ(m.len(), 3u);
    EXPECT_TRUE(m.insert(4, 40).is_none());
    EXPECT_EQ(m.len(), 4u);
}

// The stored key is kept and the new one dropped.
TEST(BTreeShape, ReplacingKeepsStoredKey) {
    struct K {
        // The comparisons ignore tag, so K{1, 1} and K{1, 2} are the same key to the map while the
        // test can still tell them apart.
        int k, tag;
        auto operator<=>(const K& o) const { return k <=> o.k; }
        bool operator==(const K& o) const { return k == o.k; }
    };
    BTreeMap<K, int> m;
    m.insert(K{1, 1}, 1);
    m.insert(K{1, 2}, 2);
    EXPECT_EQ(m.first_key_value().value().first->tag, 1);
    EXPECT_EQ(*m.first_key_value().value().second, 2);
}

TEST(BTreeShape, RemovingTwelvePopsTheRoot) {
    Map m;
    for (u64 k = 1; k <= 12; ++k) m.insert(k, k);
    long blocks = shim::live_blocks;
    // The leaves hold 1 to 6 and 8 to 12. Losing 12 leaves four pairs on the right, below the
    // minimum, and 6 + 1 + 4 = 11 fit in one node. The merge takes the root's single pair, so the
    // empty root is removed.
    EXPECT_EQ(m.remove(12u).value(), 12u);
    EXPECT_EQ(m.height(), 0u);
    EXPECT_EQ(keys_of(m.root()), (Keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(shim::live_blocks, blocks - 2);  // the right leaf and the old root
    EXPECT_EQ(check(m), "");
}

// A leaf of 5 pairs losing one next to a left sibling of 5, 6 or 7 pairs.
TEST(BTreeShape, MergeOrSteal) {
    struct Case {
        // After the removal the right leaf has 4 pairs and the separator counts for 1. Left leaves
        // of 5 and 6 give 10 and 11, which fit in a node; 7 gives 12, one too many, so a pair is
        // stolen instead.
        u64 extra_left;  // 0: remove one of the left leaf first; 1: as built; 2: add one
        bool merges;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra_left);
        Map m;
        for (u64 k = 1; k <= 12; ++k) m.insert(10 * k, k);  // leaves 10..60 | 80..120, root 70
        // This takes the left leaf from 6 pairs to 5, which is still the minimum, so nothing is
        // rebalanced yet.
        if (c.extra_left == 0) m.remove(10u);
        if (c.extra_left == 2) m.insert(5, 0);
        usize left_len = m.root().child(0).len();
        ASSERT_EQ(left_len, 5 + c.extra_left);
        m.remove(120u);
        EXPECT_EQ(check(m), "");
        if (c.merges) {
            EXPECT_EQ(m.height(), 0u);
            EXPECT_EQ(m.root().len(), left_len + 1 + 4);
        } else {
            ASSERT_EQ(m.height(), 1u);
            // A steal turns through the parent: 60, the last key on the left, replaces the
            // separator, and the old separator 70 comes down as the first key on the right.
            EXPECT_EQ(keys_of(m.root()), (Keys{60}));
            EXPECT_EQ(keys_of(m.root().child(0)), (Keys{5, 10, 20, 30, 40, 50}));
            EXPECT_EQ(keys_of(m.root().child(1)), (Keys{70, 80, 90, 100, 110}));
        }
    }
}

// Removing a pair of an internal node takes its predecessor's place.
TEST(BTreeShape, InternalRemovalUsesPredecessor) {
    Map m;
    for (u64 k = 1; k <= 13; ++k) m.insert(k, k);  // root 7; leaves 1..6 | 8..13
    // An internal pair cannot just be taken out, as its two subtrees need a separator between
    // them; the largest key on its left fills the gap.
    m.remove(7u);
    ASSERT_EQ(m.height(), 1u);
    // 6 moves up; the left leaf, now 5 pairs, needs nothing.
    EXPECT_EQ(keys_of(m.root()), (Keys{6}));
    EXPECT_EQ(keys_of(m.root().child(0)), (Keys{1, 2, 3, 4, 5}));
    // Removing 6 takes 5 from the left leaf, which underflows: with a right
    // sibling of 6 pairs they merge and the root goes; with 7 the left leaf
    // steals 6 back down and the pair to replace has moved into the leaf.
    Map merged;
    for (u64 k = 1; k <= 13; ++k) merged.insert(k, k);
    merged.remove(7u);
    // Key 14 is the one difference between the two maps. Once 5 has left the left leaf, merged has
    // 4 + 1 + 6 = 11 pairs to join, which fit, while m has 4 + 1 + 7 = 12 and must steal.
    m.insert(14, 14);
    merged.remove(6u);
    m.remove(6u);
    EXPECT_EQ(check(merged), "");
    EXPECT_EQ(merged.height(), 0u);
    EXPECT_EQ(keys_of(merged.root()), (Keys{1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(check(m), "");
    ASSERT_EQ(m.height(), 1u);
    // The steal brought 6 down and sent 8 up. Key 5 then had to replace 6 inside the left leaf,
    // not in the root.
    EXPECT_EQ(keys_of(m.root()), (Keys{8}));
    EXPECT_EQ(keys_of(m.root().child(0)), (Keys{1, 2, 3, 4, 5}));
    EXPECT_EQ(keys_of(m.root().child(1)), (Keys{9, 10, 11, 12, 13, 14}));
}

// ---- the model ----

struct Rng {
    std::mt19937_64 g;
    // Fixed seeds make a failing sequence repeatable, since the standard defines the output of
    // this engine exactly.
    explicit Rng(u64 seed) : g(seed) {}
    // Gives a number from 0 to n - 1; n must not be zero.
    u64 below(u64 n) { return g() % n; }
};

// Compares one range with the model. An included lower bound starts at the first key not below it
// and an excluded one at the first key above it; the upper bound is the mirror image, as last is
// one past the end. The bounds must be in order, or first would lie behind last.
template <typename K, typename V, typename MV>
std::string check_range(const BTreeMap<K, V>& m, const std::map<K, MV>& model, Bound<K> lo, Bound<K> hi, Rng& rng) {
    auto first = lo.kind == Bound<K>::Unbounded  ? model.begin()
                 : lo.kind == Bound<K>::Included ? model.lower_bound(*lo.key)
                                                 : model.upper_bound(*lo.key);
    auto last = hi.kind == Bound<K>::Unbounded  ? model.end()
                : hi.kind == Bound<K>::Included ? model.upper_bound(*hi.key)
                                                : model.lower_bound(*hi.key);
    std::vector<std::pair<K, MV>> want(first, last);
    // Both ends at random, meeting in the middle.
    std::vector<std::pair<K, MV>> front, back;
    auto r = m.range(lo, hi);
    for (;;) {
        // Each pull picks an end at random, so the two ends meet at a different place from call to
        // call.
        bool from_front = rng.below(2);
        auto kv = from_front ? r.next() : r.next_back();
        // Either end running dry means that nothing is left for the other one.
        if (kv.is_none()) break;
        (from_front ? front : back).emplace_back(*kv.value().first, *kv.value().second);
    }
    // What came from the back is in descending order and is appended reversed. A pair handed out
    // twice or left out makes the joined list differ.
    front.insert(front.end(), back.rbegin(), back.rend());
    if (front != want) return "range differs from the model";
    return "";
}

// Long random insert/remove sequences over a small key space, checked
// after every step, with iteration both ways and ranges now and then.
TEST(BTreeModel, RandomSequences) {
    for (u64 seed = 1; seed <= 6; ++seed) {
        Rng rng(seed);
        Map m;
        std::map<u64, u64> model;
        // Odd seeds use 300 keys, so replacements and removals hit often; even seeds use 3000,
        // which lets the tree grow taller.
        u64 space = seed % 2 ? 300 : 3000;
        usize max_height = 0;
        for (int step = 0; step < 6000; ++step) {
            u64 k = rng.below(space);
            u64 op = rng.below(10);
            // Phases that grow and shrink the tree, so that it both splits
            // and merges through several levels.
            bool growing = (step / 1500) % 2 == 0;
            // Phases of 1500 steps alternate: insertions get 7 of 10 draws while growing and 3 of
            // 10 while shrinking.
            if (op < (growing ? 7u : 3u)) {
                // The step number serves as the value, so a result left over from an earlier
                // insertion of the same key is noticed.
                Option<u64> old = m.insert(k, step);
                auto it = model.find(k);
                ASSERT_EQ(old.is_some(), it != model.end());
                if (it != model.end()) {
                    ASSERT_EQ(old.value(), it->second);
                }
                model[k] = step;
            } else {
                Option<u64> got = m.remove(k);
                auto it = model.find(k);
                ASSERT_EQ(got.is_some(), it != model.end());
                if (it != model.end()) {
                    ASSERT_EQ(got.value(), it->second);
                    model.erase(it);
                }
            }
            ASSERT_EQ(check(m), "") << "seed " << seed << " step " << step;
            ASSERT_EQ(m.len(), model.size());
            max_height = std::max(max_height, m.height());
            if (step % 97 == 0) {
                ASSERT_EQ(check(m, model), "");
                u64 a = rng.below(space), b = rng.below(space);
                // The bounds are put in order because a range whose start is greater than its end
                // panics.
                if (a > b) std::swap(a, b);
                auto kinds = std::array{Bound<u64>::Included, Bound<u64>::Excluded, Bound<u64>::Unbounded};
                auto lk = kinds[rng.below(3)], hk = kinds[rng.below(3)];
                // Two excluded bounds on the same key panic as well, so one of them is turned into
                // an included bound.
                if (a == b && lk == Bound<u64>::Excluded && hk == Bound<u64>::Excluded) hk = Bound<u64>::Included;
                // Bounds hold pointers to their keys, so a and b must outlive the check; an
                // unbounded end has no key.
                Bound<u64> lo{lk, lk == Bound<u64>::Unbounded ? nullptr : &a};
                Bound<u64> hi{hk, hk == Bound<u64>::Unbounded ? nullptr : &b};
                ASSERT_EQ(check_range(m, model, lo, hi, rng), "") << a << ".." << b;
            }
        }
        // Deep enough that merges and steals run between internal nodes.
        EXPECT_GE(max_height, seed % 2 ? 2u : 3u);
        // Empties the map from both ends at random, so underflow is also met along the outer edges
        // of the tree.
        while (!model.empty()) {
            u64 k = model.begin()->first;
            if (rng.below(2)) {
                auto kv = m.pop_first();
                ASSERT_TRUE(kv.is_some());
                ASSERT_EQ(kv.value().first, k);
                model.erase(model.begin());
            } else {
                auto kv = m.pop_last();
                ASSERT_TRUE(kv.is_some());
                ASSERT_EQ(kv.value().first, std::prev(model.end())->first);
                model.erase(std::prev(model.end()));
            }
            ASSERT_EQ(check(m), "");
        }
        EXPECT_TRUE(m.is_empty());
        // The last pair takes the last node with it: an emptied map is back to having no root.
        EXPECT_EQ(m.root().node, nullptr);
    }
    EXPECT_EQ(shim::live_blocks, 0);
}

// Keys and values that own heap text, with a live-instance count.
struct Live {
    // Counts constructed objects that are not yet destroyed, moved-from ones included, so a value
    // dropped twice or not at all shifts it.
    static inline long count = 0;
    std::string s;
    explicit Live(std::string t) : s(std::move(t)) { ++count; }
    // The source still runs its destructor later, so the new object has to be counted on its own.
    // Declaring the moves also removes the implicit copies, so a container that copied a Live
    // would not compile.
    Live(Live&& o) noexcept : s(std::move(o.s)) { ++count; }
    // Assignment replaces the contents of an object that is already counted, so the count stays as
    // it is.
    Live& operator=(Live&& o) noexcept {
        s = std::move(o.s);
        return *this;
    }
    ~Live() { --count; }
    bool operator==(const Live& o) const { return s == o.s; }
    // Lets a stored value be compared directly with the plain string of a model.
    bool operator==(const std::string& o) const { return s == o; }
};

TEST(BTreeModel, OwningElementsAgainstTheModel) {
    Rng rng(42);
    {
        BTreeMap<std::string, Live> m;
        std::map<std::string, std::string> model;
        for (int step = 0; step < 4000; ++step) {
            // A suffix of 0 to 19 letters varies the length of the keys, so short ones and ones
            // too long for a small-string buffer are mixed.
            std::string k = "key-" + std::to_string(rng.below(500)) + std::string(rng.below(20), 'x');
            if (rng.below(3) != 0) {
                std::string v = "value " + std::to_string(step) + std::string(30, 'v');
                // The value this may replace comes back as a temporary and dies at the end of the
                // statement, before the live count is compared.
                m.insert(k, Live(v));
                model[k] = v;
            } else {
                // The removed pair lives until the end of this branch, so it no longer counts in
                // the comparison below.
                auto got = m.remove(k);
                ASSERT_EQ(got.is_some(), model.erase(k) == 1);
            }
            ASSERT_EQ(check(m), "");
            ASSERT_EQ(Live::count, static_cast<long>(model.size()));
        }
        auto it = m.iter();
        for (const auto& [k, v] : model) {
            auto kv = it.next();
            ASSERT_TRUE(kv.is_some());
            ASSERT_EQ(*kv.value().first, k);
            ASSERT_EQ(kv.value().second->s, v);
        }
    }
    EXPECT_EQ(Live::count, 0);
    EXPECT_EQ(shim::live_blocks, 0);
}

// ---- a comparison that fails ----

struct Touchy {
    // The number of three-way comparisons that still succeed. With 0 the next one fails, with 3
    // the fourth does.
    static inline int calls_left = -1;  // -1: never fail
    // Chooses how the failure leaves the comparison: as a panic or as an ordinary C++ exception.
    static inline bool panic = false;
    u64 k;
    std::strong_ordering operator<=>(const Touchy& o) const {
        if (calls_left == 0) {
            // Disarmed before leaving, so one arming causes one failure and the cleanup may
            // compare again.
            calls_left = -1;
            if (panic) ZEL_PANIC("comparison gave up");
            throw std::runtime_error("comparison gave up");
        }
        if (calls_left > 0) --calls_left;
        return k <=> o.k;
    }
    bool operator==(const Touchy& o) const { return k == o.k; }
    // Plain < and == do not touch the counter. The model's std::map and the structural check use
    // these, so they cannot set off the failure.
    bool operator<(const Touchy& o) const { return k < o.k; }
};

TEST(BTreeModel, FailingComparisonLeavesTheMapSound) {
    for (bool panic : {false, true}) {
        Touchy::panic = panic;
        Rng rng(7);
        {
            BTreeMap<Touchy, Live> m;
            std::map<Touchy, std::string> model;
            int failures = 0;
            for (int step = 0; step < 1500; ++step) {
                u64 k = rng.below(400);
                bool ins = rng.below(3) != 0;
                // Draws from 0 to 11, so the failure can strike at different points of a search,
                // or not at all if the operation needs no more comparisons than were allowed.
                Touchy::calls_left = static_cast<int>(rng.below(12));
                bool failed = false;
                auto op = [&] {
                    // The value is built before the search starts, so a failing insertion must
                    // also destroy the value it was given.
                    if (ins) m.insert(Touchy{k}, Live(std::to_string(step)));
                    else m.remove(Touchy{k});
                };
                if (panic) {
                    failed = catch_unwind(op).is_err();
                } else {
                    try {
                        op();
                    } catch (const std::runtime_error&) {
                        failed = true;
                    }
                }
                // An operation that finished early leaves some of its allowance behind; clearing
                // it keeps the arming to that one operation.
                Touchy::calls_left = -1;
                // The model stays untouched after a failure. The checks below therefore demand
                // that the map has neither gained nor lost a pair.
                if (failed) {
                    ++failures;
                } else if (ins) {
                    model[Touchy{k}] = std::to_string(step);
                } else {
                    model.erase(Touchy{k});
                }
                ASSERT_EQ(check(m), "");
                ASSERT_EQ(m.len(), model.size());
                ASSERT_EQ(Live::count, static_cast<long>(model.size()));
            }
            // Guards the test itself: without enough real failures the checks above would prove
            // little.
            EXPECT_GT(failures, 100);
        }
        EXPECT_EQ(Live::count, 0);
        EXPECT_EQ(shim::live_blocks, 0);
    }
}

// ---- iteration ----

TEST(BTreeIter, HundredKeysInOrderBothWays) {
    Map m;
    std::vector<u64> keys;
    // 37 and 100 share no factor, so this gives each key from 0 to 99 once, in scattered order.
    for (u64 k = 0; k < 100; ++k) keys.push_back((k * 37) % 100);
    for (u64 k : keys) m.insert(k, k + 1000);
    std::vector<u64> fwd, bwd;
    // The const reference selects iteration over a const map; the values are read here and not
    // changed.
    const Map& cm = m;
    for (auto [k, v] : cm) {
        EXPECT_EQ(v, k + 1000);
        fwd.push_back(k);
    }
    auto it = m.iter();
    EXPECT_EQ(it.len(), 100u);
    while (auto kv = it.next_back()) bwd.push_back(*kv.value().first);
    std::vector<u64> want(100);
    for (u64 k = 0; k < 100; ++k) want[k] = k;
    EXPECT_EQ(fwd, want);
    std::reverse(bwd.begin(), bwd.end());
    EXPECT_EQ(bwd, want);
}

// Front and back interleaved meet without overlapping, at every length.
TEST(BTreeIter, EndsMeet) {
    Rng rng(3);
    // Lengths from 0 to 294 in steps of 7 cover the empty map, a single leaf and trees of several
    // nodes.
    for (u64 n = 0; n < 300; n += 7) {
        Map m;
        for (u64 k = 0; k < n; ++k) m.insert(k, k);
        auto it = m.iter();
        // The keys not yet handed out are those from lo up to, but not including, hi. The front
        // must deliver lo and the back hi - 1.
        u64 lo = 0, hi = n;
        for (;;) {
            bool front = rng.below(2);
            auto kv = front ? it.next() : it.next_back();
            if (kv.is_none()) break;
            if (front) {
                ASSERT_EQ(*kv.value().first, lo++);
            } else {
                ASSERT_EQ(*kv.value().first, --hi);
            }
        }
        EXPECT_EQ(lo, hi);
        // An exhausted iterator stays exhausted when asked again from either end.
        EXPECT_TRUE(it.next().is_none());
        EXPECT_TRUE(it.next_back().is_none());
    }
}

TEST(BTreeIter, MutableIterationChangesValues) {
    Map m;
    for (u64 k = 0; k < 50; ++k) m.insert(k, k);
    // v refers to the value inside the map even though the pair itself is taken by copy, so the
    // assignment lasts.
    for (auto [k, v] : m) v = k * 2;
    // The range includes 10 and excludes 20, so the values of keys 10 to 19 become 0 and the
    // others keep twice their key.
    auto r = m.range_mut(Bound<u64>::included(10), Bound<u64>::excluded(20));
    while (auto kv = r.next()) *kv.value().second = 0;
    for (u64 k = 0; k < 50; ++k) EXPECT_EQ(*m.get(k), k >= 10 && k < 20 ? 0 : k * 2);
}

TEST(BTreeIter, RangeBoundsAndMisuse) {
    Map m;
    // Only even keys from 0 to 198 are stored, so odd bounds such as 11 and 195 fall between keys.
    for (u64 k = 0; k < 200; k += 2) m.insert(k, k);
    struct Case {
        Bound<u64>::Kind lk;
        u64 lo;
        Bound<u64>::Kind hk;
        u64 hi;
        // Results are expected at first + 2 * n. Excluding 10 and including 20 gives 12, 14, 16,
        // 18 and 20, a count of 5; from 195 on there are 196 and 198. With a count of 0, first is
        // not looked at.
        u64 first, count;
    } cases[] = {
        {Bound<u64>::Included, 10, Bound<u64>::Included, 20, 10, 6},
        {Bound<u64>::Excluded, 10, Bound<u64>::Included, 20, 12, 5},
        {Bound<u64>::Excluded, 10, Bound<u64>::Excluded, 20, 12, 4},
        {Bound<u64>::Included, 11, Bound<u64>::Excluded, 11, 0, 0},
        {Bound<u64>::Included, 10, Bound<u64>::Included, 10, 10, 1},
        {Bound<u64>::Unbounded, 0, Bound<u64>::Excluded, 6, 0, 3},
        {Bound<u64>::Included, 195, Bound<u64>::Unbounded, 0, 196, 2},
        {Bound<u64>::Included, 500, Bound<u64>::Unbounded, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto r = m.range(Bound<u64>{c.lk, &c.lo}, Bound<u64>{c.hk, &c.hi});
        u64 n = 0;
        while (auto kv = r.next()) {
            EXPECT_EQ(*kv.value().first, c.first + 2 * n);
            ++n;
        }
        EXPECT_EQ(n, c.count) << c.lo << ".." << c.hi;
    }
    // A range of an empty map is empty.
    Map empty;
    EXPECT_TRUE(empty.range(Bound<u64>::unbounded(), Bound<u64>::unbounded()).next().is_none());
    struct Bad {
        Bound<u64> lo, hi;
        const char* message;
    };
    // The bounds keep pointers to these keys, so they need named storage that lasts as long as the
    // table.
    static const u64 three = 3, five = 5;
    Bad bad[] = {
        {Bound<u64>::included(five), Bound<u64>::included(three), "range start is greater than range end in BTreeMap"},
        {Bound<u64>::excluded(five), Bound<u64>::excluded(five),
         "range start and end are equal and excluded in BTreeMap"},
    };
    for (const Bad& b : bad) {
        // The panic is expected from building the range, before a single pair is asked for.
        auto r = catch_unwind([&] { (void)m.range(b.lo, b.hi); });
        ASSERT_TRUE(r.is_err());
        Str t = r.error_unchecked().text();
        EXPECT_EQ(std::string(t.chars, t.len), b.message);
    }
}

// Dropping a consuming iterator half-way frees every node and drops every
// pair it did not hand out, from either end.
TEST(BTreeIter, ConsumingIterationFreesEverything) {
    // Mode 0 consumes from the front, mode 1 from the back, and mode 2 takes one pair from each
    // end per round.
    for (int mode = 0; mode < 3; ++mode) {
        {
            BTreeMap<u64, Live> m;
            for (u64 k = 0; k < 1000; ++k) m.insert(k, Live(std::to_string(k)));
            ASSERT_GT(shim::live_blocks, 100);
            auto it = std::move(m).into_iter();
            // Consuming the map empties it, so its own destructor has nothing left to free and the
            // iterator alone owns the nodes.
            EXPECT_TRUE(m.is_empty());
            for (u64 i = 0; i < 500; ++i) {
                auto kv = mode == 1 ? it.next_back() : it.next();
                ASSERT_TRUE(kv.is_some());
                u64 want = mode == 1 ? 999 - i : i;
                ASSERT_EQ(kv.value().first, want);
                ASSERT_EQ(kv.value().second.s, std::to_string(want));
                // The returned pair is dropped at once. In this mode 500 rounds use up all 1000
                // pairs, in the others 500 remain.
                if (mode == 2) it.next_back();
            }
            EXPECT_EQ(Live::count, mode == 2 ? 0 : 500);
        }
        EXPECT_EQ(Live::count, 0);
        EXPECT_EQ(shim::live_blocks, 0);
    }
    // Dropped whole: pairs with nothing to drop, and owning ones.
    {
        Map m;
        // 7919 has no factor in common with 5000, so each key from 0 to 4999 is inserted once, out
        // of order.
        for (u64 k = 0; k < 5000; ++k) m.insert(k * 7919 % 5000, k);
        BTreeMap<u64, Live> o;
        for (u64 k = 0; k < 5000; ++k) o.insert(k * 7919 % 5000, Live(std::to_string(k)));
        ASSERT_GT(shim::live_blocks, 1000);
    }
    EXPECT_EQ(Live::count, 0);
    EXPECT_EQ(shim::live_blocks, 0);
    // Run to the end by hand, then dropped.
    {
        Map m = map_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        auto it = std::move(m).into_iter();
        while (it.next().is_some()) {}
        // Checked while the iterator still exists: reaching the end has already freed the nodes,
        // without waiting for its destructor.
        EXPECT_EQ(shim::live_blocks, 0);
    }
}

// ---- entries ----

TEST(BTreeEntry, VacantAndOccupied) {
    Map m;
    EXPECT_EQ(m.entry(u64{5}).or_insert(50), 50u);  // into an empty map
    // The key is present now, so 99 is ignored and the reference leads to the stored 50; writing
    // through it changes the map.
    u64& v = m.entry(u64{5}).or_insert(99);
    EXPECT_EQ(v, 50u);
    v = 51;
    EXPECT_EQ(*m.get(u64{5}), 51u);
    // Key 5 alone is present, so it is raised from 51 to 52. The other keys skip and_modify and
    // are inserted with their own number as value.
    for (u64 k = 0; k < 40; ++k) m.entry(k).and_modify([](u64& x) { x += 1; }).or_insert(k);
    EXPECT_EQ(*m.get(u64{5}), 52u);
    EXPECT_EQ(*m.get(u64{6}), 6u);
    EXPECT_EQ(check(m), "");
    // insert_entry lands where the pair is, through splits.
    for (u64 k = 100; k < 160; ++k) {
        auto e = m.entry(k);
        ASSERT_FALSE(e.is_occupied());
        // Inserting uses up the vacant entry and gives back an occupied one. When the leaf splits,
        // the new pair may end up in another node, and the entry must point to it there.
        auto occ = std::move(e.vacant()).insert_entry(k * 3);
        ASSERT_EQ(occ.key(), k);
        ASSERT_EQ(occ.get(), k * 3);
    }
    EXPECT_EQ(check(m), "");
    auto e = m.entry(u64{120});
    ASSERT_TRUE(e.is_occupied());
    // Replacing through the entry returns the old value, 120 * 3 = 360, and the entry stays usable
    // for the removal that follows.
    EXPECT_EQ(e.occupied().insert(7), 360u);
    auto kv = std::move(e.occupied()).remove_kv();
    EXPECT_EQ(kv.first, 120u);
    EXPECT_EQ(kv.second, 7u);
    EXPECT_FALSE(m.contains_key(u64{120}));
    EXPECT_EQ(check(m), "");
    EXPECT_EQ(*m.first_key_value().value().first, 0u);
    EXPECT_EQ(*m.last_key_value().value().first, 159u);
    EXPECT_EQ(std::move(m.last_entry().value()).remove(), 159u * 3);
    // Looking at a vacant entry's key needs no insertion: 77 is not in the map.
    EXPECT_EQ(m.entry(u64{77}).key(), 77u);
}

// ---- OS-string keys: byte-wise order ----

TEST(BTreeMapOsStr, ByteWiseOrder) {
    using ffi::os_str::OsString;
    // Builds the key from raw bytes, so sequences that are not valid UTF-8 can be used as well.
    auto os = [](const std::string& s) {
        OsString o;
        o.push(ffi::os_str::OsStr::from_bytes(Bytes(reinterpret_cast<const u8*>(s.data()), s.size())));
        return o;
    };
    BTreeMap<OsString, Option<OsString>> m;
    // The list has an empty key, keys that begin other keys such as "PAT" and "PATH", and bytes
    // from 0x80 up, which a signed comparison would wrongly put first.
    std::vector<std::string> keys = {"PATH", "HOME", "", "\xff", "PATH2", "PAT", "a", "\x01", "Z", "\x80x"};
    std::map<std::string, int> model;  // std::string compares as unsigned bytes
    for (usize i = 0; i < keys.size(); ++i) {
        m.insert(os(keys[i]), i % 2 ? Option<OsString>(os("v")) : Option<OsString>());
        model[keys[i]] = 0;
    }
    auto it = m.iter();
    for (const auto& [k, v] : model) {
        auto kv = it.next();
        ASSERT_TRUE(kv.is_some());
        Bytes b = kv.value().first->as_os_str().as_encoded_bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.ptr), b.len), k);
    }
    EXPECT_TRUE(m.get(os("HOME")) != nullptr);
    // "HOM" is merely the start of a stored key, so a lookup that stopped at the shorter length
    // would find it by mistake.
    EXPECT_TRUE(m.get(os("HOM")) == nullptr);
}

// ---- Debug ----

// The same pairs through the formatter's own map builder.
struct ModelMap {
    // std::map keeps the pairs in ascending order, the order in which the tree must print them.
    std::map<u64, Str> pairs;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after it.
template <> struct zel::fmt::Debug<ModelMap> {
    static Result fmt(const ModelMap& m, Formatter& f) {
        auto b = f.debug_map();
        for (const auto& [k, v] : m.pairs) b.entry(debug_value(k), debug_value(v));
        return b.finish();
    }
};

namespace {

TEST(BTreeDebug, MapFormsAsTheBuilder) {
    for (u64 n : {0, 1, 3, 30}) {
        BTreeMap<u64, Str> m;
        ModelMap model;
        for (u64 k = 0; k < n; ++k) {
            // The factor 7 shares no divisor with n + 1 for the sizes used, so the keys are
            // distinct and, in the larger maps, arrive out of order.
            u64 key = (k * 7) % (n + 1);
            // The quote inside the text shows whether values pass through the same escaping as in
            // the builder.
            m.insert(key, Str("v\"al"));
            model.pairs[key] = Str("v\"al");
        }
        EXPECT_EQ(to_std(zel::format<"{:?}">(m)), to_std(zel::format<"{:?}">(model)));
        EXPECT_EQ(to_std(zel::format<"{:#?}">(m)), to_std(zel::format<"{:#?}">(model)));
    }
    BTreeMap<u64, u64> m = map_of({3, 1, 2});
    EXPECT_EQ(to_std(zel::format<"{:?}">(m)), "{1: 10, 2: 20, 3: 30}");
}

TEST(BTreeDebug, IterListsTheRemainingPairs) {
    Map m = map_of({1, 2, 3, 4});
    auto it = m.iter();
    // Formatting does not advance the iterator, so the same one can be printed again after each
    // step.
    EXPECT_EQ(to_std(zel::format<"{:?}">(it)), "[(1, 10), (2, 20), (3, 30), (4, 40)]");
    (void)it.next();
    (void)it.next_back();
    EXPECT_EQ(to_std(zel::format<"{:?}">(it)), "[(2, 20), (3, 30)]");
    (void)it.next();
    (void)it.next();
    EXPECT_EQ(to_std(zel::format<"{:?}">(it)), "[]");
}

TEST(BTreeDebug, UnorderedKeyError) {
    collections::btree::map::UnorderedKeyError e;
    EXPECT_EQ(to_std(zel::format<"{}">(e)), "key is not properly ordered relative to neighbors");
    EXPECT_EQ(to_std(zel::format<"{:?}">(e)), "UnorderedKeyError");
}

// A node that cannot be allocated goes to the allocation-failure handler:
// the first leaf, and the new root of a split.
TEST(BTreeAlloc, NodeAllocationFailure) {
    // The statement runs in a child process, so the forced allocation failure does not reach the
    // other tests. The expected sizes hold for 64-bit pointers: 288 - 192 = 96 bytes are the
    // twelve child pointers an internal node has in addition to a leaf. In the second case the new
    // right leaf still succeeds, because its size differs from fail_size.
    EXPECT_DEATH(
        {
            shim::fail_size = sizeof(node::LeafNode<u64, u64>);
            map_of({1});
        },
        "memory allocation of 192 bytes failed");
    EXPECT_DEATH(
        {
            Map m = map_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
            shim::fail_size = sizeof(node::InternalNode<u64, u64>);
            m.insert(12, 12);
        },
        "memory allocation of 288 bytes failed");
}

// ---- the internal assertions, reached by misusing the node operations ----

template <typename F> std::string panic_text(F f) {
    // Runs f and returns the panic's message. If f ends normally, the placeholder text makes the
    // comparison fail with a readable reason.
    auto r = catch_unwind(f);
    if (r.is_ok()) return "(no panic)";
    Str t = r.error_unchecked().text();
    return std::string(t.chars, t.len);
}

TEST(BTreeNode, AssertionTexts) {
    using Ref = node::NodeRef<u64, u64>;
    using Ctx = node::BalancingContext<u64, u64>;
    // A parent with one pair over two leaves of the given lengths.
    struct Tree {
        Ref parent;
        Ctx ctx;
        Tree(usize l, usize r) {
            Ref left = Ref::new_leaf(), right = Ref::new_leaf();
            // Left keys count up from 0 and right keys from 100, so the separator 50 lies between
            // them for the lengths used.
            for (u64 i = 0; i < l; ++i) left.push_with_handle(u64{i}, u64{i});
            for (u64 i = 0; i < r; ++i) right.push_with_handle(100 + i, u64{i});
            // The new parent starts with the left leaf as its sole edge and no pairs; the push
            // adds the separator and the right leaf together.
            parent = Ref::new_internal(left);
            parent.push(50, 50, right);
            ctx = Ctx::of(node::Handle<u64, u64>{parent, 0});
        }
        // Node references do not own their nodes, so they are freed by hand, each with its own
        // height. This also runs while a panic unwinds, which keeps the failing cases from
        // leaking.
        ~Tree() {
            Ref::deallocate(ctx.left_child.node, 0);
            // A completed merge would have used up the parent's one pair and freed the right leaf,
            // so that leaf is freed here only while the pair is still there. The parent goes last
            // because its length is read first.
            if (parent.len() == 1) Ref::deallocate(ctx.right_child.node, 0);
            Ref::deallocate(parent.node, 1);
        }
    };
    struct Case {
        // Each tree breaks a single condition. With leaves of 11 and 10, moving 2 to the right
        // would make 12. Merging 6 and 6 would need 6 + 1 + 6 = 13 places. Merging 3 and 3 needs 7
        // and fits, so the tracked edge 4, beyond a leaf of 3 pairs, is what fails.
        const char* message;
        void (*run)();
    } cases[] = {
        {"assertion failed: old_right_len + count <= CAPACITY", [] { Tree(11, 10).ctx.bulk_steal_left(2); }},
        {"assertion failed: old_left_len >= count", [] { Tree(2, 5).ctx.bulk_steal_left(3); }},
        {"assertion failed: old_left_len + count <= CAPACITY", [] { Tree(10, 11).ctx.bulk_steal_right(2); }},
        {"assertion failed: old_right_len >= count", [] { Tree(5, 2).ctx.bulk_steal_right(3); }},
        {"assertion failed: new_left_len <= CAPACITY", [] { Tree(6, 6).ctx.merge_tracking_child_edge(false, 0); }},
        {"assertion failed: match track_edge_idx {\n"
         "    LeftOrRight::Left(idx) => idx <= old_left_len,\n"
         "    LeftOrRight::Right(idx) => idx <= right_len,\n"
         "}",
         [] { Tree(3, 3).ctx.merge_tracking_child_edge(true, 4); }},
        {"assertion failed: match track_edge_idx {\n"
         "    LeftOrRight::Left(idx) => idx <= old_left_len,\n"
         "    LeftOrRight::Right(idx) => idx <= right_len,\n"
         "}",
         [] { Tree(3, 3).ctx.merge_tracking_child_edge(false, 4); }},
        {"assertion failed: edge.height == self.height - 1",
         [] {
             Tree t(5, 5);
             // The parent has height 1 and is offered as its own child, where a node of height 0
             // is required.
             t.parent.push(60, 60, t.parent);
         }},
        {"assertion failed: edge.height == self.node.height - 1",
         [] {
             Tree t(5, 5);
             // The same mismatch, reached by inserting at an edge in place of appending at the
             // end.
             node::Handle<u64, u64>{t.parent, 1}.insert(60, 60, t.parent);
         }},
        {"assertion failed: idx < CAPACITY",
         [] {
             Tree t(11, 5);
             // The left leaf already has its 11 pairs, so a twelfth would be written past the end
             // of the arrays.
             t.ctx.left_child.push_with_handle(20, 20);
         }},
        {"assertion failed: src.len() == dst.len()",
         [] {
             u64 a[2] = {1, 2}, b[3];
             // The lengths 2 and 3 differ, which must be caught before anything is copied.
             node::move_to_slice(a, 2, b, 3);
         }},
        {"internal error: entered unreachable code",
         [] {
             Tree t(5, 5);
             Ctx mixed = t.ctx;
             // One sibling now claims to be a leaf and the other an internal node. The count of 1
             // suits leaves of five pairs, so the length checks pass. The change is made to a
             // copy, and t keeps the right heights for freeing.
             mixed.right_child.height = 1;
             mixed.bulk_steal_left(1);
         }},
        {"internal error: entered unreachable code: empty internal node",
         [] {
             Ref leaf = Ref::new_leaf();
             // The parent has one edge and no pairs, so the leaf has no separator on either side
             // to choose.
             Ref top = Ref::new_internal(leaf);
             bool is_right;
             // Frees both nodes when the panic unwinds through the lambda.
             struct Free {
                 Ref l, t;
                 ~Free() {
                     Ref::deallocate(l.node, 0);
                     Ref::deallocate(t.node, 1);
                 }
             } free{leaf, top};
             Ctx::choose_parent_kv(leaf, &is_right);
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(panic_text(c.run), c.message);
    EXPECT_EQ(panic_text([] {
                  Ref leaf = Ref::new_leaf();
                  struct Free {
                      Ref l;
                      ~Free() { Ref::deallocate(l.node, 0); }
                  } free{leaf};
                  // A leaf has no level below it that could become the new root, so height 0 is
                  // refused.
                  leaf.pop_internal_level();
              }),
              "assertion failed: self.height > 0");
    // After all these panics no node may be left over, which shows that the destructors ran during
    // unwinding.
    EXPECT_EQ(shim::live_blocks, 0);
}

}  // namespace
