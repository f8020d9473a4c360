// Walking arbitrary bytes as alternating valid text and invalid bytes: the
// base of every lossy conversion. No allocation.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::str::lossy {

// One item of Utf8Chunks: valid text, then the invalid bytes that follow
// it. Either may be empty, never both.
struct Utf8Chunk {
    Str valid_part;
    Bytes invalid_part;

    Str valid() const { return valid_part; }
    Bytes invalid() const { return invalid_part; }
};
static_assert(sizeof(Utf8Chunk) == 32);

// The unconsumed rest of the input. Each invalid part is one maximal invalid
// subsequence: a byte that cannot start a sequence, a sequence broken off by
// a byte that does not fit, or an incomplete sequence at the end; so a
// lossy conversion writes one U+FFFD per invalid part.
class Utf8Chunks {
public:
    explicit Utf8Chunks(Bytes source) : source_(source) {}

    // The next chunk, or none once the input is used up.
    ZEL_API Option<Utf8Chunk> next() ZEL_LINK(
        "_ZN3zel3str5lossy77_$LT$impl$u20$zel..iter..Iterator$u20$for$u20$zel..str..lossy..Utf8Chunks$GT$4nextE");

    // What has not been walked yet.
    Bytes remainder() const { return source_; }

private:
    Bytes source_;
};
static_assert(sizeof(Utf8Chunks) == 16);

// The bytes shown as quoted text: valid parts escaped as Debug text is,
// each invalid byte as \x and two upper-case hex digits.
struct Debug {
    Utf8Chunks chunks;
};

ZEL_API fmt::Result debug_debug(const Debug* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str5lossy68_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..str..lossy..Debug$GT$3fmtE");
// The remaining bytes, as the lossy view shows them.
ZEL_API fmt::Result debug_utf8_chunks(const Utf8Chunks* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str5lossy73_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..str..lossy..Utf8Chunks$GT$3fmtE");

}  // namespace zel::str::lossy

namespace zel::str {
// The chunks of a byte slice.
inline lossy::Utf8Chunks utf8_chunks(Bytes v) { return lossy::Utf8Chunks(v); }
}  // namespace zel::str

namespace zel::fmt {
template <> struct Debug<::zel::str::lossy::Debug> {
    static constexpr auto fn = &::zel::str::lossy::debug_debug;
};
template <> struct Debug<::zel::str::lossy::Utf8Chunks> {
    static constexpr auto fn = &::zel::str::lossy::debug_utf8_chunks;
};
}  // namespace zel::fmt
