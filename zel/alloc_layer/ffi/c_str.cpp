/*
 * Turns a byte vector into the raw parts of a nul-terminated string, and renders C strings and
 * their conversion errors as text. The Debug functions for the vector and UTF-8 errors first copy
 * fields into small local structs, whose Debug specialisations then print the nested part. Those
 * specialisations must precede the functions that use them, hence the reopened namespaces.
 */
#include "zel/alloc_layer/ffi/c_str.hpp"

#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::ffi::c_str {

// Takes the vector's contents and appends the terminator without looking for nul bytes already
// inside, so ruling those out is up to the caller.
RawCString CString::_from_vec_unchecked(vec::Vec<u8>* in) {
    vec::Vec<u8> v = std::move(*in);
    // A full vector asks for exactly one more slot, for the terminator.
    if (v.len() == v.capacity()) v.reserve_exact(1);
    v.push(0);
    // The result keeps pointer and length but no capacity, so the spare room has to go before the
    // parts are taken. The length counts the terminator: 5 bytes in give 6.
    v.shrink_to_fit();
    auto parts = v.into_raw_parts();
    return RawCString{parts.ptr, parts.len};
}

namespace {

// The kind of a FromVecWithNulError as its Debug form names it.
struct VecErrorKind {
    FromBytesWithNulError::Kind kind;
    // Printed only for InteriorNul; the other kind ignores it.
    usize position;
};

// A UTF-8 error's fields as Debug shows them.
struct Utf8ErrorFields {
    str::Utf8Error e;
};

}  // namespace

}  // namespace zel::ffi::c_str

namespace zel::fmt {
template <> struct Debug<::zel::ffi::c_str::VecErrorKind> {
    static Result fmt(const ::zel::ffi::c_str::VecErrorKind& k, Formatter& f) {
        // An interior nul at position 3 shows as InteriorNul(3).
        if (k.kind == ::zel::ffi::c_str::FromBytesWithNulError::Kind::InteriorNul)
            return f.debug_tuple_field1_finish("InteriorNul", debug_value(k.position));
        return f.write_str("NotNulTerminated");
    }
};
template <> struct Debug<::zel::ffi::c_str::Utf8ErrorFields> {
    static Result fmt(const ::zel::ffi::c_str::Utf8ErrorFields& u, Formatter& f) {
        // The printed names differ from the fields: valid_len appears as valid_up_to, invalid_len
        // as error_len.
        return f.debug_struct_field2_finish("Utf8Error", "valid_up_to", debug_value(u.e.valid_len), "error_len",
                                            debug_value(u.e.invalid_len));
    }
};
}  // namespace zel::fmt

namespace zel::ffi::c_str {

// The messages with a position are written as they are: width and fill do
// not apply.
fmt::Result display_nul_error(const NulError* e, fmt::Formatter* f) {
    return fmt::write_to<"nul byte found in provided data at position: {}">(f->buf, e->pos);
}

fmt::Result debug_nul_error(const NulError* e, fmt::Formatter* f) {
    return f->debug_tuple_field2_finish("NulError", fmt::debug_value(e->pos), fmt::debug_value(e->bytes));
}

fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError* e, fmt::Formatter* f) {
    if (e->kind == FromBytesWithNulError::Kind::InteriorNul)
        return fmt::write_to<"data provided contains an interior nul byte at pos {}">(f->buf, e->position);
    return f->write_str("data provided is not nul terminated");
}

fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError* e, fmt::Formatter* f) {
    VecErrorKind k{e->kind, e->position};
    return f->debug_struct_field2_finish("FromVecWithNulError", "error_kind", fmt::debug_value(k), "bytes",
                                         fmt::debug_value(e->bytes));
}

fmt::Result display_into_string_error(const IntoStringError*, fmt::Formatter* f) {
    // Goes through pad, so the formatter's width and fill do apply here.
    return f->pad("C string contained non-utf8 bytes");
}

fmt::Result debug_into_string_error(const IntoStringError* e, fmt::Formatter* f) {
    Utf8ErrorFields u{e->error};
    return f->debug_struct_field2_finish("IntoStringError", "inner", fmt::debug_value(e->inner), "error",
                                         fmt::debug_value(u));
}

fmt::Result debug_c_string(const CString* s, fmt::Formatter* f) {
    CStr c = s->as_c_str();
    return debug_c_str(&c, f);
}

}  // namespace zel::ffi::c_str
