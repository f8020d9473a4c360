// A cursor over DWARF-encoded bytes: fixed-size little-endian values and
// LEB128 numbers. The data comes from the unwind tables of loaded objects,
// which carry no length of their own, so nothing here checks bounds; the
// callers stop at the ends the tables give.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::sys::personality::dwarf {

struct DwarfReader {
    const u8* ptr;

    // Unaligned little-endian read of T (both targets are little-endian).
    template <typename T> T read() {
        T v;
        __builtin_memcpy(&v, ptr, sizeof(T));
        ptr += sizeof(T);
        return v;
    }

    // Seven bits per byte, least significant group first. The shift is taken
    // modulo 64: an over-long encoding wraps instead of being undefined.
    u64 read_uleb128() {
        u64 result = 0;
        usize shift = 0;
        u8 byte;
        do {
            byte = *ptr++;
            result |= static_cast<u64>(byte & 0x7F) << (shift & 63);
            shift += 7;
        } while (byte & 0x80);
        return result;
    }

    // As read_uleb128, then sign-extended from bit 6 of the last byte when
    // fewer than 64 bits were read.
    i64 read_sleb128() {
        u64 result = 0;
        usize shift = 0;
        u8 byte;
        do {
            byte = *ptr++;
            result |= static_cast<u64>(byte & 0x7F) << (shift & 63);
            shift += 7;
        } while (byte & 0x80);
        if (shift < 64 && (byte & 0x40)) result |= ~u64{0} << shift;
        return static_cast<i64>(result);
    }
};

}  // namespace zel::sys::personality::dwarf
