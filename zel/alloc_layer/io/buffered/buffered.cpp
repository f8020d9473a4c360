// The non-generic parts of buffered I/O.
#include "zel/alloc_layer/io/buffered/buffered.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::io::buffered::bufreader {

void Buffer::backshift() {
    // Checked first because the subtraction below would wrap if pos_ were past filled_, giving
    // memmove a huge length.
    if (ZEL_UNLIKELY(pos_ > filled_ || filled_ > cap_))
        panicking::panic("buffer position out of order in backshift", ZEL_HERE());
    usize n = filled_ - pos_;
    // The ranges can overlap, hence memmove: with pos_ 3 and filled_ 10, seven bytes move from
    // offset 3 to 0, leaving filled_ 7.
    if (n != 0 && pos_ != 0) __builtin_memmove(buf_, buf_ + pos_, n);
    filled_ = n;
    pos_ = 0;
}

}  // namespace zel::io::buffered::bufreader

namespace zel::io::buffered::bufwriter {

namespace {
// The buffer field's value: length/capacity.
struct Fill {
    // Carries just the two counts, so debug output shows a fill such as 5/64 instead of the
    // buffered bytes.
    usize len, cap;
};
}  // namespace

}  // namespace zel::io::buffered::bufwriter

namespace zel::fmt {
template <> struct Debug<io::buffered::bufwriter::Fill> {
    static Result fmt(const io::buffered::bufwriter::Fill& v, Formatter& f) {
        return write_to<"{}/{}">(f.buf, v.len, v.cap);
    }
};
}  // namespace zel::fmt

namespace zel::io::buffered::bufwriter {

fmt::Result display_writer_panicked(const WriterPanicked*, fmt::Formatter* f) {
    return f->write_str("BufWriter inner writer panicked, what data remains unwritten is not known");
}

fmt::Result debug_writer_panicked(const WriterPanicked* e, fmt::Formatter* f) {
    // Reads the counts without taking the buffer out of the error.
    Fill fill{e->buffer().len(), e->buffer().capacity()};
    return f->debug_struct_field1_finish("WriterPanicked", "buffer", fmt::debug_value(fill));
}

}  // namespace zel::io::buffered::bufwriter
