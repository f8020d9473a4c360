#include "zel/base/str/lossy.hpp"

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

}  // namespace zel::str::lossy
