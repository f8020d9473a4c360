/*
 * Decodes a frame's LSDA to find what must happen at the instruction it stopped at. find_eh_action
 * reads the header, then scans the call-site records for the one covering ip and classifies its
 * first action entry. One reader moves forward with each read, so fields must be read in table
 * order, even those whose value is not needed. Unknown encodings return an error, which stays
 * distinct from an action of None or Terminate.
 */
#include "zel/unwind/dwarf/eh.hpp"

namespace zel::sys::personality::dwarf::eh {

namespace {
using R = Result<usize, Unit>;
R fail() { return R::err(Unit{}); }
}  // namespace

// Signed formats are widened through isize, so a negative offset becomes a huge usize that wraps
// back when added to a base: sdata2 -2 on base 0x1000 gives 0xFFE. An unknown format fails without
// moving the reader.
Result<usize, Unit> read_encoded_offset(DwarfReader& reader, u8 encoding) {
    switch (encoding) {
        case DW_EH_PE_ABSPTR: return R::ok(reader.read<usize>());
        case DW_EH_PE_ULEB128: return R::ok(static_cast<usize>(reader.read_uleb128()));
        case DW_EH_PE_UDATA2: return R::ok(reader.read<u16>());
        case DW_EH_PE_UDATA4: return R::ok(reader.read<u32>());
        case DW_EH_PE_UDATA8: return R::ok(static_cast<usize>(reader.read<u64>()));
        case DW_EH_PE_SLEB128: return R::ok(static_cast<usize>(reader.read_sleb128()));
        case DW_EH_PE_SDATA2: return R::ok(static_cast<usize>(static_cast<isize>(reader.read<i16>())));
        case DW_EH_PE_SDATA4: return R::ok(static_cast<usize>(static_cast<isize>(reader.read<i32>())));
        case DW_EH_PE_SDATA8: return R::ok(static_cast<usize>(reader.read<i64>()));
        default: return fail();
    }
}

Result<usize, Unit> read_encoded_pointer(DwarfReader& reader, const EHContext& context, u8 encoding) {
    if (encoding == DW_EH_PE_OMIT) return fail();

    // Absolute and aligned values have no base; a text- or data-relative
    // value whose base the unwinder does not know is read as absolute too.
    bool has_base = true;
    usize base = 0;
    switch (encoding & 0x70) {
        case DW_EH_PE_ABSPTR: has_base = false; break;
        // The base is the address of the encoded value itself, so it must be taken before the
        // value is read and the reader moves on.
        case DW_EH_PE_PCREL: base = reinterpret_cast<usize>(reader.ptr); break;
        case DW_EH_PE_TEXTREL:
            base = context.text_start;
            has_base = base != 0;
            break;
        case DW_EH_PE_DATAREL:
            base = context.data_start;
            has_base = base != 0;
            break;
        case DW_EH_PE_FUNCREL:
            if (context.func_start == 0) return fail();
            base = context.func_start;
            break;
        case DW_EH_PE_ALIGNED: {
            usize p = reinterpret_cast<usize>(reader.ptr);
            // Skips padding up to the next multiple of 8: 0x1003 moves 5 bytes to 0x1008, and
            // 0x1008 stays put.
            reader.ptr += ((p + 7) & ~usize{7}) - p;
            has_base = false;
            break;
        }
        default: return fail();
    }

    usize value;
    if (has_base) {
        R offset = read_encoded_offset(reader, encoding & 0x0F);
        if (offset.is_err()) return offset;
        value = base + offset.value();
    } else {
        // Without a base only a full address makes sense, so 0x03, a four-byte value with no base,
        // fails.
        if ((encoding & 0x0F) != DW_EH_PE_ABSPTR) return fail();
        value = reader.read<usize>();
    }
    // With the indirect bit, the value so far is the address of a word that holds the real
    // pointer. The copy allows that word to be unaligned.
    if (encoding & DW_EH_PE_INDIRECT) __builtin_memcpy(&value, reinterpret_cast<const void*>(value), sizeof value);
    return R::ok(value);
}

Result<LsdaAction, Unit> find_eh_action(const u8* lsda, const EHContext& context) {
    using A = Result<LsdaAction, Unit>;
    if (lsda == nullptr) return A::ok(LsdaAction::none());

    // A return address points after the call; step back into it so that a
    // call ending its region is still found in that region.
    usize ip = context.ip_before_instr ? context.ip : context.ip - 1;
    usize func_start = context.func_start;

    DwarfReader reader{lsda};
    u8 lpad_base_encoding = reader.read<u8>();
    // Landing pads are relative to the function start unless the header names another base.
    usize lpad_base = func_start;
    if (lpad_base_encoding != DW_EH_PE_OMIT) {
        R base = read_encoded_pointer(reader, context, lpad_base_encoding);
        if (base.is_err()) return A::err(Unit{});
        lpad_base = base.value();
    }
    // The type table is for typed catches, which panics never match.
    if (reader.read<u8>() != DW_EH_PE_OMIT) reader.read_uleb128();

    u8 call_site_encoding = reader.read<u8>();
    usize call_site_table_length = static_cast<usize>(reader.read_uleb128());
    // The action table directly follows the call-site table, so its address also ends the scan
    // below.
    const u8* action_table = reader.ptr + call_site_table_length;

    while (reader.ptr < action_table) {
        // All four fields are decoded before ip is tested, because records can vary in length and
        // the next one starts only where this one ends.
        R cs_start = read_encoded_offset(reader, call_site_encoding);
        if (cs_start.is_err()) return A::err(Unit{});
        R cs_len = read_encoded_offset(reader, call_site_encoding);
        if (cs_len.is_err()) return A::err(Unit{});
        R cs_lpad = read_encoded_offset(reader, call_site_encoding);
        if (cs_lpad.is_err()) return A::err(Unit{});
        u64 cs_action = reader.read_uleb128();

        // The table is sorted by start: a record past ip means no record
        // covers it.
        usize start = func_start + cs_start.value();
        if (ip < start) break;
        // The end is exclusive: start 0x10 with length 4 covers 0x10 to 0x13. A return address of
        // 0x14 was stepped back to 0x13 and still matches.
        if (ip < start + cs_len.value()) {
            // Covered but without a pad: the frame has nothing to run and unwinding passes
            // through, unlike an uncovered ip, which terminates.
            if (cs_lpad.value() == 0) return A::ok(LsdaAction::none());
            usize lpad = lpad_base + cs_lpad.value();
            if (cs_action == 0) return A::ok(LsdaAction{LsdaActionKind::Cleanup, lpad});
            // The action is a byte offset plus one, leaving 0 free to mean no entry; 1 is the
            // table's first byte.
            DwarfReader action{action_table + (cs_action - 1)};
            i64 type_filter = action.read_sleb128();
            i64 next = action.read_sleb128();
            // A chained entry counts as a catch whatever its own filter says; the chain is not
            // followed.
            if (next != 0) return A::ok(LsdaAction{LsdaActionKind::Catch, lpad});
            if (type_filter == 0) return A::ok(LsdaAction{LsdaActionKind::Cleanup, lpad});
            if (type_filter > 0) return A::ok(LsdaAction{LsdaActionKind::Catch, lpad});
            return A::ok(LsdaAction{LsdaActionKind::Filter, lpad});
        }
    }
    // Not covered: the frame must not be unwound through.
    return A::ok(LsdaAction::terminate());
}

}  // namespace zel::sys::personality::dwarf::eh
