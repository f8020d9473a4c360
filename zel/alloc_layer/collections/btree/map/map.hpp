// The ordered map: a B-tree of nodes with up to eleven pairs, ordered by the
// key type's total order (`<=>`). Generic code, compiled into its users; the
// C++ front end is zel::BTreeMap<K, V>, iterable with range-for and
// formatted by `{:?}` as a map.
//
// The map is {root, height, length}; programs walk maps the library made,
// so that layout and the nodes' are fixed.
#pragma once

#include <compare>
#include <cstddef>
#include <new>
#include <utility>

#include "zel/alloc_layer/collections/btree/map/entry.hpp"
#include "zel/alloc_layer/collections/btree/node.hpp"
#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/builders.hpp"

namespace zel::collections::btree::map {

// One end of a key range.
template <typename Q> struct Bound {
    enum Kind : u8 { Included, Excluded, Unbounded } kind;
    const Q* key;

    static Bound included(const Q& k) { return Bound{Included, &k}; }
    static Bound excluded(const Q& k) { return Bound{Excluded, &k}; }
    static Bound unbounded() { return Bound{Unbounded, nullptr}; }
};

// The error of inserting through a cursor a key that does not fit between
// its neighbours.
struct UnorderedKeyError {};

namespace detail {

// The two ends of a walk over leaf edges, each descended from the root on
// first use. Shared by the borrowing and the consuming iterators.
template <typename K, typename V> struct LazyLeafRange {
    using Ref = node::NodeRef<K, V>;
    using H = node::Handle<K, V>;
    Ref root{nullptr, 0};
    H front{}, back{};
    bool front_init = false, back_init = false;

    H& ensure_front() {
        if (!front_init) {
            front = H{root.first_leaf(), 0};
            front_init = true;
        }
        return front;
    }
    H& ensure_back() {
        if (!back_init) {
            Ref l = root.last_leaf();
            back = H{l, l.len()};
            back_init = true;
        }
        return back;
    }
    // The next pair from the front (there must be one) and the step over it.
    H next_kv() {
        H kv = ensure_front().next_kv();
        front = kv.next_leaf_edge();
        return kv;
    }
    H next_back_kv() {
        H kv = ensure_back().next_back_kv();
        back = kv.next_back_leaf_edge();
        return kv;
    }
};

// The leaf edge at a range's lower end, or its upper end.
template <typename K, typename V, typename Q>
node::Handle<K, V> range_edge(node::NodeRef<K, V> n, Bound<Q> b, bool upper) {
    for (;;) {
        usize len = n.len(), i = 0;
        if (b.kind == Bound<Q>::Unbounded) {
            i = upper ? len : 0;
        } else {
            // Stops at the first key above the bound (lower excluded, upper
            // included) or at or above it (lower included, upper excluded).
            bool stop_at_equal = (b.kind == Bound<Q>::Included) != upper;
            for (; i < len; ++i) {
                auto c = *b.key <=> *n.node->key(i);
                if (c < 0 || (c == 0 && stop_at_equal)) break;
            }
        }
        if (n.height == 0) return node::Handle<K, V>{n, i};
        n = n.child(i);
    }
}

[[noreturn]] ZEL_COLD inline void range_start_after_end() {
    panicking::panic("range start is greater than range end in BTreeMap", ZEL_HERE());
}
[[noreturn]] ZEL_COLD inline void range_equal_excluded() {
    panicking::panic("range start and end are equal and excluded in BTreeMap", ZEL_HERE());
}

}  // namespace detail

// Borrowing iteration in key order, from both ends. next() answers the
// key and value addresses, or none.
template <typename K, typename V, bool Mut> class IterBase {
public:
    using ValPtr = std::conditional_t<Mut, V*, const V*>;
    using Item = std::pair<const K*, ValPtr>;

    IterBase() = default;
    IterBase(node::NodeRef<K, V> root, usize length) : length_(length) { range_.root = root; }

    usize len() const { return length_; }
    Option<Item> next() {
        if (length_ == 0) return None;
        --length_;
        // Most steps stay in the current leaf.
        node::Handle<K, V>& f = range_.front;
        if (ZEL_LIKELY(range_.front_init && f.idx < f.node.len())) {
            Item r{f.node.node->key(f.idx), f.node.node->val(f.idx)};
            ++f.idx;
            return r;
        }
        node::Handle<K, V> kv = range_.next_kv();
        return Item{kv.key(), kv.val()};
    }
    Option<Item> next_back() {
        if (length_ == 0) return None;
        --length_;
        node::Handle<K, V> kv = range_.next_back_kv();
        return Item{kv.key(), kv.val()};
    }

private:
    detail::LazyLeafRange<K, V> range_;
    usize length_ = 0;
};
template <typename K, typename V> using Iter = IterBase<K, V, false>;
template <typename K, typename V> using IterMut = IterBase<K, V, true>;

// The pairs between two leaf edges, from both ends.
template <typename K, typename V, bool Mut> class RangeBase {
public:
    using ValPtr = std::conditional_t<Mut, V*, const V*>;
    using Item = std::pair<const K*, ValPtr>;

    RangeBase() = default;
    RangeBase(node::Handle<K, V> front, node::Handle<K, V> back) : front_(front), back_(back), empty_(front == back) {}

    Option<Item> next() {
        if (empty_) return None;
        node::Handle<K, V> kv = front_.next_kv();
        front_ = kv.next_leaf_edge();
        empty_ = front_ == back_;
        return Item{kv.key(), kv.val()};
    }
    Option<Item> next_back() {
        if (empty_) return None;
        node::Handle<K, V> kv = back_.next_back_kv();
        back_ = kv.next_back_leaf_edge();
        empty_ = front_ == back_;
        return Item{kv.key(), kv.val()};
    }

private:
    node::Handle<K, V> front_{}, back_{};
    bool empty_ = true;
};
template <typename K, typename V> using Range = RangeBase<K, V, false>;
template <typename K, typename V> using RangeMut = RangeBase<K, V, true>;

// Consuming iteration: owns the tree, hands out the pairs and frees each
// node once the walk leaves it. Dropping it drops what is left.
template <typename K, typename V> class IntoIter {
    using Ref = node::NodeRef<K, V>;
    using H = node::Handle<K, V>;

public:
    IntoIter(Ref root, usize length) : length_(length) { range_.root = root; }
    IntoIter(IntoIter&& o) : range_(o.range_), length_(o.length_) {
        o.range_.root.node = nullptr;
        o.length_ = 0;
    }
    IntoIter(const IntoIter&) = delete;
    IntoIter& operator=(const IntoIter&) = delete;
    IntoIter& operator=(IntoIter&&) = delete;
    ~IntoIter() {
        // Pairs with nothing to drop: only the nodes are left to free, which
        // needs no visit of each pair.
        if constexpr (std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>) {
            if (!range_.front_init && !range_.back_init) {
                deallocate_all();
                return;
            }
        }
        while (Option<H> kv = dying_next()) {
            kv.value_unchecked().key()->~K();
            kv.value_unchecked().val()->~V();
        }
    }

    usize len() const { return length_; }
    Option<std::pair<K, V>> next() {
        Option<H> kv = dying_next();
        if (kv.is_none()) return None;
        return take(kv.value_unchecked());
    }
    Option<std::pair<K, V>> next_back() {
        Option<H> kv = dying_next_back();
        if (kv.is_none()) return None;
        return take(kv.value_unchecked());
    }

    // The next pair, left in place for the caller to move out or drop;
    // nodes the walk leaves are freed on the way. At the end, frees the
    // nodes that are left.
    Option<H> dying_next() {
        if (length_ == 0) {
            deallocating_end();
            return None;
        }
        --length_;
        H h = range_.ensure_front();
        while (h.idx >= h.node.len()) h = ascend_freeing(h.node);
        range_.front = h.next_leaf_edge();
        return h;
    }
    Option<H> dying_next_back() {
        if (length_ == 0) {
            deallocating_end();
            return None;
        }
        --length_;
        H h = range_.ensure_back();
        while (h.idx == 0) h = ascend_freeing(h.node);
        H kv{h.node, h.idx - 1};
        range_.back = kv.next_back_leaf_edge();
        return kv;
    }

private:
    static std::pair<K, V> take(H kv) { return {node::slot_take(kv.key()), node::slot_take(kv.val())}; }
    // Frees a node the walk leaves; the edge of its parent that led to it.
    static H ascend_freeing(Ref n) {
        Ref parent;
        usize idx = 0;
        n.ascend(&parent, &idx);
        Ref::deallocate(n.node, n.height);
        return H{parent, idx};
    }
    // Frees the whole tree, each node after its children, without recursion.
    void deallocate_all() {
        if (range_.root.node == nullptr) return;
        Ref n = range_.root.first_leaf();
        for (;;) {
            Ref parent;
            usize idx = 0;
            bool up = n.ascend(&parent, &idx);
            Ref::deallocate(n.node, n.height);
            if (!up) break;
            n = idx < parent.len() ? parent.child(idx + 1).first_leaf() : parent;
        }
        range_.root.node = nullptr;
    }
    // Frees the path from the current position up to the root.
    void deallocating_end() {
        if (range_.root.node == nullptr) return;
        Ref n = range_.front_init ? range_.front.node : range_.back_init ? range_.back.node : range_.root.first_leaf();
        for (;;) {
            Ref parent;
            usize idx = 0;
            bool up = n.ascend(&parent, &idx);
            Ref::deallocate(n.node, n.height);
            if (!up) break;
            n = parent;
        }
        range_.root.node = nullptr;
    }

    detail::LazyLeafRange<K, V> range_;
    usize length_;
};

template <typename K, typename V> class BTreeMap {
    using Ref = node::NodeRef<K, V>;
    using H = node::Handle<K, V>;

public:
    using Entry = entry::Entry<K, V>;
    using OccupiedEntry = entry::OccupiedEntry<K, V>;
    using VacantEntry = entry::VacantEntry<K, V>;

    BTreeMap() = default;
    BTreeMap(BTreeMap&& o) : root_(o.root_), height_(o.height_), length_(o.length_) { o.forget(); }
    BTreeMap& operator=(BTreeMap&& o) {
        if (this != &o) {
            clear();
            root_ = o.root_, height_ = o.height_, length_ = o.length_;
            o.forget();
        }
        return *this;
    }
    BTreeMap(const BTreeMap&) = delete;
    BTreeMap& operator=(const BTreeMap&) = delete;
    ~BTreeMap() { clear(); }

    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    void clear() { IntoIter<K, V> drop(std::move(*this).into_iter()); }

    // The value of a key, or null.
    template <typename Q> const V* get(const Q& key) const {
        if (root_ == nullptr) return nullptr;
        auto [found, h] = root().search_tree(key);
        return found ? h.val() : nullptr;
    }
    template <typename Q> V* get_mut(const Q& key) { return const_cast<V*>(std::as_const(*this).get(key)); }
    template <typename Q> bool contains_key(const Q& key) const { return get(key) != nullptr; }
    template <typename Q> Option<std::pair<const K*, const V*>> get_key_value(const Q& key) const {
        if (root_ == nullptr) return None;
        auto [found, h] = root().search_tree(key);
        if (!found) return None;
        return std::pair<const K*, const V*>{h.key(), h.val()};
    }

    // Inserts the pair; when the key was present, keeps the stored key,
    // replaces the value and answers the old one.
    Option<V> insert(K key, V value) {
        if (root_ != nullptr) {
            auto [found, h] = root().search_tree(key);
            if (found) {
                Option<V> old(node::slot_take(h.val()));
                new (h.val()) V(std::move(value));
                return old;
            }
            insert_at(true, h, std::move(key), std::move(value));
        } else {
            insert_at(false, H{}, std::move(key), std::move(value));
        }
        return None;
    }
    template <typename Q> Option<V> remove(const Q& key) {
        Option<std::pair<K, V>> kv = remove_entry(key);
        if (kv.is_none()) return None;
        return Option<V>(std::move(kv.value_unchecked().second));
    }
    template <typename Q> Option<std::pair<K, V>> remove_entry(const Q& key) {
        if (root_ == nullptr) return None;
        auto [found, h] = root().search_tree(key);
        if (!found) return None;
        return remove_at(h);
    }

    Entry entry(K key) {
        if (root_ == nullptr) return Entry(VacantEntry(std::move(key), false, H{}, this));
        auto [found, h] = root().search_tree(key);
        if (found) return Entry(OccupiedEntry(h, this));
        return Entry(VacantEntry(std::move(key), true, h, this));
    }

    Option<std::pair<const K*, const V*>> first_key_value() const {
        if (root_ == nullptr) return None;
        Ref l = root().first_leaf();
        return std::pair<const K*, const V*>{l.node->key(0), l.node->val(0)};
    }
    Option<std::pair<const K*, const V*>> last_key_value() const {
        if (root_ == nullptr) return None;
        Ref l = root().last_leaf();
        return std::pair<const K*, const V*>{l.node->key(l.len() - 1), l.node->val(l.len() - 1)};
    }
    Option<OccupiedEntry> first_entry() {
        if (root_ == nullptr) return None;
        return OccupiedEntry(H{root().first_leaf(), 0}, this);
    }
    Option<OccupiedEntry> last_entry() {
        if (root_ == nullptr) return None;
        Ref l = root().last_leaf();
        return OccupiedEntry(H{l, l.len() - 1}, this);
    }
    Option<std::pair<K, V>> pop_first() {
        Option<OccupiedEntry> e = first_entry();
        if (e.is_none()) return None;
        return std::move(e.value_unchecked()).remove_kv();
    }
    Option<std::pair<K, V>> pop_last() {
        Option<OccupiedEntry> e = last_entry();
        if (e.is_none()) return None;
        return std::move(e.value_unchecked()).remove_kv();
    }

    Iter<K, V> iter() const { return Iter<K, V>(root(), length_); }
    IterMut<K, V> iter_mut() { return IterMut<K, V>(root(), length_); }
    // The pairs with keys between the bounds.
    template <typename Q> Range<K, V> range(Bound<Q> lo, Bound<Q> hi) const {
        auto [f, b] = range_edges(lo, hi);
        return Range<K, V>(f, b);
    }
    template <typename Q> RangeMut<K, V> range_mut(Bound<Q> lo, Bound<Q> hi) {
        auto [f, b] = range_edges(lo, hi);
        return RangeMut<K, V>(f, b);
    }
    // Gives the tree to a consuming iterator; the map is left empty.
    IntoIter<K, V> into_iter() && {
        IntoIter<K, V> it(root(), length_);
        forget();
        return it;
    }

    // Range-for: pairs of references in key order. The iterator rests on
    // the current pair and counts down the rest.
    struct End {};
    template <bool Mut> class CppIter {
    public:
        using Ref = std::pair<const K&, std::conditional_t<Mut, V&, const V&>>;
        CppIter(node::NodeRef<K, V> root, usize length) : left_(length) {
            if (length != 0) cur_ = H{root.first_leaf(), 0};
        }
        Ref operator*() const { return Ref(*cur_.key(), *cur_.val()); }
        CppIter& operator++() {
            if (--left_ == 0) return *this;
            if (ZEL_LIKELY(cur_.node.height == 0 && cur_.idx + 1 < cur_.node.len())) {
                ++cur_.idx;
            } else {
                cur_ = cur_.next_leaf_edge().next_kv();
            }
            return *this;
        }
        bool operator!=(End) const { return left_ != 0; }
        bool operator==(End) const { return left_ == 0; }

    private:
        H cur_{};
        usize left_;
    };
    CppIter<false> begin() const { return CppIter<false>(root(), length_); }
    CppIter<true> begin() { return CppIter<true>(root(), length_); }
    End end() const { return End{}; }

    // The raw fields, for walkers of the tree (and tests of its shape).
    Ref root() const { return Ref{root_, height_}; }
    usize height() const { return height_; }

private:
    friend class entry::OccupiedEntry<K, V>;
    friend class entry::VacantEntry<K, V>;
    friend struct LayoutOf;

    void forget() { root_ = nullptr, height_ = 0, length_ = 0; }

    // Inserts at a leaf edge (none: the map is empty); the new pair.
    H insert_at(bool has_handle, H edge, K&& key, V&& value) {
        H h;
        if (!has_handle) {
            Ref leaf = Ref::new_leaf();
            root_ = leaf.node, height_ = 0;
            h = leaf.push_with_handle(std::move(key), std::move(value));
        } else {
            h = edge.insert_recursing(std::move(key), std::move(value), [this](typename H::SplitResult r) {
                Ref top = Ref::new_internal(r.left);
                top.push(std::move(r.key), std::move(r.val), r.right);
                root_ = top.node, height_ = top.height;
            });
        }
        ++length_;
        return h;
    }
    std::pair<K, V> remove_at(H kv) {
        bool emptied_internal_root = false;
        auto [pair, pos] = kv.remove_kv_tracking([&] { emptied_internal_root = true; });
        (void)pos;
        --length_;
        if (emptied_internal_root) pop_internal_level();
        // An empty map has no root.
        if (length_ == 0) {
            Ref::deallocate(root_, 0);
            forget();
        }
        return std::move(pair);
    }
    void pop_internal_level() {
        Ref r = root();
        r.pop_internal_level();
        root_ = r.node, height_ = r.height;
    }
    template <typename Q> std::pair<H, H> range_edges(Bound<Q> lo, Bound<Q> hi) const {
        if (lo.kind != Bound<Q>::Unbounded && hi.kind != Bound<Q>::Unbounded) {
            auto c = *lo.key <=> *hi.key;
            if (c > 0) detail::range_start_after_end();
            if (c == 0 && lo.kind == Bound<Q>::Excluded && hi.kind == Bound<Q>::Excluded)
                detail::range_equal_excluded();
        }
        if (root_ == nullptr) return {H{}, H{}};
        return {detail::range_edge(root(), lo, false), detail::range_edge(root(), hi, true)};
    }

    node::LeafNode<K, V>* root_ = nullptr;
    usize height_ = 0;
    usize length_ = 0;
};

// Offsets of the map's fields, for the layout checks.
struct LayoutOf {
    template <typename K, typename V> static constexpr bool fixed() {
        using M = BTreeMap<K, V>;
        return offsetof(M, root_) == 0 && offsetof(M, height_) == 8 && offsetof(M, length_) == 16 && sizeof(M) == 24;
    }
};

// The layouts programs rely on, for machine words and for the environment's
// OS strings.
static_assert(LayoutOf::fixed<u64, u64>());
static_assert(LayoutOf::fixed<ffi::os_str::OsString, Option<ffi::os_str::OsString>>());
namespace detail {
using WordLeaf = node::LeafNode<u64, u64>;
using WordInternal = node::InternalNode<u64, u64>;
static_assert(offsetof(WordLeaf, parent) == 0 && offsetof(WordLeaf, keys) == 8 && offsetof(WordLeaf, vals) == 96 &&
              offsetof(WordLeaf, parent_idx) == 184 && offsetof(WordLeaf, len) == 186 && sizeof(WordLeaf) == 192);
static_assert(offsetof(WordInternal, edges) == 192 && sizeof(WordInternal) == 288);
}  // namespace detail
namespace detail {
using OsK = ffi::os_str::OsString;
using OsV = Option<ffi::os_str::OsString>;
static_assert(sizeof(OsK) == 24 && sizeof(OsV) == 32);
using OsLeaf = node::LeafNode<OsK, OsV>;
using OsInternal = node::InternalNode<OsK, OsV>;
static_assert(offsetof(OsLeaf, keys) == 8 && offsetof(OsLeaf, vals) == 272 && offsetof(OsLeaf, parent_idx) == 624 &&
              offsetof(OsLeaf, len) == 626 && sizeof(OsLeaf) == 632);
static_assert(offsetof(OsInternal, edges) == 632 && sizeof(OsInternal) == 728);
}  // namespace detail

}  // namespace zel::collections::btree::map

