// Owned C strings: for now the error of making one from bytes that hold a
// NUL, which I/O code turns into its constant error.
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/io/error.hpp"

namespace zel::ffi::c_str {

// The position of the interior NUL and the bytes, given back to the caller.
struct NulError {
    usize pos;
    vec::Vec<u8> bytes;

    usize nul_position() const { return pos; }
    vec::Vec<u8> into_vec() { return std::move(bytes); }
};

}  // namespace zel::ffi::c_str

namespace zel::fmt {
// NulError(POSITION, [BYTES...])
template <> struct Debug<ffi::c_str::NulError> {
    struct ByteList {
        const vec::Vec<u8>* v;
    };
    struct ListDebug {
        static Result fmt(const void* self, Formatter* f) {
            const vec::Vec<u8>* v = static_cast<const ByteList*>(self)->v;
            builders::DebugList l = f->debug_list();
            for (usize i = 0; i < v->len(); ++i) l.entry(debug_value(v->as_slice()[i]));
            return l.finish();
        }
        static constexpr FmtVTable table{VTable{nullptr, sizeof(ByteList), alignof(ByteList)}, &fmt};
    };
    static Result fmt(const ffi::c_str::NulError& e, Formatter& f) {
        ByteList bytes{&e.bytes};
        return f.debug_tuple_field2_finish("NulError", debug_value(e.pos), DebugValue{&bytes, &ListDebug::table});
    }
};
}  // namespace zel::fmt

namespace zel::io::error {
// The error value of an interior NUL: the bytes are freed and the constant
// error "data provided contains a nul byte" is returned.
inline Error from_nul_error(ffi::c_str::NulError&& e) {
    vec::Vec<u8> dropped = e.into_vec();
    (void)dropped;
    return Error::from_simple_message(&consts::DATA_NUL);
}
}  // namespace zel::io::error
