// Debug builders: the uniform punctuation of records, tuples, lists, sets
// and maps, compact or (with the alternate flag) pretty, where PadAdapter
// indents every line of a nested value by four spaces.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt {

namespace builders {

// A sink between a builder and the real sink that writes four spaces at the
// start of every line. The on-newline flag belongs to the caller, so a map
// keeps it across the key and value of one entry.
struct PadAdapter {
    DynWrite inner;
    bool* on_newline;

    ZEL_API Result write_str(Str s) ZEL_LINK("_ZN3zel3fmt8builders10PadAdapter9write_strE");
    ZEL_API Result write_char(char32_t c) ZEL_LINK("_ZN3zel3fmt8builders10PadAdapter10write_charE");
};

struct DebugStruct {
    Formatter* fmt;
    Result result;
    bool has_fields;

    ZEL_API DebugStruct& field(Str name, DebugValue value) ZEL_LINK("_ZN3zel3fmt8builders11DebugStruct5fieldE");
    ZEL_API Result finish() ZEL_LINK("_ZN3zel3fmt8builders11DebugStruct6finishE");
    ZEL_API Result finish_non_exhaustive() ZEL_LINK("_ZN3zel3fmt8builders11DebugStruct21finish_non_exhaustiveE");
};

struct DebugTuple {
    usize fields;
    Formatter* fmt;
    Result result;
    bool empty_name;

    ZEL_API DebugTuple& field(DebugValue value) ZEL_LINK("_ZN3zel3fmt8builders10DebugTuple5fieldE");
    ZEL_API Result finish() ZEL_LINK("_ZN3zel3fmt8builders10DebugTuple6finishE");
    ZEL_API Result finish_non_exhaustive() ZEL_LINK("_ZN3zel3fmt8builders10DebugTuple21finish_non_exhaustiveE");
};

// The shared core of lists and sets.
struct DebugInner {
    Formatter* fmt;
    Result result;
    bool has_fields;

    ZEL_API void entry(DebugValue value) ZEL_LINK("_ZN3zel3fmt8builders10DebugInner5entryE");
    // ", .." or the pretty marker, without the closing bracket.
    void non_exhaustive_marker();
};

struct DebugList {
    DebugInner inner;

    DebugList& entry(DebugValue v) {
        inner.entry(v);
        return *this;
    }
    template <typename It>
    DebugList& entries(It begin, It end) {
        for (; begin != end; ++begin) inner.entry(*begin);
        return *this;
    }
    ZEL_API Result finish() ZEL_LINK("_ZN3zel3fmt8builders9DebugList6finishE");
    ZEL_API Result finish_non_exhaustive() ZEL_LINK("_ZN3zel3fmt8builders9DebugList21finish_non_exhaustiveE");
};

struct DebugSet {
    DebugInner inner;

    DebugSet& entry(DebugValue v) {
        inner.entry(v);
        return *this;
    }
    ZEL_API Result finish() ZEL_LINK("_ZN3zel3fmt8builders8DebugSet6finishE");
    ZEL_API Result finish_non_exhaustive() ZEL_LINK("_ZN3zel3fmt8builders8DebugSet21finish_non_exhaustiveE");
};

struct DebugMap {
    Formatter* fmt;
    Result result;
    bool has_fields;
    bool has_key;
    bool on_newline;  // the flag of the map's own PadAdapter

    ZEL_API DebugMap& key(DebugValue key) ZEL_LINK("_ZN3zel3fmt8builders8DebugMap3keyE");
    ZEL_API DebugMap& value(DebugValue value) ZEL_LINK("_ZN3zel3fmt8builders8DebugMap5valueE");
    DebugMap& entry(DebugValue k, DebugValue v) { return key(k).value(v); }
    ZEL_API Result finish() ZEL_LINK("_ZN3zel3fmt8builders8DebugMap6finishE");
    ZEL_API Result finish_non_exhaustive() ZEL_LINK("_ZN3zel3fmt8builders8DebugMap21finish_non_exhaustiveE");
};

}  // namespace builders

// Starting a builder: the name or the opening bracket is written at once.
ZEL_API builders::DebugStruct debug_struct(Formatter* f, Str name) ZEL_LINK("_ZN3zel3fmt9Formatter12debug_structE");
ZEL_API builders::DebugTuple debug_tuple(Formatter* f, Str name) ZEL_LINK("_ZN3zel3fmt9Formatter11debug_tupleE");
ZEL_API builders::DebugList debug_list(Formatter* f) ZEL_LINK("_ZN3zel3fmt9Formatter10debug_listE");
ZEL_API builders::DebugSet debug_set(Formatter* f) ZEL_LINK("_ZN3zel3fmt9Formatter9debug_setE");
ZEL_API builders::DebugMap debug_map(Formatter* f) ZEL_LINK("_ZN3zel3fmt9Formatter9debug_mapE");

// The shortcuts: a whole record or tuple in one call, identical output.
ZEL_API Result debug_struct_fields_finish(Formatter* f, Str name, Slice<const Str> names,
                                          Slice<const DebugValue> values)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_fields_finishE");
ZEL_API Result debug_tuple_fields_finish(Formatter* f, Str name, Slice<const DebugValue> values)
    ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_fields_finishE");
ZEL_API Result debug_struct_field1_finish(Formatter* f, Str name, Str n1, DebugValue v1)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field1_finishE");
ZEL_API Result debug_struct_field2_finish(Formatter* f, Str name, Str n1, DebugValue v1, Str n2, DebugValue v2)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field2_finishE");
ZEL_API Result debug_struct_field3_finish(Formatter* f, Str name, Str n1, DebugValue v1, Str n2, DebugValue v2,
                                          Str n3, DebugValue v3)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field3_finishE");
ZEL_API Result debug_struct_field4_finish(Formatter* f, Str name, Str n1, DebugValue v1, Str n2, DebugValue v2,
                                          Str n3, DebugValue v3, Str n4, DebugValue v4)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field4_finishE");
ZEL_API Result debug_struct_field5_finish(Formatter* f, Str name, Str n1, DebugValue v1, Str n2, DebugValue v2,
                                          Str n3, DebugValue v3, Str n4, DebugValue v4, Str n5, DebugValue v5)
    ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field5_finishE");
ZEL_API Result debug_tuple_field1_finish(Formatter* f, Str name, DebugValue v1)
    ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field1_finishE");
ZEL_API Result debug_tuple_field2_finish(Formatter* f, Str name, DebugValue v1, DebugValue v2)
    ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field2_finishE");
ZEL_API Result debug_tuple_field3_finish(Formatter* f, Str name, DebugValue v1, DebugValue v2, DebugValue v3)
    ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field3_finishE");
ZEL_API Result debug_tuple_field4_finish(Formatter* f, Str name, DebugValue v1, DebugValue v2, DebugValue v3,
                                         DebugValue v4) ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field4_finishE");
ZEL_API Result debug_tuple_field5_finish(Formatter* f, Str name, DebugValue v1, DebugValue v2, DebugValue v3,
                                         DebugValue v4, DebugValue v5)
    ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field5_finishE");

// The PadAdapter as a Write trait object.
inline DynWrite as_dyn_write(builders::PadAdapter& p) { return as_dyn_write<builders::PadAdapter>(p); }

}  // namespace zel::fmt
