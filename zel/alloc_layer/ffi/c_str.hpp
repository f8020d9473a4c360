// Owned C strings: for now the error of making one from bytes that hold a
// NUL, which I/O code turns into its constant error.
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/io/error.hpp"

namespace zel::ffi::c_str {

// The position of the interior NUL and the bytes, given back to the caller.
struct NulError {
    usize pos;
    vec::Vec<u8> bytes;

    usize nul_position() const { return pos; }
    vec::Vec<u8> into_vec() { return static_cast<vec::Vec<u8>&&>(bytes); }
};

}  // namespace zel::ffi::c_str

namespace zel::io::error {
// The error value of an interior NUL: the bytes are freed and the constant
// error "data provided contains a nul byte" is returned.
inline Error from_nul_error(ffi::c_str::NulError&& e) {
    vec::Vec<u8> dropped = e.into_vec();
    (void)dropped;
    return Error::from_simple_message(&consts::DATA_NUL);
}
}  // namespace zel::io::error
