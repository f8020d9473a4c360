/*
 * Supplies the texts and panics for conflicting borrows. Each panic formats an empty error value
 * with "{}", so its message comes from the matching Display function and the wording is kept in
 * one place.
 */
#include "zel/base/cell.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/base/panicking.hpp"

namespace zel::cell {

fmt::Result display_borrow_error(const BorrowError*, fmt::Formatter* f) {
    return f->pad("RefCell already mutably borrowed");
}
fmt::Result display_borrow_mut_error(const BorrowMutError*, fmt::Formatter* f) {
    return f->pad("RefCell already borrowed");
}

void panic_already_borrowed(const panic::Location* caller) {
    BorrowMutError e;
    panicking::panic_fmt(fmt::FormatArgs<"{}", BorrowMutError>(e).get(), caller);
}
void panic_already_mutably_borrowed(const panic::Location* caller) {
    BorrowError e;
    panicking::panic_fmt(fmt::FormatArgs<"{}", BorrowError>(e).get(), caller);
}

}  // namespace zel::cell
