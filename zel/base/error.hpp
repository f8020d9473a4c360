// The error interface as a trait object: drop, size and alignment, the
// Debug and Display functions, the table of the display part alone, then
// source, type_id, description, cause and provide. Generic code builds the
// tables (ErrorTableOf below does it for C++ types); the library walks
// chains of sources through them.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/panic/any.hpp"

namespace zel::error {

// What provide() is asked for. Its members belong to the generic code that
// asks; the library only names it.
struct Request {
    any::TypeId wanted;
    void* answer;
};

struct ErrorVTable;
using DynError = Dyn<ErrorVTable>;

struct ErrorVTable {
    VTable header;
    fmt::Result (*debug)(const void* self, fmt::Formatter* f);
    fmt::Result (*display)(const void* self, fmt::Formatter* f);
    const fmt::FmtVTable* display_table;  // the error seen only as displayable
    Option<DynError> (*source)(const void* self);
    any::TypeId (*type_id)(const void* self);
    Str (*description)(const void* self);
    Option<DynError> (*cause)(const void* self);
    void (*provide)(const void* self, Request* request);
};

inline constexpr Str DEPRECATED_DESCRIPTION = "description() is deprecated; use Display";

// The operations an error type may leave out.
namespace defaults {
inline Option<DynError> source(const void*) { return None; }
inline Str description(const void*) { return DEPRECATED_DESCRIPTION; }
inline void provide(const void*, Request*) {}
}  // namespace defaults

// A C++ type is an error when it has Debug and Display and Error<T> is
// specialised; the specialisation may define
//   static Option<DynError> source(const T&);
//   static Str description(const T&);
//   static void provide(const T&, Request&);
// and takes the defaults for what it leaves out.
template <typename T> struct Error;

template <typename T> struct ErrorTableOf {
    using E = Error<T>;
    static Option<DynError> source(const void* v) {
        if constexpr (requires(const T& t) { E::source(t); }) return E::source(*static_cast<const T*>(v));
        else return defaults::source(v);
    }
    static Str description(const void* v) {
        if constexpr (requires(const T& t) { E::description(t); }) return E::description(*static_cast<const T*>(v));
        else return defaults::description(v);
    }
    static void provide(const void* v, Request* r) {
        if constexpr (requires(const T& t, Request& q) { E::provide(t, q); }) E::provide(*static_cast<const T*>(v), *r);
        else defaults::provide(v, r);
    }
    static any::TypeId type_id(const void*) { return any::type_id_of<T>(); }
    static constexpr fmt::FmtVTable display_table{vtable_header_of<T>(), &fmt::compile::call<fmt::Display, T>};
    static constexpr ErrorVTable table{vtable_header_of<T>(),
                                       &fmt::compile::call<fmt::Debug, T>,
                                       &fmt::compile::call<fmt::Display, T>,
                                       &display_table,
                                       &source,
                                       &type_id,
                                       &description,
                                       &source,  // cause is source unless the type says otherwise
                                       &provide};
};

// Borrows a value as an error trait object.
template <typename T> DynError dyn_error(const T& v) {
    return DynError{const_cast<void*>(static_cast<const void*>(&v)), &ErrorTableOf<T>::table};
}

// The error and its chain of sources: each step yields the held error and
// replaces it by its source.
struct Source {
    Option<DynError> current;

    ZEL_API Option<DynError> next()
        ZEL_LINK("_ZN3zel5error68_$LT$impl$u20$zel..iter..Iterator$u20$for$u20$zel..error..Source$GT$4nextE");
};
static_assert(std::is_trivially_copyable_v<Source>);

inline Source sources(DynError e) { return Source{Option<DynError>(e)}; }

// Request { .. }
ZEL_API fmt::Result debug_request(const Request* r, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5error65_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..error..Request$GT$3fmtE");

}  // namespace zel::error

namespace zel::fmt {
template <> struct Debug<error::Request> {
    static constexpr auto fn = &error::debug_request;
};
// An error trait object formats through its table.
template <> struct Debug<error::DynError> {
    static Result fmt(const error::DynError& e, Formatter& f) { return e.vtable->debug(e.data, &f); }
};
template <> struct Display<error::DynError> {
    static Result fmt(const error::DynError& e, Formatter& f) { return e.vtable->display(e.data, &f); }
};
}  // namespace zel::fmt
