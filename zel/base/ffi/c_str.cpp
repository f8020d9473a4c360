/*
 * Turns byte slices into borrowed C strings and formats these strings and the errors of the
 * checks. Both constructors search for the first NUL and, on success, point into the caller's
 * bytes without copying. The string formatters leave the NUL out and pass the rest to the ByteStr
 * ones.
 */
#include "zel/base/ffi/c_str.hpp"

#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::ffi::c_str {

Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(Bytes bytes) {
    using R = Result<CStr, FromBytesWithNulError>;
    Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return R::err(FromBytesWithNulError::not_nul_terminated());
    usize i = nul.value_unchecked();
    // The first NUL must be the last byte: "ab\0" gives i = 2 with length 3 and passes, while
    // "a\0b" gives i = 1 and fails with position 1.
    if (i + 1 != bytes.len) return R::err(FromBytesWithNulError::interior_nul(i));
    return R::ok(CStr{bytes.ptr, bytes.len});
}

Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(Bytes bytes) {
    using R = Result<CStr, FromBytesUntilNulError>;
    Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return R::err(FromBytesUntilNulError{});
    // The + 1 counts the NUL itself: "ab\0cd" gives a length of 3, and "cd" is left out.
    return R::ok(CStr{bytes.ptr, nul.value_unchecked() + 1});
}

fmt::Result debug_c_str(const CStr* s, fmt::Formatter* f) {
    // to_bytes() takes one off len, so a length of 0 would wrap around; the checked constructors
    // return at least 1.
    bstr::ByteStr b{s->to_bytes()};
    return bstr::debug_byte_str(&b, f);
}

fmt::Result display_display(const Display* d, fmt::Formatter* f) {
    bstr::ByteStr b{d->cstr.to_bytes()};
    return bstr::display_byte_str(&b, f);
}

fmt::Result debug_display(const Display* d, fmt::Formatter* f) { return debug_c_str(&d->cstr, f); }

// The messages are written as they are: width and fill do not apply.
fmt::Result display_from_bytes_with_nul_error(const FromBytesWithNulError* e, fmt::Formatter* f) {
    if (e->kind == FromBytesWithNulError::Kind::InteriorNul)
        return fmt::write_to<"data provided contains an interior nul byte at byte position {}">(f->buf, e->position);
    return f->write_str("data provided is not nul terminated");
}

fmt::Result debug_from_bytes_with_nul_error(const FromBytesWithNulError* e, fmt::Formatter* f) {
    if (e->kind == FromBytesWithNulError::Kind::InteriorNul)
        return f->debug_struct_field1_finish("InteriorNul", "position", fmt::debug_value(e->position));
    return f->write_str("NotNulTerminated");
}

fmt::Result display_from_bytes_until_nul_error(const FromBytesUntilNulError*, fmt::Formatter* f) {
    return f->write_str("data provided does not contain a nul");
}

fmt::Result debug_from_bytes_until_nul_error(const FromBytesUntilNulError*, fmt::Formatter* f) {
    // The error has no fields, so a unit value fills the tuple's single place.
    static constexpr Unit unit{};
    return f->debug_tuple_field1_finish("FromBytesUntilNulError", fmt::debug_value(unit));
}

}  // namespace zel::ffi::c_str
