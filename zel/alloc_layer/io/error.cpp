/*
 * Builds I/O errors whose details live on the heap. A text message is copied into its own
 * allocation, then paired with a function table and wrapped in a second allocation, the Custom
 * record. That record carries the two functions that later free both blocks.
 */
#include "zel/alloc_layer/io/error.hpp"

#include <new>

#include "zel/alloc_layer/boxed.hpp"
#include "zel/base/fmt/quoted.hpp"

namespace zel::io::error {

namespace {

void payload_drop(DynError p) { boxed::drop_raw(p); }

// The payload goes first because its pointer and drop function are read from the record, which the
// next step frees.
void record_drop(Custom* c) {
    c->payload_drop(c->error);
    alloc::dealloc(c, alloc::Layout{sizeof(Custom), alignof(Custom)});
}

// Ends the string's lifetime only; the StringError block itself is not freed here.
void drop_string_error(void* self) { static_cast<StringError*>(self)->~StringError(); }
fmt::Result display_string_error(const void* self, fmt::Formatter* f) {
    return f->write_str(static_cast<const StringError*>(self)->text.as_str());
}
fmt::Result debug_string_error(const void* self, fmt::Formatter* f) {
    return fmt::Debug<fmt::Quoted>::fmt(fmt::Quoted{static_cast<const StringError*>(self)->text.as_str()}, *f);
}
Option<DynError> no_source(const void*) { return None; }

}  // namespace

// Size and alignment here must match the layout Error::new_ allocates.
constinit const ErrorVTable STRING_ERROR_VTABLE{{&drop_string_error, sizeof(StringError), alignof(StringError)},
                                                &debug_string_error,
                                                &display_string_error,
                                                &no_source,
                                                &no_source};

Custom* custom_owner_from_box(ErrorKind kind, DynError boxed) {
    void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(Custom), alignof(Custom)});
    return new (mem) Custom{boxed, &payload_drop, &record_drop, kind};
}

RawError Error::new_(ErrorKind kind, Str message) {
    void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(StringError), alignof(StringError)});
    // Reserving message.len up front lets a 5-byte message be copied without regrowing.
    auto* payload = new (mem) StringError{string::String::with_capacity(message.len)};
    payload->text.push_str(message);
    return Error::from_custom(custom_owner_from_box(kind, DynError{payload, &STRING_ERROR_VTABLE}));
}

}  // namespace zel::io::error
