// The nodes of the ordered map and the operations on them: searching a
// node, inserting with splits, removing with merges and steals, and the
// array moves under all of them. Generic code, compiled into its users.
//
// Programs walk maps the library made, so the layout is fixed: a leaf is
// {parent, keys[11], vals[11], parent_idx, len}, an internal node the same
// followed by 12 edge pointers. Keys and values are moved as C++ objects
// (move-construct into the new slot, destroy the old one); moves must not
// throw, so a panic can only come from a comparison, and every comparison
// happens before the tree is touched.
#pragma once

#include <compare>
#include <new>
#include <type_traits>
#include <utility>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/base/panicking.hpp"

namespace zel::collections::btree::node {

inline constexpr usize B = 6;
inline constexpr usize CAPACITY = 2 * B - 1;
inline constexpr usize MIN_LEN_AFTER_SPLIT = B - 1;
inline constexpr usize MIN_LEN = MIN_LEN_AFTER_SPLIT;
inline constexpr usize KV_IDX_CENTER = B - 1;
inline constexpr usize EDGE_IDX_LEFT_OF_CENTER = B - 1;
inline constexpr usize EDGE_IDX_RIGHT_OF_CENTER = B;

template <typename K, typename V> struct InternalNode;
template <typename K, typename V> struct Handle;

// The keys and values are raw storage, constructed and destroyed by hand;
// the first len of each are live.
template <typename K, typename V> struct LeafNode {
    InternalNode<K, V>* parent;
    alignas(K) unsigned char keys[CAPACITY * sizeof(K)];
    alignas(V) unsigned char vals[CAPACITY * sizeof(V)];
    u16 parent_idx;
    u16 len;

    K* key(usize i) { return std::launder(reinterpret_cast<K*>(keys + i * sizeof(K))); }
    V* val(usize i) { return std::launder(reinterpret_cast<V*>(vals + i * sizeof(V))); }
    // The slot bases, for array moves over uninitialised slots.
    K* key_base() { return reinterpret_cast<K*>(keys); }
    V* val_base() { return reinterpret_cast<V*>(vals); }
};

template <typename K, typename V> struct InternalNode {
    LeafNode<K, V> data;
    LeafNode<K, V>* edges[CAPACITY + 1];
};

// ---- array moves over slots ----

// Moves n objects from src to dst (the ranges may overlap); the source
// slots end up uninitialised.
template <typename T> inline void relocate(T* dst, T* src, usize n) {
    if (n == 0 || dst == src) return;
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= 16) {
        // At most a node's worth of small elements: a plain loop beats the
        // call of the C library's memmove. The empty asm keeps the compiler
        // from turning the loop back into that call.
        if (dst < src) {
            for (usize i = 0; i < n; ++i) {
                __builtin_memcpy(static_cast<void*>(dst + i), static_cast<const void*>(src + i), sizeof(T));
                __asm__("" ::: "memory");
            }
        } else {
            for (usize i = n; i-- > 0;) {
                __builtin_memcpy(static_cast<void*>(dst + i), static_cast<const void*>(src + i), sizeof(T));
                __asm__("" ::: "memory");
            }
        }
    } else if constexpr (std::is_trivially_copyable_v<T>) {
        __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else if (dst < src) {
        for (usize i = 0; i < n; ++i) {
            new (dst + i) T(std::move(src[i]));
            src[i].~T();
        }
    } else {
        for (usize i = n; i-- > 0;) {
            new (dst + i) T(std::move(src[i]));
            src[i].~T();
        }
    }
}

// Moves the object out of a slot, which is left uninitialised.
template <typename T> inline T slot_take(T* p) {
    T v(std::move(*p));
    p->~T();
    return v;
}

// Inserts val at idx of the first len slots of base, shifting the tail
// right by one (slot len must exist).
template <typename T> inline void slice_insert(T* base, usize len, usize idx, T&& val) {
    relocate(base + idx + 1, base + idx, len - idx);
    new (base + idx) T(std::move(val));
}

// Removes and returns the object at idx of the first len slots, shifting the
// tail left by one.
template <typename T> inline T slice_remove(T* base, usize len, usize idx) {
    T v = slot_take(base + idx);
    relocate(base + idx, base + idx + 1, len - idx - 1);
    return v;
}

// Moves the objects of one array into another of the same length.
template <typename T> inline void move_to_slice(T* src, usize src_len, T* dst, usize dst_len) {
    if (ZEL_UNLIKELY(src_len != dst_len)) panicking::panic("assertion failed: src.len() == dst.len()", ZEL_HERE());
    relocate(dst, src, src_len);
}

// ---- failure texts shared by several places ----

[[noreturn]] ZEL_COLD inline void unreachable_empty_internal() {
    panicking::panic("internal error: entered unreachable code: empty internal node", ZEL_HERE());
}
[[noreturn]] ZEL_COLD inline void unreachable_mixed_kinds() {
    panicking::panic("internal error: entered unreachable code", ZEL_HERE());
}

// ---- node references and positions ----

template <typename K, typename V> struct NodeRef {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;

    Leaf* node = nullptr;
    usize height = 0;

    static NodeRef new_leaf() {
        Leaf* n = static_cast<Leaf*>(alloc::alloc_or_die(alloc::Layout{sizeof(Leaf), alignof(Leaf)}));
        n->parent = nullptr;
        n->parent_idx = 0;
        n->len = 0;
        return NodeRef{n, 0};
    }
    // A new internal node whose only edge is child.
    static NodeRef new_internal(NodeRef child) {
        Internal* n = static_cast<Internal*>(alloc::alloc_or_die(alloc::Layout{sizeof(Internal), alignof(Internal)}));
        n->data.parent = nullptr;
        n->data.parent_idx = 0;
        n->data.len = 0;
        n->edges[0] = child.node;
        NodeRef r{&n->data, child.height + 1};
        r.correct_childrens_parent_links(0, 1);
        return r;
    }
    // A new internal node of the given height whose edges are still unset.
    static NodeRef new_internal_empty(usize height) {
        Internal* n = static_cast<Internal*>(alloc::alloc_or_die(alloc::Layout{sizeof(Internal), alignof(Internal)}));
        n->data.parent = nullptr;
        n->data.parent_idx = 0;
        n->data.len = 0;
        return NodeRef{&n->data, height};
    }
    // Frees the node's storage (not its pairs); the height tells its kind.
    static void deallocate(Leaf* n, usize height) {
        if (height == 0) alloc::dealloc(n, alloc::Layout{sizeof(Leaf), alignof(Leaf)});
        else alloc::dealloc(n, alloc::Layout{sizeof(Internal), alignof(Internal)});
    }

    usize len() const { return node->len; }
    Internal* as_internal() const { return reinterpret_cast<Internal*>(node); }
    Leaf* edge(usize i) const { return as_internal()->edges[i]; }
    NodeRef child(usize i) const { return NodeRef{edge(i), height - 1}; }
    // The parent and the index of the edge that leads here, if any.
    bool ascend(NodeRef* parent, usize* idx) const {
        if (node->parent == nullptr) return false;
        *parent = NodeRef{&node->parent->data, height + 1};
        *idx = node->parent_idx;
        return true;
    }

    // Rewrites parent and parent_idx of the children behind edges [from, to).
    void correct_childrens_parent_links(usize from, usize to) const {
        Internal* self = as_internal();
        for (usize i = from; i < to; ++i) {
            self->edges[i]->parent = self;
            self->edges[i]->parent_idx = static_cast<u16>(i);
        }
    }

    // Where key is in this node: found at the index, or the edge to follow.
    template <typename Q> std::pair<bool, usize> find_key_index(const Q& key, usize start = 0) const {
        usize n = node->len;
        for (usize i = start; i < n; ++i) {
            auto c = key <=> *node->key(i);
            if (c == 0) return {true, i};
            if (c < 0) return {false, i};
        }
        return {false, n};
    }

    // Descends from this node: the pair found, or the leaf edge where key
    // would be inserted.
    template <typename Q> std::pair<bool, Handle<K, V>> search_tree(const Q& key) const;

    // Appends a pair and an edge at the end of this internal node.
    void push(K&& key, V&& val, NodeRef edge) const {
        if (ZEL_UNLIKELY(edge.height != height - 1))
            panicking::panic("assertion failed: edge.height == self.height - 1", ZEL_HERE());
        usize idx = node->len;
        if (ZEL_UNLIKELY(idx >= CAPACITY)) panicking::panic("assertion failed: idx < CAPACITY", ZEL_HERE());
        node->len = static_cast<u16>(idx + 1);
        new (node->key(idx)) K(std::move(key));
        new (node->val(idx)) V(std::move(val));
        as_internal()->edges[idx + 1] = edge.node;
        correct_childrens_parent_links(idx + 1, idx + 2);
    }
    // Appends a pair at the end of this leaf; the handle of the new pair.
    Handle<K, V> push_with_handle(K&& key, V&& val) const;

    // Of a root without pairs: makes its only child the root and frees it.
    void pop_internal_level() {
        if (ZEL_UNLIKELY(height == 0)) panicking::panic("assertion failed: self.height > 0", ZEL_HERE());
        Leaf* top = node;
        node = as_internal()->edges[0];
        --height;
        node->parent = nullptr;
        deallocate(top, height + 1);
    }

    // The leaf edges at the ends of this subtree.
    NodeRef first_leaf() const {
        NodeRef n = *this;
        while (n.height > 0) n = n.child(0);
        return n;
    }
    NodeRef last_leaf() const {
        NodeRef n = *this;
        while (n.height > 0) n = n.child(n.len());
        return n;
    }
};

// A position: an edge (0 ... len) or a pair (0 ... len - 1) of a node.
template <typename K, typename V> struct Handle {
    using Ref = NodeRef<K, V>;
    using Leaf = LeafNode<K, V>;
    Ref node;
    usize idx = 0;

    K* key() const { return node.node->key(idx); }
    V* val() const { return node.node->val(idx); }
    bool operator==(const Handle& o) const { return node.node == o.node.node && idx == o.idx; }

    // Points the child behind this edge back here.
    void correct_parent_link() const {
        Leaf* child = node.edge(idx);
        child->parent = node.as_internal();
        child->parent_idx = static_cast<u16>(idx);
    }

    // From a leaf edge, the next pair to the right (ascending as needed);
    // the caller knows there is one.
    Handle next_kv() const {
        Handle h = *this;
        while (h.idx >= h.node.len()) {
            Ref p;
            usize i = 0;
            h.node.ascend(&p, &i);
            h = Handle{p, i};
        }
        return h;
    }
    Handle next_back_kv() const {
        Handle h = *this;
        while (h.idx == 0) {
            Ref p;
            usize i = 0;
            h.node.ascend(&p, &i);
            h = Handle{p, i};
        }
        return Handle{h.node, h.idx - 1};
    }
    // From a pair, the leaf edges just after and just before it.
    Handle next_leaf_edge() const {
        if (node.height == 0) return Handle{node, idx + 1};
        return Handle{node.child(idx + 1).first_leaf(), 0};
    }
    Handle next_back_leaf_edge() const {
        if (node.height == 0) return Handle{node, idx};
        Ref l = node.child(idx).last_leaf();
        return Handle{l, l.len()};
    }

    // Inserts into a node with room, at this edge.
    void insert_fit(K&& key, V&& val) const {
        usize len = node.len();
        slice_insert(node.node->key_base(), len, idx, std::move(key));
        slice_insert(node.node->val_base(), len, idx, std::move(val));
        node.node->len = static_cast<u16>(len + 1);
    }
    void insert_fit(K&& key, V&& val, Ref edge) const {
        usize len = node.len();
        insert_fit(std::move(key), std::move(val));
        LeafNode<K, V>** edges = node.as_internal()->edges;
        relocate(edges + idx + 2, edges + idx + 1, len - idx);
        edges[idx + 1] = edge.node;
        node.correct_childrens_parent_links(idx + 1, len + 2);
    }

    // Where a full node splits for an insertion at edge e: the middle pair,
    // and whether the new pair goes left, at which index.
    static void splitpoint(usize e, usize* middle, bool* left, usize* at) {
        if (e < EDGE_IDX_LEFT_OF_CENTER) {
            *middle = KV_IDX_CENTER - 1, *left = true, *at = e;
        } else if (e == EDGE_IDX_LEFT_OF_CENTER) {
            *middle = KV_IDX_CENTER, *left = true, *at = e;
        } else if (e == EDGE_IDX_RIGHT_OF_CENTER) {
            *middle = KV_IDX_CENTER, *left = false, *at = 0;
        } else {
            *middle = KV_IDX_CENTER + 1, *left = false, *at = e - (KV_IDX_CENTER + 1 + 1);
        }
    }

    // Moves the pairs after this pair into the fresh node `right` and takes
    // this pair out; the node keeps the pairs before it.
    std::pair<K, V> split_leaf_data(LeafNode<K, V>* right) const {
        LeafNode<K, V>* n = node.node;
        usize old_len = n->len;
        usize new_len = old_len - idx - 1;
        right->len = static_cast<u16>(new_len);
        K k = slot_take(n->key(idx));
        V v = slot_take(n->val(idx));
        move_to_slice(n->key_base() + idx + 1, old_len - idx - 1, right->key_base(), new_len);
        move_to_slice(n->val_base() + idx + 1, old_len - idx - 1, right->val_base(), new_len);
        n->len = static_cast<u16>(idx);
        return {std::move(k), std::move(v)};
    }

    struct SplitResult {
        Ref left;
        K key;
        V val;
        Ref right;
    };
    // Splits the node at this pair into itself, the pair and a new right node.
    SplitResult split() const {
        if (node.height == 0) {
            Ref right = Ref::new_leaf();
            auto kv = split_leaf_data(right.node);
            return SplitResult{node, std::move(kv.first), std::move(kv.second), right};
        }
        usize old_len = node.len();
        Ref right = Ref::new_internal_empty(node.height);
        auto kv = split_leaf_data(right.node);
        usize new_len = right.len();
        move_to_slice(node.as_internal()->edges + idx + 1, old_len - idx, right.as_internal()->edges, new_len + 1);
        right.correct_childrens_parent_links(0, new_len + 1);
        return SplitResult{node, std::move(kv.first), std::move(kv.second), right};
    }

    // Inserts a pair and the edge right of it at this edge of an internal
    // node with room.
    void insert(K&& key, V&& val, Ref edge) const {
        if (ZEL_UNLIKELY(edge.height != node.height - 1))
            panicking::panic("assertion failed: edge.height == self.node.height - 1", ZEL_HERE());
        insert_fit(std::move(key), std::move(val), edge);
    }

    // Inserts at this leaf edge and carries splits up to the root; when the
    // root splits, split_root(result) makes the new root. Answers the
    // handle of the new pair.
    template <typename F> Handle insert_recursing(K&& key, V&& val, F split_root) const {
        if (node.len() < CAPACITY) {
            insert_fit(std::move(key), std::move(val));
            return *this;
        }
        usize middle = 0, at = 0;
        bool left = false;
        splitpoint(idx, &middle, &left, &at);
        SplitResult r = Handle{node, middle}.split();
        Handle inserted{left ? r.left : r.right, at};
        inserted.insert_fit(std::move(key), std::move(val));
        for (;;) {
            Ref parent;
            usize pidx = 0;
            if (!r.left.ascend(&parent, &pidx)) {
                split_root(std::move(r));
                return inserted;
            }
            Handle edge{parent, pidx};
            if (parent.len() < CAPACITY) {
                edge.insert(std::move(r.key), std::move(r.val), r.right);
                return inserted;
            }
            splitpoint(edge.idx, &middle, &left, &at);
            SplitResult up = Handle{parent, middle}.split();
            Handle{left ? up.left : up.right, at}.insert(std::move(r.key), std::move(r.val), r.right);
            r.left = up.left;
            r.right = up.right;
            r.key = std::move(up.key);
            r.val = std::move(up.val);
        }
    }

    // Removes this leaf pair and rebalances; the pair and the leaf edge where
    // it was (in the possibly merged node). handle_emptied_root is called when
    // the root lost its last pair to a merge.
    template <typename F> std::pair<std::pair<K, V>, Handle> remove_leaf_kv(F handle_emptied_root) const;
    // Removes this pair (leaf or internal) through the predecessor.
    template <typename F> std::pair<std::pair<K, V>, Handle> remove_kv_tracking(F handle_emptied_root) const;
};

// A pair of a parent node together with its left and right children.
template <typename K, typename V> struct BalancingContext {
    using Ref = NodeRef<K, V>;
    Handle<K, V> parent;  // the pair between the children
    Ref left_child;
    Ref right_child;

    static BalancingContext of(Handle<K, V> kv) {
        return BalancingContext{kv, kv.node.child(kv.idx), kv.node.child(kv.idx + 1)};
    }
    // The context of a non-root node with a sibling: with the left sibling
    // (is_right: the node is the right child) unless it is the first child.
    static BalancingContext choose_parent_kv(Ref node, bool* is_right) {
        Ref parent;
        usize idx = 0;
        node.ascend(&parent, &idx);
        if (idx > 0) {
            *is_right = true;
            return of(Handle<K, V>{parent, idx - 1});
        }
        if (parent.len() == 0) unreachable_empty_internal();
        *is_right = false;
        return of(Handle<K, V>{parent, 0});
    }

    usize left_child_len() const { return left_child.len(); }
    usize right_child_len() const { return right_child.len(); }
    bool can_merge() const { return left_child.len() + 1 + right_child.len() <= CAPACITY; }

    // Merges the parent pair and the right child into the left child; the
    // parent node, which lost a pair.
    Ref do_merge() const {
        Ref p = parent.node;
        usize pidx = parent.idx;
        usize old_parent_len = p.len();
        usize old_left_len = left_child.len();
        usize right_len = right_child.len();
        usize new_left_len = old_left_len + 1 + right_len;
        if (ZEL_UNLIKELY(new_left_len > CAPACITY))
            panicking::panic("assertion failed: new_left_len <= CAPACITY", ZEL_HERE());
        LeafNode<K, V>* l = left_child.node;
        LeafNode<K, V>* r = right_child.node;
        l->len = static_cast<u16>(new_left_len);
        new (l->key(old_left_len)) K(slice_remove(p.node->key_base(), old_parent_len, pidx));
        move_to_slice(r->key_base(), right_len, l->key_base() + old_left_len + 1, new_left_len - old_left_len - 1);
        new (l->val(old_left_len)) V(slice_remove(p.node->val_base(), old_parent_len, pidx));
        move_to_slice(r->val_base(), right_len, l->val_base() + old_left_len + 1, new_left_len - old_left_len - 1);
        LeafNode<K, V>** pedges = p.as_internal()->edges;
        relocate(pedges + pidx + 1, pedges + pidx + 2, old_parent_len - pidx - 1);
        p.correct_childrens_parent_links(pidx + 1, old_parent_len);
        p.node->len = static_cast<u16>(old_parent_len - 1);
        if (left_child.height > 0) {
            move_to_slice(right_child.as_internal()->edges, right_len + 1,
                          left_child.as_internal()->edges + old_left_len + 1, new_left_len - old_left_len);
            left_child.correct_childrens_parent_links(old_left_len + 1, new_left_len + 1);
        }
        Ref::deallocate(r, right_child.height);
        return p;
    }

    // Merges, carrying an edge of the left (track_right false) or right child
    // into the merged node.
    Handle<K, V> merge_tracking_child_edge(bool track_right, usize track_edge_idx) const {
        usize old_left_len = left_child.len();
        usize right_len = right_child.len();
        if (ZEL_UNLIKELY(track_right ? track_edge_idx > right_len : track_edge_idx > old_left_len))
            panicking::panic(
                "assertion failed: match track_edge_idx {\n"
                "    LeftOrRight::Left(idx) => idx <= old_left_len,\n"
                "    LeftOrRight::Right(idx) => idx <= right_len,\n"
                "}",
                ZEL_HERE());
        Ref child = left_child;
        do_merge();
        return Handle<K, V>{child, track_right ? old_left_len + 1 + track_edge_idx : track_edge_idx};
    }
    // Merges and answers the parent.
    Ref merge_tracking_parent() const { return do_merge(); }

    // Moves count pairs from the left child to the front of the right child,
    // rotating through the parent pair.
    void bulk_steal_left(usize count) const {
        LeafNode<K, V>* l = left_child.node;
        LeafNode<K, V>* r = right_child.node;
        usize old_right_len = r->len;
        if (ZEL_UNLIKELY(old_right_len + count > CAPACITY))
            panicking::panic("assertion failed: old_right_len + count <= CAPACITY", ZEL_HERE());
        usize old_left_len = l->len;
        if (ZEL_UNLIKELY(old_left_len < count)) panicking::panic("assertion failed: old_left_len >= count", ZEL_HERE());
        usize new_left_len = old_left_len - count;
        usize new_right_len = old_right_len + count;
        l->len = static_cast<u16>(new_left_len);
        r->len = static_cast<u16>(new_right_len);
        relocate(r->key_base() + count, r->key_base(), old_right_len);
        relocate(r->val_base() + count, r->val_base(), old_right_len);
        move_to_slice(l->key_base() + new_left_len + 1, count - 1, r->key_base(), count - 1);
        move_to_slice(l->val_base() + new_left_len + 1, count - 1, r->val_base(), count - 1);
        rotate(l->key(new_left_len), parent.key(), r->key_base() + count - 1);
        rotate(l->val(new_left_len), parent.val(), r->val_base() + count - 1);
        bool li = left_child.height > 0, ri = right_child.height > 0;
        if (li && ri) {
            LeafNode<K, V>** le = left_child.as_internal()->edges;
            LeafNode<K, V>** re = right_child.as_internal()->edges;
            relocate(re + count, re, old_right_len + 1);
            move_to_slice(le + new_left_len + 1, count, re, count);
            right_child.correct_childrens_parent_links(0, new_right_len + 1);
        } else if (li || ri) {
            unreachable_mixed_kinds();
        }
    }
    // The mirror image: count pairs from the right child to the end of the
    // left child.
    void bulk_steal_right(usize count) const {
        LeafNode<K, V>* l = left_child.node;
        LeafNode<K, V>* r = right_child.node;
        usize old_left_len = l->len;
        if (ZEL_UNLIKELY(old_left_len + count > CAPACITY))
            panicking::panic("assertion failed: old_left_len + count <= CAPACITY", ZEL_HERE());
        usize old_right_len = r->len;
        if (ZEL_UNLIKELY(old_right_len < count))
            panicking::panic("assertion failed: old_right_len >= count", ZEL_HERE());
        usize new_left_len = old_left_len + count;
        usize new_right_len = old_right_len - count;
        l->len = static_cast<u16>(new_left_len);
        r->len = static_cast<u16>(new_right_len);
        rotate(r->key(count - 1), parent.key(), l->key_base() + old_left_len);
        rotate(r->val(count - 1), parent.val(), l->val_base() + old_left_len);
        move_to_slice(r->key_base(), count - 1, l->key_base() + old_left_len + 1, count - 1);
        move_to_slice(r->val_base(), count - 1, l->val_base() + old_left_len + 1, count - 1);
        relocate(r->key_base(), r->key_base() + count, new_right_len);
        relocate(r->val_base(), r->val_base() + count, new_right_len);
        bool li = left_child.height > 0, ri = right_child.height > 0;
        if (li && ri) {
            LeafNode<K, V>** le = left_child.as_internal()->edges;
            LeafNode<K, V>** re = right_child.as_internal()->edges;
            move_to_slice(re, count, le + old_left_len + 1, count);
            relocate(re, re + count, new_right_len + 1);
            left_child.correct_childrens_parent_links(old_left_len + 1, new_left_len + 1);
            right_child.correct_childrens_parent_links(0, new_right_len + 1);
        } else if (li || ri) {
            unreachable_mixed_kinds();
        }
    }

private:
    // from -> mid (the parent slot) -> into the empty slot to.
    template <typename T> static void rotate(T* from, T* mid, T* to) {
        T t = slot_take(from);
        new (to) T(slot_take(mid));
        new (mid) T(std::move(t));
    }
};

// ---- definitions that need Handle complete ----

template <typename K, typename V>
template <typename Q>
std::pair<bool, Handle<K, V>> NodeRef<K, V>::search_tree(const Q& key) const {
    NodeRef n = *this;
    for (;;) {
        auto [found, i] = n.find_key_index(key);
        if (found || n.height == 0) return {found, Handle<K, V>{n, i}};
        n = n.child(i);
    }
}

template <typename K, typename V> Handle<K, V> NodeRef<K, V>::push_with_handle(K&& key, V&& val) const {
    usize idx = node->len;
    if (ZEL_UNLIKELY(idx >= CAPACITY)) panicking::panic("assertion failed: idx < CAPACITY", ZEL_HERE());
    node->len = static_cast<u16>(idx + 1);
    new (node->key(idx)) K(std::move(key));
    new (node->val(idx)) V(std::move(val));
    return Handle<K, V>{*this, idx};
}

// Rebalances an underfull node after its parent gave a pair to a merge
// below: merges upwards while it can, ends with one bulk steal. Answers
// false when it reached a root without pairs.
template <typename K, typename V> inline bool fix_node_and_affected_ancestors(NodeRef<K, V> node) {
    for (;;) {
        usize len = node.len();
        if (len >= MIN_LEN) return true;
        if (node.node->parent == nullptr) return len > 0;
        bool is_right;
        BalancingContext<K, V> ctx = BalancingContext<K, V>::choose_parent_kv(node, &is_right);
        if (ctx.can_merge()) {
            node = ctx.merge_tracking_parent();
        } else {
            if (is_right) ctx.bulk_steal_left(MIN_LEN - len);
            else ctx.bulk_steal_right(MIN_LEN - len);
            return true;
        }
    }
}

template <typename K, typename V>
template <typename F>
std::pair<std::pair<K, V>, Handle<K, V>> Handle<K, V>::remove_leaf_kv(F handle_emptied_root) const {
    usize len = node.len();
    K k = slice_remove(node.node->key_base(), len, idx);
    V v = slice_remove(node.node->val_base(), len, idx);
    node.node->len = static_cast<u16>(len - 1);
    Handle pos{node, idx};
    if (len - 1 < MIN_LEN && node.node->parent != nullptr) {
        bool is_right;
        BalancingContext<K, V> ctx = BalancingContext<K, V>::choose_parent_kv(node, &is_right);
        if (ctx.can_merge()) {
            pos = ctx.merge_tracking_child_edge(is_right, pos.idx);
            Ref parent;
            usize pidx = 0;
            if (pos.node.ascend(&parent, &pidx) && !fix_node_and_affected_ancestors(parent)) handle_emptied_root();
        } else if (is_right) {
            ctx.bulk_steal_left(1);
            pos.idx += 1;
        } else {
            ctx.bulk_steal_right(1);
        }
    }
    return {std::pair<K, V>(std::move(k), std::move(v)), pos};
}

template <typename K, typename V>
template <typename F>
std::pair<std::pair<K, V>, Handle<K, V>> Handle<K, V>::remove_kv_tracking(F handle_emptied_root) const {
    if (node.height == 0) return remove_leaf_kv(handle_emptied_root);
    // The predecessor, the last pair of the left subtree's rightmost leaf.
    Ref leaf = node.child(idx).last_leaf();
    auto [kv, pos] = Handle{leaf, leaf.len() - 1}.remove_leaf_kv(handle_emptied_root);
    // Rebalancing may have moved the internal pair; it is the one right of
    // the position left behind.
    Handle internal = pos.next_kv();
    std::swap(*internal.key(), kv.first);
    std::swap(*internal.val(), kv.second);
    return {std::move(kv), internal.next_leaf_edge()};
}

}  // namespace zel::collections::btree::node