namespace zel {
template <typename K, typename V> using BTreeMap = collections::btree::map::BTreeMap<K, V>;
}

namespace zel::fmt {
// A map renders as its pairs in key order.
template <typename K, typename V>
    requires compile::Implements<Debug, K> && compile::Implements<Debug, V>
struct Debug<collections::btree::map::BTreeMap<K, V>> {
    template <typename F = Formatter> static Result fmt(const collections::btree::map::BTreeMap<K, V>& m, F& f) {
        builders::DebugMap b = f.debug_map();
        auto it = m.iter();
        while (auto kv = it.next())
            b.entry(debug_value(*kv.value_unchecked().first), debug_value(*kv.value_unchecked().second));
        return b.finish();
    }
};
// An iterator renders as the list of the pairs it has left, each a tuple.
template <typename K, typename V, bool Mut>
    requires compile::Implements<Debug, K> && compile::Implements<Debug, V>
struct Debug<collections::btree::map::IterBase<K, V, Mut>> {
    template <typename F = Formatter> static Result fmt(const collections::btree::map::IterBase<K, V, Mut>& i, F& f) {
        builders::DebugList b = f.debug_list();
        auto it = i;
        while (auto kv = it.next()) {
            auto pair = from_fn([&](Formatter* g) {
                return g->debug_tuple_field2_finish("", debug_value(*kv.value_unchecked().first),
                                                    debug_value(*kv.value_unchecked().second));
            });
            b.entry(debug_value(pair));
        }
        return b.finish();
    }
};
template <> struct Display<collections::btree::map::UnorderedKeyError> {
    static Result fmt(const collections::btree::map::UnorderedKeyError&, Formatter& f) {
        return f.write_str("key is not properly ordered relative to neighbors");
    }
};
template <> struct Debug<collections::btree::map::UnorderedKeyError> {
    static Result fmt(const collections::btree::map::UnorderedKeyError&, Formatter& f) {
        return f.write_str("UnorderedKeyError");
    }
};
}  // namespace zel::fmt
