// The heap half of the I/O error: Custom records and their payloads.
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/io/error.hpp"

namespace zel::io::error {

// Allocates the Custom record for a boxed payload (data pointer and table)
// and fills in the two drop functions that know how to free it.
ZEL_API Custom* custom_owner_from_box(ErrorKind kind, DynError boxed)
    ZEL_LINK("_ZN3zel2io5error21custom_owner_from_boxE");

// Error::new(kind, text) is Error::new_ (base/io/error.hpp).

// Error::new(kind, payload) for any C++ error type T with Display and Debug:
// the payload is boxed as it is.
template <typename T> Error new_custom(ErrorKind kind, T&& payload);

// The text payload of Error::new.
struct StringError {
    string::String text;
};
ZEL_API extern const ErrorVTable STRING_ERROR_VTABLE;

}  // namespace zel::io::error

namespace zel::io::error {

template <typename T> struct ErrorTableOf {
    static fmt::Result debug(const void* self, fmt::Formatter* f) { return fmt::compile::call<fmt::Debug, T>(self, f); }
    static fmt::Result display(const void* self, fmt::Formatter* f) {
        return fmt::compile::call<fmt::Display, T>(self, f);
    }
    static Option<DynError> none(const void*) { return None; }
    static constexpr ErrorVTable table{vtable_header_of<T>(), &debug, &display, &none, &none};
};

template <typename T> Error new_custom(ErrorKind kind, T&& payload) {
    using U = std::remove_cvref_t<T>;
    void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(U), alignof(U)});
    U* boxed = new (mem) U(std::forward<T>(payload));
    return Error::from_custom(custom_owner_from_box(kind, DynError{boxed, &ErrorTableOf<U>::table}));
}

}  // namespace zel::io::error
