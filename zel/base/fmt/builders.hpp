// Debug builders: the uniform punctuation of records, tuples, lists, sets
// and maps, compact or (with the alternate flag) pretty, where PadAdapter
// indents every line of a nested value by four spaces.
#pragma once

#include <utility>

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panicking.hpp"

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
    template <typename It> DebugList& entries(It begin, It end) {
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

// A value whose Debug and Display call a stored closure with the formatter
// (Result(Formatter*)). Generic, like the closures it holds.
template <typename F> struct FromFn {
    F f;
};

// Like FromFn, but the closure may run once: it is consumed by the first
// formatting, and a second one panics.
template <typename F> class DebugOnce {
public:
    explicit DebugOnce(F f) : f_(std::move(f)) {}
    Result run(Formatter* fmt) const {
        if (used_) panicking::panic("formatting closure called more than once", ZEL_HERE());
        used_ = true;
        return std::move(f_)(fmt);
    }

private:
    mutable F f_;
    mutable bool used_ = false;
};

}  // namespace builders

template <typename F> builders::FromFn<F> from_fn(F f) { return builders::FromFn<F>{std::move(f)}; }
template <typename F> builders::DebugOnce<F> debug_once(F f) { return builders::DebugOnce<F>(std::move(f)); }

template <typename F> struct Debug<builders::FromFn<F>> {
    static Result fmt(const builders::FromFn<F>& v, Formatter& f) { return v.f(&f); }
};
template <typename F> struct Display<builders::FromFn<F>> {
    static Result fmt(const builders::FromFn<F>& v, Formatter& f) { return v.f(&f); }
};
template <typename F> struct Debug<builders::DebugOnce<F>> {
    static Result fmt(const builders::DebugOnce<F>& v, Formatter& f) { return v.run(&f); }
};
template <typename F> struct Display<builders::DebugOnce<F>> {
    static Result fmt(const builders::DebugOnce<F>& v, Formatter& f) { return v.run(&f); }
};

// Starting a builder and the shortcuts are members of Formatter (fmt.hpp).

// The PadAdapter as a Write trait object.
inline DynWrite as_dyn_write(builders::PadAdapter& p) { return as_dyn_write<builders::PadAdapter>(p); }

}  // namespace zel::fmt
