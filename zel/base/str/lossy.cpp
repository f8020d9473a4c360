#include "zel/base/str/lossy.hpp"

#include "zel/base/fmt/quoted.hpp"

namespace zel::str::lossy {

// Sequence by sequence, without the word-at-a-time path of from_utf8: the
// chunk boundaries are what matters here, and lossy input is rarely long
// stretches of valid ASCII.
Option<Utf8Chunk> Utf8Chunks::next() {
    if (source_.len == 0) return None;
    const u8* p = source_.ptr;
    const usize n = source_.len;
    usize i = 0;
    usize bad = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        validations::SequenceCheck c = validations::check_sequence(p + i, n - i);
        if (c.width != 0) {
            i += c.width;
            continue;
        }
        // Invalid here: its length, or the whole tail when the input ends
        // inside a sequence.
        bad = c.bad != 0 ? c.bad : n - i;
        break;
    }
    Utf8Chunk chunk{Str(p, i), Bytes(p + i, bad)};
    source_ = Bytes(p + i + bad, n - i - bad);
    return chunk;
}

fmt::Result debug_utf8_chunks(const Utf8Chunks* c, fmt::Formatter* f) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (is_err(f->write_char(U'"'))) return fmt::ERR;
    Utf8Chunks it(c->remainder());
    for (Option<Utf8Chunk> ch = it.next(); ch.is_some(); ch = it.next()) {
        if (is_err(fmt::quoted_detail::write_escaped(f, ch.value().valid()))) return fmt::ERR;
        Bytes bad = ch.value().invalid();
        for (usize i = 0; i < bad.len; ++i) {
            char esc[4] = {'\\', 'x', HEX[bad.ptr[i] >> 4], HEX[bad.ptr[i] & 0xF]};
            if (is_err(f->write_str(Str(esc, 4)))) return fmt::ERR;
        }
    }
    return f->write_char(U'"');
}

fmt::Result debug_debug(const Debug* d, fmt::Formatter* f) { return debug_utf8_chunks(&d->chunks, f); }

}  // namespace zel::str::lossy
