// Entries of the ordered map: a view of one key's place, occupied or vacant,
// through which a pair is inserted or removed without a second search.
#pragma once

#include <new>
#include <utility>

#include "zel/alloc_layer/collections/btree/node.hpp"

namespace zel::collections::btree::map {
template <typename K, typename V> class BTreeMap;
}

namespace zel::collections::btree::map::entry {

template <typename K, typename V> class OccupiedEntry {
public:
    using Map = BTreeMap<K, V>;
    OccupiedEntry(node::Handle<K, V> handle, Map* map) : handle_(handle), map_(map) {}

    const K& key() const { return *handle_.key(); }
    const V& get() const { return *handle_.val(); }
    V& get_mut() { return *handle_.val(); }
    V& into_mut() && { return *handle_.val(); }
    // Replaces the value; the old one.
    V insert(V value) {
        V old(node::slot_take(handle_.val()));
        new (handle_.val()) V(std::move(value));
        return old;
    }
    // Takes the pair out of the map.
    std::pair<K, V> remove_kv() && { return map_->remove_at(handle_); }
    std::pair<K, V> remove_entry() && { return std::move(*this).remove_kv(); }
    V remove() && { return std::move(std::move(*this).remove_kv().second); }

private:
    node::Handle<K, V> handle_;
    Map* map_;
};

template <typename K, typename V> class VacantEntry {
public:
    using Map = BTreeMap<K, V>;
    // handle is the leaf edge where the key goes; none for an empty map.
    VacantEntry(K key, bool has_handle, node::Handle<K, V> handle, Map* map)
        : key_(std::move(key)), has_handle_(has_handle), handle_(handle), map_(map) {}

    const K& key() const { return key_; }
    K into_key() && { return std::move(key_); }
    // Inserts the pair; the entry of the new pair.
    OccupiedEntry<K, V> insert_entry(V value) && {
        return OccupiedEntry<K, V>(map_->insert_at(has_handle_, handle_, std::move(key_), std::move(value)), map_);
    }
    V& insert(V value) && { return std::move(*this).insert_entry(std::move(value)).get_mut(); }

private:
    K key_;
    bool has_handle_;
    node::Handle<K, V> handle_;
    Map* map_;
};

template <typename K, typename V> class Entry {
public:
    Entry(OccupiedEntry<K, V> o) : occupied_(true) { new (&occ_) OccupiedEntry<K, V>(std::move(o)); }
    Entry(VacantEntry<K, V> v) : occupied_(false) { new (&vac_) VacantEntry<K, V>(std::move(v)); }
    Entry(Entry&& o) : occupied_(o.occupied_) {
        if (occupied_) new (&occ_) OccupiedEntry<K, V>(std::move(o.occ_));
        else new (&vac_) VacantEntry<K, V>(std::move(o.vac_));
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry() {
        if (occupied_) occ_.~OccupiedEntry();
        else vac_.~VacantEntry();
    }

    bool is_occupied() const { return occupied_; }
    OccupiedEntry<K, V>& occupied() { return occ_; }
    VacantEntry<K, V>& vacant() { return vac_; }

    const K& key() const { return occupied_ ? occ_.key() : vac_.key(); }
    V& or_insert(V value) && {
        if (occupied_) return std::move(occ_).into_mut();
        return std::move(vac_).insert(std::move(value));
    }
    template <typename F> V& or_insert_with(F f) && {
        if (occupied_) return std::move(occ_).into_mut();
        return std::move(vac_).insert(f());
    }
    V& or_default() && {
        if (occupied_) return std::move(occ_).into_mut();
        return std::move(vac_).insert(V());
    }
    template <typename F> Entry and_modify(F f) && {
        if (occupied_) f(occ_.get_mut());
        return std::move(*this);
    }
    // Sets the value, inserting the pair when absent.
    OccupiedEntry<K, V> insert_entry(V value) && {
        if (occupied_) {
            occ_.insert(std::move(value));
            return std::move(occ_);
        }
        return std::move(vac_).insert_entry(std::move(value));
    }

private:
    bool occupied_;
    union {
        OccupiedEntry<K, V> occ_;
        VacantEntry<K, V> vac_;
    };
};

}  // namespace zel::collections::btree::map::entry
