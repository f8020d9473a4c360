// Buffers for vectored reads and writes: (data pointer, length) pairs laid
// out exactly like the kernel's iovec, so an array of them goes to
// readv/writev unchanged (the system layer checks the layout against the C
// library's struct).
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panicking.hpp"

namespace zel::io {

struct IoSlice {
    const u8* base = nullptr;
    usize len = 0;

    constexpr IoSlice() = default;
    constexpr IoSlice(Bytes b) : base(b.ptr), len(b.len) {}
    constexpr Bytes as_slice() const { return Bytes(base, len); }

    // Drops the first n bytes.
    void advance(usize n) {
        if (ZEL_UNLIKELY(n > len)) panicking::panic("advancing IoSlice beyond its length", ZEL_HERE());
        base += n;
        len -= n;
    }
    // Drops the first n bytes of the sequence: every slice that n covers
    // completely goes, the next one is shortened. The array is changed in
    // place; the view moves past the dropped slices.
    static void advance_slices(Slice<IoSlice>& bufs, usize n);
};
static_assert(sizeof(IoSlice) == 16 && __builtin_offsetof(IoSlice, len) == 8);

struct IoSliceMut {
    u8* base = nullptr;
    usize len = 0;

    constexpr IoSliceMut() = default;
    constexpr IoSliceMut(BytesMut b) : base(b.ptr), len(b.len) {}
    constexpr BytesMut into_slice() const { return BytesMut(base, len); }
    constexpr Bytes as_slice() const { return Bytes(base, len); }

    void advance(usize n) {
        if (ZEL_UNLIKELY(n > len)) panicking::panic("advancing IoSlice beyond its length", ZEL_HERE());
        base += n;
        len -= n;
    }
    static void advance_slices(Slice<IoSliceMut>& bufs, usize n);
};
static_assert(sizeof(IoSliceMut) == 16 && __builtin_offsetof(IoSliceMut, len) == 8);

namespace io_slice_detail {
template <typename S> void advance_slices(Slice<S>& bufs, usize n) {
    usize remove = 0;
    usize left = n;
    for (; remove < bufs.len; ++remove) {
        if (bufs.ptr[remove].len > left) break;
        left -= bufs.ptr[remove].len;
    }
    bufs = Slice<S>(bufs.ptr + remove, bufs.len - remove);
    if (bufs.len == 0) {
        if (ZEL_UNLIKELY(left != 0)) panicking::panic("advancing io slices beyond their length", ZEL_HERE());
        return;
    }
    bufs.ptr[0].advance(left);
}
}  // namespace io_slice_detail

inline void IoSlice::advance_slices(Slice<IoSlice>& bufs, usize n) { io_slice_detail::advance_slices(bufs, n); }
inline void IoSliceMut::advance_slices(Slice<IoSliceMut>& bufs, usize n) { io_slice_detail::advance_slices(bufs, n); }

// The debug form of the byte slice: a list of the bytes in decimal.
ZEL_API fmt::Result debug_io_slice(const IoSlice* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io62_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..IoSlice$GT$3fmtE");
ZEL_API fmt::Result debug_io_slice_mut(const IoSliceMut* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io65_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..IoSliceMut$GT$3fmtE");

}  // namespace zel::io

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<io::IoSlice> {
    static constexpr auto fn = &io::debug_io_slice;
};
template <> struct Debug<io::IoSliceMut> {
    static constexpr auto fn = &io::debug_io_slice_mut;
};
}  // namespace zel::fmt
