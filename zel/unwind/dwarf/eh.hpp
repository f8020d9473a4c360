// Reading the language-specific data area (LSDA) of a frame: the
// .gcc_except_table format with its encoded pointers and offsets, and the
// lookup of the action for the instruction the frame is stopped at.
//
// What the lookup needs from the unwinder comes in an EHContext, so the
// reader works on any bytes, not only on a live unwind.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/types.hpp"
#include "zel/unwind/dwarf/reader.hpp"

namespace zel::sys::personality::dwarf::eh {

// Pointer encodings: the low four bits give the value format, bits 4-6 the
// base the value is relative to, bit 7 an extra indirection.
inline constexpr u8 DW_EH_PE_OMIT = 0xFF;
inline constexpr u8 DW_EH_PE_INDIRECT = 0x80;

inline constexpr u8 DW_EH_PE_ABSPTR = 0x00;
inline constexpr u8 DW_EH_PE_ULEB128 = 0x01;
inline constexpr u8 DW_EH_PE_UDATA2 = 0x02;
inline constexpr u8 DW_EH_PE_UDATA4 = 0x03;
inline constexpr u8 DW_EH_PE_UDATA8 = 0x04;
inline constexpr u8 DW_EH_PE_SLEB128 = 0x09;
inline constexpr u8 DW_EH_PE_SDATA2 = 0x0A;
inline constexpr u8 DW_EH_PE_SDATA4 = 0x0B;
inline constexpr u8 DW_EH_PE_SDATA8 = 0x0C;

inline constexpr u8 DW_EH_PE_PCREL = 0x10;
inline constexpr u8 DW_EH_PE_TEXTREL = 0x20;
inline constexpr u8 DW_EH_PE_DATAREL = 0x30;
inline constexpr u8 DW_EH_PE_FUNCREL = 0x40;
inline constexpr u8 DW_EH_PE_ALIGNED = 0x50;

// The unwinder's view of the frame being examined.
struct EHContext {
    usize ip;              // as the unwinder reports it
    bool ip_before_instr;  // false: ip is a return address
    usize func_start;      // start of the code region the LSDA describes
    usize text_start;      // base for text-relative values, 0 if none
    usize data_start;      // base for data-relative values, 0 if none
};

enum class LsdaActionKind : u8 { None, Cleanup, Catch, Filter, Terminate };

// What the frame wants done at ip. lpad is meaningful for Cleanup, Catch
// and Filter only.
struct LsdaAction {
    LsdaActionKind kind;
    usize lpad;

    static constexpr LsdaAction none() { return {LsdaActionKind::None, 0}; }
    static constexpr LsdaAction terminate() { return {LsdaActionKind::Terminate, 0}; }
    bool operator==(const LsdaAction&) const = default;
};

// An offset in one of the plain value formats (encoding 0x00-0x0F); the
// formats that are no offsets and any encoding with base bits fail.
Result<usize, Unit> read_encoded_offset(DwarfReader& reader, u8 encoding)
    ZEL_LINK("_ZN3zel3sys11personality5dwarf2eh19read_encoded_offsetE");

// A full encoded pointer: base, value and indirection. Omit fails.
Result<usize, Unit> read_encoded_pointer(DwarfReader& reader, const EHContext& context, u8 encoding)
    ZEL_LINK("_ZN3zel3sys11personality5dwarf2eh20read_encoded_pointerE");

// The action for context.ip in the LSDA at lsda (null: no LSDA). Fails when
// the header or the call-site table cannot be read.
Result<LsdaAction, Unit> find_eh_action(const u8* lsda, const EHContext& context)
    ZEL_LINK("_ZN3zel3sys11personality5dwarf2eh14find_eh_actionE");

}  // namespace zel::sys::personality::dwarf::eh
