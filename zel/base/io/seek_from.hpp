// Where a seek goes: an offset from the start (unsigned), from the end or
// from the current position (signed). The value crosses the library's
// boundary as it is (a tag byte, then the offset word).
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::io {

struct SeekFrom {
    enum class Whence : u8 { Start, End, Current };
    Whence whence;
    u64 offset;  // Start: the position; End, Current: a signed distance, as two's complement

    static constexpr SeekFrom start(u64 n) { return SeekFrom{Whence::Start, n}; }
    static constexpr SeekFrom end(i64 n) { return SeekFrom{Whence::End, static_cast<u64>(n)}; }
    static constexpr SeekFrom current(i64 n) { return SeekFrom{Whence::Current, static_cast<u64>(n)}; }
    constexpr i64 signed_offset() const { return static_cast<i64>(offset); }
};
static_assert(sizeof(SeekFrom) == 16);

}  // namespace zel::io
