// A minimal growable vector: (capacity, pointer, length) over raw_vec, with
// the growth policy of raw_vec. Generic code, compiled into its users.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::vec {

template <typename T> class Vec {
public:
    Vec() = default;
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& o) : buf_(o.buf_), len_(o.len_) { o.forget(); }
    Vec& operator=(Vec&& o) {
        if (this != &o) {
            drop();
            buf_ = o.buf_;
            len_ = o.len_;
            o.forget();
        }
        return *this;
    }
    ~Vec() { drop(); }

    static Vec with_capacity(usize cap) {
        Vec v;
        v.buf_.inner = raw_vec::RawVecInner<>::with_capacity(cap, raw_vec::RawVec<T>::S, alignof(T));
        return v;
    }
    // A copy of the elements of s.
    static Vec from(Slice<const T> s)
        requires std::is_trivially_copyable_v<T>
    {
        Vec v = with_capacity(s.len);
        v.extend_from_slice(s);
        return v;
    }
    // Takes over storage allocated through the global allocator for cap
    // elements, the first len of them initialised.
    static Vec from_raw_parts(T* ptr, usize len, usize cap) {
        Vec v;
        v.buf_.inner.cap = cap;
        v.buf_.inner.ptr = ptr;
        v.len_ = len;
        return v;
    }

    usize len() const { return len_; }
    usize capacity() const { return buf_.capacity(); }
    bool is_empty() const { return len_ == 0; }
    T* data() const { return buf_.ptr(); }
    Slice<const T> as_slice() const { return Slice<const T>(buf_.ptr(), len_); }
    Slice<T> as_mut_slice() { return Slice<T>(buf_.ptr(), len_); }
    T& operator[](usize i) { return buf_.ptr()[i]; }
    const T& operator[](usize i) const { return buf_.ptr()[i]; }

    void reserve(usize additional) { buf_.reserve(len_, additional); }
    // Room for exactly `additional` more, when it is not there yet.
    void reserve_exact(usize additional) { buf_.reserve_exact(len_, additional); }
    void push(T v) {
        if (len_ == buf_.capacity()) buf_.grow_one();
        new (buf_.ptr() + len_) T(std::move(v));
        ++len_;
    }
    void extend_from_slice(Slice<const T> s)
        requires std::is_trivially_copyable_v<T>
    {
        if (buf_.capacity() - len_ < s.len) buf_.reserve(len_, s.len);
        if (s.len != 0) __builtin_memcpy(static_cast<void*>(buf_.ptr() + len_), s.ptr, s.len * sizeof(T));
        len_ += s.len;
    }
    // Grows like reserve, but reports failure instead of ending the process.
    raw_vec::GrowResult try_reserve(usize additional) { return buf_.try_reserve(len_, additional); }
    raw_vec::GrowResult try_reserve_exact(usize additional) { return buf_.try_reserve_exact(len_, additional); }
    usize spare_capacity() const { return buf_.capacity() - len_; }
    // The first unused slot; what follows it is uninitialised.
    T* spare_ptr() const { return buf_.ptr() + len_; }
    // Callers promise the first n elements are initialised (n <= capacity).
    void set_len(usize n) { len_ = n; }
    void truncate(usize n) {
        for (usize i = n; i < len_; ++i) buf_.ptr()[i].~T();
        if (n < len_) len_ = n;
    }
    void clear() {
        for (usize i = 0; i < len_; ++i) buf_.ptr()[i].~T();
        len_ = 0;
    }

    // Gives up the storage without freeing it: (pointer, length, capacity).
    struct RawParts {
        T* ptr;
        usize len;
        usize cap;
    };
    RawParts into_raw_parts() {
        RawParts r{buf_.ptr(), len_, buf_.inner.cap};
        forget();
        return r;
    }

private:
    void forget() {
        buf_ = raw_vec::RawVec<T>{};
        len_ = 0;
    }
    void drop() {
        clear();
        buf_.deallocate();
    }

    raw_vec::RawVec<T> buf_;
    usize len_ = 0;
};
static_assert(sizeof(Vec<unsigned char>) == 24);

}  // namespace zel::vec

namespace zel::fmt {
// A vector is the list of its elements, as its slice. (A template over the
// formatter, so the engine need not be complete here.)
template <typename T>
    requires compile::Implements<Debug, T>
struct Debug<vec::Vec<T>> {
    template <typename F = Formatter> static Result fmt(const vec::Vec<T>& v, F& f) {
        Slice<const T> s = v.as_slice();
        return compile::call<Debug, Slice<const T>>(&s, &f);
    }
};
}  // namespace zel::fmt
