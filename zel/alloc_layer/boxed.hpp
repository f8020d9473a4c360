// Boxed trait objects: a Dyn<Table> whose data lives in heap storage that
// the box owns. Dropping one runs the table's drop when it has one and
// frees the storage when the table's size is not 0 (a box of a zero-size
// value holds a dangling, aligned address and owns no storage). Every
// owner of a boxed trait object drops it here.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::boxed {

namespace detail {
// The drop/size/align header of a table: the table itself when it is a
// bare header, else its first member.
template <typename Table> constexpr const ::zel::VTable& header_of(const Table& t) {
    if constexpr (std::is_same_v<Table, ::zel::VTable>) return t;
    else return t.header;
}
}  // namespace detail

// An owned boxed trait object, laid out as the raw (data, table) pair. A
// null data pointer is the empty state a move leaves behind.
template <typename Table> class DynBox {
public:
    // Takes over a raw boxed object.
    static DynBox from_raw(::zel::Dyn<Table> raw) { return DynBox(raw); }

    DynBox(DynBox&& o) : raw_(o.raw_) { o.raw_.data = nullptr; }
    DynBox(const DynBox&) = delete;
    DynBox& operator=(const DynBox&) = delete;
    DynBox& operator=(DynBox&&) = delete;
    // The value's drop may panic, and the panic goes on to the caller.
    ~DynBox() noexcept(false) {
        if (raw_.data == nullptr) return;
        const ::zel::VTable& h = detail::header_of(*raw_.vtable);
        if (h.drop != nullptr) h.drop(raw_.data);
        free_storage(raw_);
    }

    // The object, still owned by the box.
    ::zel::Dyn<Table> get() const { return raw_; }
    // Gives up ownership.
    ::zel::Dyn<Table> into_raw() && {
        ::zel::Dyn<Table> r = raw_;
        raw_.data = nullptr;
        return r;
    }

    // Calls a boxed call-once callable: call-once consumes the value, so
    // only the storage is left to free, also when the call unwinds.
    template <typename... A> decltype(auto) call_once(A&&... args) && {
        struct Storage {
            ::zel::Dyn<Table> raw;
            ~Storage() { free_storage(raw); }
        } storage{std::move(*this).into_raw()};
        return storage.raw.vtable->call_once(storage.raw.data, std::forward<A>(args)...);
    }

private:
    explicit DynBox(::zel::Dyn<Table> raw) : raw_(raw) {}
    static void free_storage(::zel::Dyn<Table> raw) {
        const ::zel::VTable& h = detail::header_of(*raw.vtable);
        if (h.size != 0) ::zel::alloc::dealloc(raw.data, ::zel::alloc::Layout{h.size, h.align});
    }

    ::zel::Dyn<Table> raw_;
};
static_assert(sizeof(DynBox<::zel::VTable>) == sizeof(::zel::Dyn<::zel::VTable>));

// Drops a raw boxed object that the caller owns.
template <typename Table> void drop_raw(::zel::Dyn<Table> raw) {
    DynBox<Table> owned = DynBox<Table>::from_raw(raw);
    (void)owned;
}

}  // namespace zel::boxed

namespace zel::fmt {
// A box formats as the object it holds, where that object's trait object
// has the trait.
template <typename Table>
    requires compile::Implements<Debug, ::zel::Dyn<Table>>
struct Debug<::zel::boxed::DynBox<Table>> {
    static Result fmt(const ::zel::boxed::DynBox<Table>& b, Formatter& f) {
        ::zel::Dyn<Table> d = b.get();
        return compile::call<Debug, ::zel::Dyn<Table>>(&d, &f);
    }
};
template <typename Table>
    requires compile::Implements<Display, ::zel::Dyn<Table>>
struct Display<::zel::boxed::DynBox<Table>> {
    static Result fmt(const ::zel::boxed::DynBox<Table>& b, Formatter& f) {
        ::zel::Dyn<Table> d = b.get();
        return compile::call<Display, ::zel::Dyn<Table>>(&d, &f);
    }
};
}  // namespace zel::fmt
