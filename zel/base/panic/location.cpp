#include "zel/base/panic/location.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/quoted.hpp"

namespace zel::panic {

fmt::Result display_location(const Location* l, fmt::Formatter* f) {
    // Through the formatter's sink, not the formatter: its options would pad
    // the numbers.
    return fmt::write_to<"{}:{}:{}">(f->buf, l->file, l->line, l->col);
}

fmt::Result debug_location(const Location* l, fmt::Formatter* f) {
    fmt::Quoted file{l->file};
    return f->debug_struct_field3_finish("Location", "file", fmt::debug_value(file), "line", fmt::debug_value(l->line),
                                         "column", fmt::debug_value(l->col));
}

}  // namespace zel::panic
