// Names handed to the C library as C strings: copied into a stack buffer
// when shorter than MAX_STACK_ALLOCATION bytes, into a heap-allocated
// CString otherwise, so the common short name costs no allocation. A name
// with a NUL inside cannot be passed at all: the result is the constant
// error "file name contained an unexpected NUL byte".
#pragma once

#include <type_traits>

#include "zel/alloc_layer/ffi/c_str.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"
#include "zel/base/slice/memchr.hpp"

namespace zel::sys::small_c_string {

inline constexpr usize MAX_STACK_ALLOCATION = 384;

namespace detail {
inline zel::io::Error nul_error() { return zel::io::Error::from_simple_message(&zel::io::error::consts::PATH_NUL); }
inline bool has_nul(Bytes b) { return ::zel::slice::memchr::memchr(0, b).is_some(); }

// f takes the C string either as a CStr or as the plain pointer.
template <typename F> decltype(auto) call(F&& f, ffi::c_str::CStr c) {
    if constexpr (std::is_invocable_v<F&&, ffi::c_str::CStr>) return f(c);
    else return f(reinterpret_cast<const char*>(c.as_ptr()));
}
}  // namespace detail

// f(CStr or const char*), called with bytes that hold no NUL as a C string;
// its result is passed on. The caller has checked for a NUL.
template <typename F> decltype(auto) with_cstr_unchecked(Bytes bytes, F&& f) {
    if (bytes.len < MAX_STACK_ALLOCATION) {
        u8 buf[MAX_STACK_ALLOCATION];
        if (bytes.len != 0) __builtin_memcpy(buf, bytes.ptr, bytes.len);
        buf[bytes.len] = 0;
        return detail::call(f, ffi::c_str::CStr::from_bytes_with_nul_unchecked(Bytes(buf, bytes.len + 1)));
    }
    ffi::c_str::CString c = std::move(ffi::c_str::CString::new_(bytes).value_unchecked());
    return detail::call(f, c.as_c_str());
}

// f(CStr or const char*) -> io::IoResult<T>, called with the bytes as a C
// string.
template <typename T, typename F> zel::io::IoResult<T> run_with_cstr(Bytes bytes, F&& f) {
    if (bytes.len < MAX_STACK_ALLOCATION) {
        // The C library's vectorised memchr: this runs before every path call.
        if (bytes.len != 0 && __builtin_memchr(bytes.ptr, 0, bytes.len) != nullptr)
            return zel::io::IoResult<T>::err(detail::nul_error());
        u8 buf[MAX_STACK_ALLOCATION];
        if (bytes.len != 0) __builtin_memcpy(buf, bytes.ptr, bytes.len);
        buf[bytes.len] = 0;
        return detail::call(f, ffi::c_str::CStr::from_bytes_with_nul_unchecked(Bytes(buf, bytes.len + 1)));
    }
    Result<ffi::c_str::CString, ffi::c_str::NulError> c = ffi::c_str::CString::new_(bytes);
    if (c.is_err()) return zel::io::IoResult<T>::err(detail::nul_error());
    return detail::call(f, c.value_unchecked().as_c_str());
}

template <typename T, typename F> zel::io::IoResult<T> run_path_with_cstr(path::Path p, F&& f) {
    return run_with_cstr<T>(p.as_bytes(), std::forward<F>(f));
}

}  // namespace zel::sys::small_c_string
