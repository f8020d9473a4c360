// The ordered map driven by operation bytes next to a std::map model that
// gets the same operations: inserts, removals, entries, pops, lookups,
// ranges walked from both ends and a consuming iteration cut short. After
// every operation the tree's shape is checked (occupancy, parent links,
// equal leaf depth, key order, length) and now and then its pairs against
// the model. Keys are one byte, so that removals hit and the tree is deep
// only through long inputs; values are owned texts, so that a lost or
// doubled element shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "zel/alloc_layer/collections/btree/map/map.hpp"

namespace {

using zel::u64;
using zel::usize;
using Map = zel::BTreeMap<u64, std::string>;
using Model = std::map<u64, std::string>;
using Bound = zel::collections::btree::map::Bound<u64>;
namespace node = zel::collections::btree::node;

// Never returns, and callers lean on that: line after line dereferences an iterator or optional
// that is valid only because the check before it passed.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// The pairs in order; fails on a broken shape.
void walk(node::NodeRef<u64, std::string> n, usize height, bool is_root, const u64** prev, usize* count) {
    usize len = n.len();
    // A root may be shorter than MIN_LEN but not empty, so a map that has lost its last pair must
    // have a null root, which check_shape handles before calling walk.
    if (len > node::CAPACITY || (!is_root && len < node::MIN_LEN) || len == 0) fail("node length");
    // The expected height drops by one per level, so every path has to reach its leaf after the
    // same number of steps.
    if (n.height != height) fail("leaf depth");
    // In-order visit: edge i comes before key i, and the last pass has an edge but no key. With
    // len 5 that is edges 0 to 5 and keys 0 to 4.
    for (usize i = 0; i <= len; ++i) {
        if (n.height > 0) {
            if (n.edge(i)->parent != n.as_internal() || n.edge(i)->parent_idx != i) fail("parent link");
            walk(n.child(i), height - 1, false, prev, count);
        }
        if (i < len) {
            const u64* k = n.node->key(i);
            // prev is shared by the whole recursion, so keys are compared across node boundaries
            // too; the strict comparison also rejects duplicates.
            if (*prev != nullptr && !(**prev < *k)) fail("key order");
            *prev = k;
            ++*count;
        }
    }
}

// Runs after every operation and needs no model: the stored length is held against the keys
// actually counted.
void check_shape(const Map& m) {
    if (m.root().node == nullptr) {
        if (m.len() != 0) fail("length of an empty map");
        return;
    }
    if (m.root().node->parent != nullptr) fail("root parent");
    const u64* prev = nullptr;
    usize count = 0;
    walk(m.root(), m.height(), true, &prev, &count);
    if (count != m.len()) fail("length");
}

// Equal lengths are checked first, then both sides advance in step; the extra next() at the end
// shows that the iterator stops.
void check_pairs(const Map& m, const Model& model) {
    if (m.len() != model.size()) fail("length against the model");
    auto it = m.iter();
    for (const auto& [k, v] : model) {
        auto kv = it.next();
        if (kv.is_none() || *kv.value().first != k || *kv.value().second != v) fail("pairs against the model");
    }
    if (it.next().is_some()) fail("iteration too long");
}

struct Input {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    // Exhausted input reads as zero, so an operation cut short still runs, with zeros for its
    // missing operands.
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

Bound bound(uint8_t kind, const u64* key) {
    switch (kind % 3) {
        case 0: return Bound::included(*key);
        case 1: return Bound::excluded(*key);
        default: return Bound::unbounded();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    Map m;
    Model model;
    u64 step = 0;
    while (!in.empty()) {
        uint8_t op = in.byte();
        u64 k = in.byte();
        // The step number makes each value distinct, so a stale value left under the right key is
        // noticed.
        std::string v = "v" + std::to_string(step++) + std::string(op & 15, '.');
        switch (op % 8) {
            case 0:
            case 1:
            case 2: {
                // The model is updated only after the comparison, since its old value is what
                // insert must hand back.
                auto old = m.insert(k, v);
                auto it = model.find(k);
                if (old.is_some() != (it != model.end())) fail("insert's previous value");
                if (old.is_some() && old.value() != it->second) fail("insert's previous value");
                model[k] = v;
                break;
            }
            case 3: {
                auto got = m.remove(k);
                auto it = model.find(k);
                if (got.is_some() != (it != model.end())) fail("remove");
                if (got.is_some()) {
                    if (got.value() != it->second) fail("removed value");
                    model.erase(it);
                }
                break;
            }
            case 4: {
                // Entries: append to the value, or insert, or take it out.
                auto e = m.entry(k);
                if (e.is_occupied() != (model.count(k) == 1)) fail("entry kind");
                // The high bit asks for removal, but a vacant entry falls through to insertion.
                if (op & 0x80 && e.is_occupied()) {
                    if (std::move(e.occupied()).remove() != model[k]) fail("entry removal");
                    model.erase(k);
                } else {
                    std::move(e).or_insert(v) += "+";
                    // emplace keeps an existing value, as or_insert must. A present "v3" becomes
                    // "v3+"; an absent key at step 7 with op 4 gets "v7....+".
                    model.emplace(k, v).first->second += "+";
                }
                break;
            }
            case 5: {
                bool first = op & 0x80;
                auto kv = first ? m.pop_first() : m.pop_last();
                if (kv.is_some() != !model.empty()) fail("pop");
                if (kv.is_some()) {
                    // std::prev needs a non-empty model, which the check above guarantees once a
                    // pair was popped.
                    auto it = first ? model.begin() : std::prev(model.end());
                    if (kv.value().first != it->first || kv.value().second != it->second) fail("popped pair");
                    model.erase(it);
                }
                break;
            }
            case 6: {
                u64 hi = in.byte();
                uint8_t kinds = in.byte();
                if (k > hi) std::swap(k, hi);
                // One byte picks both bounds: kinds 5 gives 5 % 3 = 2, unbounded below, and 5 / 3
                // = 1, excluded above.
                Bound lo_b = bound(kinds, &k), hi_b = bound(kinds / 3, &hi);
                // With both ends excluding the same present key, first would lie past last and the
                // model loop would never meet its end.
                if (k == hi && lo_b.kind == Bound::Excluded && hi_b.kind == Bound::Excluded) hi_b = Bound::included(hi);
                auto first = lo_b.kind == Bound::Unbounded  ? model.begin()
                             : lo_b.kind == Bound::Included ? model.lower_bound(k)
                                                            : model.upper_bound(k);
                auto last = hi_b.kind == Bound::Unbounded  ? model.end()
                            : hi_b.kind == Bound::Included ? model.upper_bound(hi)
                                                           : model.lower_bound(hi);
                std::vector<u64> want;
                for (auto it = first; it != last; ++it) want.push_back(it->first);
                std::vector<u64> front, back;
                auto r = m.range(lo_b, hi_b);
                // Each bit picks an end, lowest first, and the byte rotates so the pattern repeats
                // after eight steps. With 0x05 and keys 1 to 4, the order is 4, 1, 3, 2.
                for (uint8_t dirs = in.byte();; dirs = static_cast<uint8_t>(dirs >> 1 | dirs << 7)) {
                    auto kv = dirs & 1 ? r.next_back() : r.next();
                    if (kv.is_none()) break;
                    (dirs & 1 ? back : front).push_back(*kv.value().first);
                }
                // Keys taken from the back arrive in descending order, so they are reversed before
                // joining: 1, 2 and then 3, 4.
                front.insert(front.end(), back.rbegin(), back.rend());
                if (front != want) fail("range");
                break;
            }
            default: {
                const std::string* got = m.get(k);
                auto it = model.find(k);
                if ((got != nullptr) != (it != model.end()) || (got && *got != it->second)) fail("get");
                break;
            }
        }
        check_shape(m);
        // step was already incremented, so the first comparison follows the sixteenth operation.
        if (step % 16 == 0) check_pairs(m, model);
    }
    check_pairs(m, model);
    // Consume part of the map from both ends and drop the rest.
    uint8_t cut = static_cast<uint8_t>(size);
    auto it = std::move(m).into_iter();
    // At most 31 steps, front on even and back on odd; a 40-byte input takes up to 8 pairs.
    for (uint8_t i = 0; i < cut % 32; ++i) {
        bool back = i & 1;
        auto kv = back ? it.next_back() : it.next();
        if (kv.is_some() != !model.empty()) fail("consuming iteration length");
        if (kv.is_none()) break;
        auto mit = back ? std::prev(model.end()) : model.begin();
        if (kv.value().first != mit->first || kv.value().second != mit->second) fail("consumed pair");
        model.erase(mit);
    }
    // The model has lost each consumed pair, so it holds exactly what the iterator must still own
    // and release when it goes out of scope.
    if (it.len() != model.size()) fail("consuming iteration left");
    return 0;
}
