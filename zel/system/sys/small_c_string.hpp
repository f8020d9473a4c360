// Names handed to the C library as NUL-terminated strings: copied into a
// stack buffer when shorter than MAX_STACK_ALLOCATION bytes, into a heap
// buffer otherwise, so the common short name costs no allocation. A name
// with a NUL inside cannot be passed at all: the result is the constant
// error "file name contained an unexpected NUL byte".
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"
#include "zel/base/slice/memchr.hpp"

namespace zel::sys::small_c_string {

inline constexpr usize MAX_STACK_ALLOCATION = 384;

namespace detail {
inline bool has_nul(Bytes b) { return ::zel::slice::memchr::memchr(0, b).is_some(); }
}  // namespace detail

// f(const char*), called with bytes that hold no NUL as a C string; its
// result is passed on. The caller has checked for a NUL.
template <typename F> decltype(auto) with_cstr_unchecked(Bytes bytes, F&& f) {
    if (bytes.len < MAX_STACK_ALLOCATION) {
        char buf[MAX_STACK_ALLOCATION];
        if (bytes.len != 0) __builtin_memcpy(buf, bytes.ptr, bytes.len);
        buf[bytes.len] = '\0';
        return f(static_cast<const char*>(buf));
    }
    vec::Vec<u8> heap = vec::Vec<u8>::with_capacity(bytes.len + 1);
    heap.extend_from_slice(bytes);
    heap.push(0);
    return f(reinterpret_cast<const char*>(heap.data()));
}

// f(const char*) -> io::IoResult<T>, called with the bytes as a C string;
// a NUL inside gives the constant error nul (by default the file-name one).
template <typename T, typename F>
zel::io::IoResult<T> run_with_cstr(Bytes bytes, F&& f,
                                   const zel::io::error::SimpleMessage* nul = &zel::io::error::consts::PATH_NUL) {
    if (detail::has_nul(bytes)) return zel::io::IoResult<T>::err(zel::io::Error::from_simple_message(nul));
    return with_cstr_unchecked(bytes, std::forward<F>(f));
}

template <typename T, typename F> zel::io::IoResult<T> run_path_with_cstr(path::Path p, F&& f) {
    return run_with_cstr<T>(p.as_bytes(), std::forward<F>(f));
}

}  // namespace zel::sys::small_c_string
