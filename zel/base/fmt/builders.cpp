/*
 * Builds Debug output for structs, tuples, lists, sets and maps piece by piece. A Formatter method
 * writes the opening text and returns a builder holding the formatter and the result of that
 * write; each added part is written at once, and finish closes the shape. Once a write fails the
 * builder keeps the error, later calls write nothing, and finish returns it. In the alternate form
 * fields and entries go through a PadAdapter, which indents lines by four spaces, so nested values
 * gain four more per level.
 */
#include "zel/base/fmt/builders.hpp"

#include "zel/base/panic/panic.hpp"

namespace zel::fmt {

namespace builders {

// Splits the text into lines so the indent can go in front of each. With the flag set, "a\nb" is
// sent as four spaces, "a" with its line feed, four spaces and "b", and the flag ends clear. Empty
// text sends nothing and leaves the flag alone.
Result PadAdapter::write_str(Str s) {
    usize at = 0;
    while (at < s.len) {
        usize end = at;
        while (end < s.len && s[end] != '\n') ++end;
        bool ends_line = end < s.len;
        if (ends_line) ++end;  // the line feed belongs to its line
        // The indent is written only when more text follows, so output ending in a line feed
        // leaves no stray spaces before a closing bracket.
        if (*on_newline && is_err(inner.vtable->write_str(inner.data, Str("    ")))) return ERR;
        *on_newline = ends_line;
        if (is_err(inner.vtable->write_str(inner.data, Str(s.chars + at, end - at)))) return ERR;
        at = end;
    }
    return OK;
}

Result PadAdapter::write_char(char32_t c) {
    if (*on_newline && is_err(inner.vtable->write_str(inner.data, Str("    ")))) return ERR;
    *on_newline = c == U'\n';
    return inner.vtable->write_char(inner.data, c);
}

namespace {

// Runs `body` with a formatter that writes through a fresh PadAdapter but
// keeps the outer formatter's options.
template <typename F> Result padded(Formatter* outer, bool* on_newline, F&& body) {
    // The adapter lives only for this call, but the flag belongs to the caller, which lets
    // DebugMap carry it from key to value. Passing on the options keeps nested values in the
    // alternate form.
    PadAdapter pad{outer->buf, on_newline};
    Formatter inner{as_dyn_write(pad), outer->options};
    return body(&inner);
}

}  // namespace

// A struct P with x = 1 and y = 2 gives P { x: 1, y: 2 }. In the alternate form each field has its
// own line and ends in a comma. The opening brace is left to the first field, so a struct with
// none prints only its name.
DebugStruct& DebugStruct::field(Str name, DebugValue value) {
    if (is_err(result)) return *this;
    if (fmt->alternate()) {
        if (!has_fields && is_err(result = fmt->write_str(" {\n"))) return *this;
        // The output so far ends in a line feed, from the opening or the previous field, so this
        // field starts with an indent.
        bool nl = true;
        result = padded(fmt, &nl, [&](Formatter* f) {
            if (is_err(f->write_str(name)) || is_err(f->write_str(": ")) || is_err(value.fmt(f))) return ERR;
            return f->write_str(",\n");
        });
    } else {
        Str prefix = has_fields ? Str(", ") : Str(" { ");
        if (!is_err(result = fmt->write_str(prefix)) && !is_err(result = fmt->write_str(name)) &&
            !is_err(result = fmt->write_str(": ")))
            result = value.fmt(fmt);
    }
    has_fields = true;
    return *this;
}

Result DebugStruct::finish() {
    // The alternate brace needs no space before it because the last field ended its line.
    if (has_fields && !is_err(result)) result = fmt->write_str(fmt->alternate() ? Str("}") : Str(" }"));
    return result;
}

Result DebugStruct::finish_non_exhaustive() {
    if (is_err(result)) return result;
    if (!has_fields) return result = fmt->write_str(" { .. }");
    if (!fmt->alternate()) return result = fmt->write_str(", .. }");
    bool nl = true;
    result = padded(fmt, &nl, [](Formatter* f) { return f->write_str("..\n"); });
    if (!is_err(result)) result = fmt->write_str("}");
    return result;
}

// fields is a count and not a flag because finish treats a single field specially.
DebugTuple& DebugTuple::field(DebugValue value) {
    if (is_err(result)) return *this;
    if (fmt->alternate()) {
        if (fields == 0 && is_err(result = fmt->write_str("(\n"))) return *this;
        bool nl = true;
        result = padded(fmt, &nl, [&](Formatter* f) {
            if (is_err(value.fmt(f))) return ERR;
            return f->write_str(",\n");
        });
    } else {
        result = fmt->write_str(fields == 0 ? Str("(") : Str(", "));
        if (!is_err(result)) result = value.fmt(fmt);
    }
    ++fields;
    return *this;
}

// With no fields no parentheses are written, so the name stands alone.
Result DebugTuple::finish() {
    if (fields > 0 && !is_err(result)) {
        // (x,) tells a one-element unnamed tuple from a parenthesised value.
        if (fields == 1 && empty_name && !fmt->alternate() && is_err(result = fmt->write_str(","))) return result;
        result = fmt->write_str(")");
    }
    return result;
}

Result DebugTuple::finish_non_exhaustive() {
    if (is_err(result)) return result;
    if (fields == 0) return result = fmt->write_str("(..)");
    if (!fmt->alternate()) return result = fmt->write_str(", ..)");
    bool nl = true;
    result = padded(fmt, &nl, [](Formatter* f) { return f->write_str("..\n"); });
    if (!is_err(result)) result = fmt->write_str(")");
    return result;
}

// The opening bracket is already out, so the first entry adds only a line feed in the alternate
// form and nothing before the value otherwise.
void DebugInner::entry(DebugValue value) {
    if (is_err(result)) return;
    if (fmt->alternate()) {
        if (!has_fields && is_err(result = fmt->write_str("\n"))) return;
        bool nl = true;
        result = padded(fmt, &nl, [&](Formatter* f) {
            if (is_err(value.fmt(f))) return ERR;
            return f->write_str(",\n");
        });
    } else {
        if (has_fields && is_err(result = fmt->write_str(", "))) return;
        result = value.fmt(fmt);
    }
    has_fields = true;
}

// Writes no closing bracket; the caller's finish does, giving [1, 2, ..] or, with no entries, [..]
// in both forms.
void DebugInner::non_exhaustive_marker() {
    if (is_err(result)) return;
    if (!has_fields) {
        result = fmt->write_str("..");
    } else if (!fmt->alternate()) {
        result = fmt->write_str(", ..");
    } else {
        bool nl = true;
        result = padded(fmt, &nl, [](Formatter* f) { return f->write_str("..\n"); });
    }
}

Result DebugList::finish() {
    if (!is_err(inner.result)) inner.result = inner.fmt->write_str("]");
    return inner.result;
}
Result DebugList::finish_non_exhaustive() {
    inner.non_exhaustive_marker();
    return finish();
}
Result DebugSet::finish() {
    if (!is_err(inner.result)) inner.result = inner.fmt->write_str("}");
    return inner.result;
}
Result DebugSet::finish_non_exhaustive() {
    inner.non_exhaustive_marker();
    return finish();
}

// Entries go key, then value. A second key in a row panics, but only while no write has failed, as
// the error check comes first.
DebugMap& DebugMap::key(DebugValue k) {
    if (is_err(result)) return *this;
    if (has_key) panicking::panic("attempted to begin a new map entry without completing the previous one", ZEL_HERE());
    if (fmt->alternate()) {
        if (!has_fields && is_err(result = fmt->write_str("\n"))) return *this;
        // The flag is a member because value runs in a later call, with a new adapter, and must
        // know where the key stopped.
        on_newline = true;
        result = padded(fmt, &on_newline, [&](Formatter* f) {
            if (is_err(k.fmt(f))) return ERR;
            return f->write_str(": ");
        });
    } else {
        if (has_fields && is_err(result = fmt->write_str(", "))) return *this;
        result = k.fmt(fmt);
        if (!is_err(result)) result = fmt->write_str(": ");
    }
    has_key = true;
    return *this;
}

DebugMap& DebugMap::value(DebugValue v) {
    if (is_err(result)) return *this;
    if (!has_key) panicking::panic("attempted to format a map value before its key", ZEL_HERE());
    if (fmt->alternate()) {
        // The flag is clear after ": ", so the value continues the key's line.
        result = padded(fmt, &on_newline, [&](Formatter* f) {
            if (is_err(v.fmt(f))) return ERR;
            return f->write_str(",\n");
        });
    } else {
        result = v.fmt(fmt);
    }
    // Only a completed pair counts as an entry; the next key then writes a comma, or in the
    // alternate form skips the opening line feed.
    has_key = false;
    has_fields = true;
    return *this;
}

Result DebugMap::finish() {
    if (is_err(result)) return result;
    if (has_key) panicking::panic("attempted to finish a map with a partial entry", ZEL_HERE());
    return result = fmt->write_str("}");
}

Result DebugMap::finish_non_exhaustive() {
    if (is_err(result)) return result;
    if (has_key) panicking::panic("attempted to finish a map with a partial entry", ZEL_HERE());
    // The marker works on a copy of the map's state, so its result has to be copied back before
    // the brace is written.
    DebugInner marker{fmt, result, has_fields};
    marker.non_exhaustive_marker();
    result = marker.result;
    if (!is_err(result)) result = fmt->write_str("}");
    return result;
}

}  // namespace builders

using namespace builders;

// The builders keep this pointer, so they must not outlive the formatter. Lists, sets and maps
// write their opening bracket here, while structs and tuples write only the name.
DebugStruct Formatter::debug_struct(Str name) { return DebugStruct{this, write_str(name), false}; }
DebugTuple Formatter::debug_tuple(Str name) { return DebugTuple{0, this, write_str(name), name.is_empty()}; }
DebugList Formatter::debug_list() { return DebugList{DebugInner{this, write_str("["), false}}; }
DebugSet Formatter::debug_set() { return DebugSet{DebugInner{this, write_str("{"), false}}; }
DebugMap Formatter::debug_map() { return DebugMap{this, write_str("{"), false, false, true}; }

// Names and values pair by index, so unequal lengths panic before anything is written.
Result Formatter::debug_struct_fields_finish(Str name, Slice<const Str> names, Slice<const DebugValue> values) {
    if (names.len != values.len)
        panicking::assert_failed(panicking::AssertKind::Eq, names.len, values.len, nullptr, ZEL_HERE());
    DebugStruct b = debug_struct(name);
    for (usize i = 0; i < names.len; ++i) b.field(names[i], values[i]);
    return b.finish();
}

Result Formatter::debug_tuple_fields_finish(Str name, Slice<const DebugValue> values) {
    DebugTuple b = debug_tuple(name);
    for (const DebugValue& v : values) b.field(v);
    return b.finish();
}

// field returns a reference to the temporary builder, which lives to the end of the full
// expression, so the chain must stay in one statement.
Result Formatter::debug_struct_field1_finish(Str name, Str n1, DebugValue v1) {
    return debug_struct(name).field(n1, v1).finish();
}
Result Formatter::debug_struct_field2_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2) {
    return debug_struct(name).field(n1, v1).field(n2, v2).finish();
}
Result Formatter::debug_struct_field3_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                             DebugValue v3) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).finish();
}
Result Formatter::debug_struct_field4_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                             DebugValue v3, Str n4, DebugValue v4) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).finish();
}
Result Formatter::debug_struct_field5_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                             DebugValue v3, Str n4, DebugValue v4, Str n5, DebugValue v5) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).field(n5, v5).finish();
}
// An empty name with the value 5 gives (5,) outside the alternate form, while the name Some gives
// Some(5).
Result Formatter::debug_tuple_field1_finish(Str name, DebugValue v1) { return debug_tuple(name).field(v1).finish(); }
// From two fields on, finish adds no extra comma, even when the name is empty: (1, 2).
Result Formatter::debug_tuple_field2_finish(Str name, DebugValue v1, DebugValue v2) {
    return debug_tuple(name).field(v1).field(v2).finish();
}
Result Formatter::debug_tuple_field3_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3) {
    return debug_tuple(name).field(v1).field(v2).field(v3).finish();
}
Result Formatter::debug_tuple_field4_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3, DebugValue v4) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).finish();
}
Result Formatter::debug_tuple_field5_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3, DebugValue v4,
                                            DebugValue v5) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).field(v5).finish();
}

}  // namespace zel::fmt
