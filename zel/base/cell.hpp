// The borrow-checking cell's errors and panics. The cell itself is generic
// and compiled into its users; a conflicting borrow ends in one of these.
#pragma once

#include "zel/base/fmt/traits.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::cell {

// A shared borrow was asked for while a mutable one is alive.
struct BorrowError {};
// A mutable borrow was asked for while any other borrow is alive.
struct BorrowMutError {};

// "RefCell already mutably borrowed", padded.
ZEL_API fmt::Result display_borrow_error(const BorrowError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4cell70_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..cell..BorrowError$GT$3fmtE");
// "RefCell already borrowed", padded.
ZEL_API fmt::Result display_borrow_mut_error(const BorrowMutError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4cell73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..cell..BorrowMutError$GT$3fmtE");

// Panics at the caller with the Display of BorrowMutError.
[[noreturn]] ZEL_API ZEL_COLD void panic_already_borrowed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel4cell22panic_already_borrowedE");
// Panics at the caller with the Display of BorrowError.
[[noreturn]] ZEL_API ZEL_COLD void panic_already_mutably_borrowed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel4cell30panic_already_mutably_borrowedE");

}  // namespace zel::cell

namespace zel::fmt {
template <> struct Display<cell::BorrowError> {
    static constexpr auto fn = &cell::display_borrow_error;
};
template <> struct Display<cell::BorrowMutError> {
    static constexpr auto fn = &cell::display_borrow_mut_error;
};
}  // namespace zel::fmt
