// The debug builders, compact and pretty, and PadAdapter's indentation.
#include <gtest/gtest.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/panic/catch_unwind.hpp"

using zel::Str;
using namespace zel::fmt;

namespace {

// Copies by length, so the result does not depend on a terminating NUL.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// Values whose Debug is a fixed word, so these tests need nothing but the
// builders.
struct Word {
    // Must be NUL-terminated, because Debug<Word> measures it with strlen.
    const char* w;
};
struct List2 {
    Word a, b;
};
struct Point {
    Word x;
    List2 y;
};
struct Tup {
    // The sign picks the name and the magnitude is the field count: Tup{2} prints as T with two
    // fields, Tup{-1} as one field under an empty name.
    int n;  // number of fields
};
struct Empty {};
struct Map2 {};

}  // namespace

// The specializations sit outside the unnamed namespace because a specialization must be declared
// in a namespace that encloses its template. They also have to come before the first format call
// that uses them.
template <> struct zel::fmt::Debug<Word> {
    // Writes straight through without padding, so the layout in the expected strings comes from
    // the builders alone.
    static Result fmt(const Word& v, Formatter& f) { return f.write_str(Str(v.w, __builtin_strlen(v.w))); }
};
template <> struct zel::fmt::Debug<List2> {
    static Result fmt(const List2& v, Formatter& f) {
        return f.debug_list().entry(debug_value(v.a)).entry(debug_value(v.b)).finish();
    }
};
template <> struct zel::fmt::Debug<Point> {
    static Result fmt(const Point& p, Formatter& f) {
        return f.debug_struct("Point").field("x", debug_value(p.x)).field("y", debug_value(p.y)).finish();
    }
};
template <> struct zel::fmt::Debug<Tup> {
    static Result fmt(const Tup& t, Formatter& f) {
        static const Word one{"1"};
        // The builder is kept in a variable because the number of fields is known only at run
        // time; field() updates it in place, so its return value can be dropped.
        auto b = f.debug_tuple(t.n < 0 ? Str("") : Str("T"));
        for (int i = 0; i < (t.n < 0 ? -t.n : t.n); ++i) b.field(debug_value(one));
        return b.finish();
    }
};
template <> struct zel::fmt::Debug<Empty> {
    static Result fmt(const Empty&, Formatter& f) { return f.debug_struct("Empty").finish(); }
};
template <> struct zel::fmt::Debug<Map2> {
    static Result fmt(const Map2&, Formatter& f) {
        static const Word k1{"a"}, v1{"1"}, k2{"b"};
        // The second value is itself a list, so the pretty form has to indent a nested builder
        // that starts in the middle of a line, after the key.
        static const List2 v2{{"x"}, {"y"}};
        return f.debug_map().entry(debug_value(k1), debug_value(v1)).entry(debug_value(k2), debug_value(v2)).finish();
    }
};

namespace {

TEST(Builders, CompactAndPrettyRecord) {
    // The list inside the struct shows that indentation adds up: x sits at four spaces, the list
    // items at eight, and the closing bracket returns to four.
    Point p{{"1"}, {{"1"}, {"2"}}};
    EXPECT_EQ(str(zel::format<"{:?}">(p)), "Point { x: 1, y: [1, 2] }");
    EXPECT_EQ(str(zel::format<"{:#?}">(p)), "Point {\n    x: 1,\n    y: [\n        1,\n        2,\n    ],\n}");
    // A struct without fields prints its bare name, with no braces in either form.
    EXPECT_EQ(str(zel::format<"{:?}|{:#?}">(Empty{}, Empty{})), "Empty|Empty");
}

TEST(Builders, Tuples) {
    EXPECT_EQ(str(zel::format<"{:?}">(Tup{0})), "T");
    EXPECT_EQ(str(zel::format<"{:?}">(Tup{2})), "T(1, 1)");
    // The trailing comma appears in compact form only for a single field without a name; Tup{2}
    // has none. The pretty form ends each field with a comma anyway, so nothing extra shows there.
    EXPECT_EQ(str(zel::format<"{:?}">(Tup{-1})), "(1,)");  // one field, empty name
    EXPECT_EQ(str(zel::format<"{:#?}">(Tup{-1})), "(\n    1,\n)");
    EXPECT_EQ(str(zel::format<"{:#?}">(Tup{2})), "T(\n    1,\n    1,\n)");
}

TEST(Builders, Maps) {
    EXPECT_EQ(str(zel::format<"{:?}">(Map2{})), "{a: 1, b: [x, y]}");
    EXPECT_EQ(str(zel::format<"{:#?}">(Map2{})), "{\n    a: 1,\n    b: [\n        x,\n        y,\n    ],\n}");
}

// Non-exhaustive markers and the shortcut forms, through a formatter built
// by hand so the alternate flag can be toggled.
struct Collect {
    // Gathers the pieces in the order they arrive; write_str always reports OK, so the sink never
    // causes a failure itself.
    std::string out;
    Result write_str(Str s) {
        out.append(s.chars, s.len);
        return OK;
    }
};

// Runs body against a fresh sink and returns what it wrote. The body is a plain function pointer,
// so only lambdas without captures can be passed. It runs inside EXPECT_EQ, which evaluates its
// argument once, before c.out is returned.
std::string with(bool pretty, Result (*body)(Formatter*)) {
    Collect c;
    Formatter f{as_dyn_write(c), FormattingOptions{flags::DEFAULT | (pretty ? flags::ALTERNATE : 0u), 0, 0}};
    EXPECT_EQ(body(&f), OK);
    return c.out;
}

// Lives at namespace scope so that the lambdas without captures below can name it.
const Word ONE{"1"};

TEST(Builders, NonExhaustiveMarkers) {
    // With no entries the marker stays on one line even in pretty form. After an entry, pretty
    // form gives it its own indented line with no comma behind it. The last two rows pin the plain
    // finish() of empty collections.
    struct Case {
        Result (*body)(Formatter*);
        const char* compact;
        const char* pretty;
    } cases[] = {
        {[](Formatter* f) { return f->debug_struct("S").finish_non_exhaustive(); }, "S { .. }", "S { .. }"},
        {[](Formatter* f) { return f->debug_struct("S").field("a", debug_value(ONE)).finish_non_exhaustive(); },
         "S { a: 1, .. }", "S {\n    a: 1,\n    ..\n}"},
        {[](Formatter* f) { return f->debug_tuple("T").finish_non_exhaustive(); }, "T(..)", "T(..)"},
        {[](Formatter* f) { return f->debug_tuple("T").field(debug_value(ONE)).finish_non_exhaustive(); }, "T(1, ..)",
         "T(\n    1,\n    ..\n)"},
        {[](Formatter* f) { return f->debug_list().finish_non_exhaustive(); }, "[..]", "[..]"},
        {[](Formatter* f) { return f->debug_list().entry(debug_value(ONE)).finish_non_exhaustive(); }, "[1, ..]",
         "[\n    1,\n    ..\n]"},
        {[](Formatter* f) { return f->debug_set().entry(debug_value(ONE)).finish_non_exhaustive(); }, "{1, ..}",
         "{\n    1,\n    ..\n}"},
        {[](Formatter* f) { return f->debug_map().finish_non_exhaustive(); }, "{..}", "{..}"},
        {[](Formatter* f) { return f->debug_map().entry(debug_value(ONE), debug_value(ONE)).finish_non_exhaustive(); },
         "{1: 1, ..}", "{\n    1: 1,\n    ..\n}"},
        {[](Formatter* f) { return f->debug_set().finish(); }, "{}", "{}"},
        {[](Formatter* f) { return f->debug_list().finish(); }, "[]", "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with(false, c.body), c.compact);
        EXPECT_EQ(with(true, c.body), c.pretty);
    }
}

TEST(Builders, ShortcutsMatchTheBuilders) {
    // The longhand chain is the reference; both shortcuts must produce the same text in compact
    // and in pretty form.
    auto longhand = [](Formatter* f) {
        return f->debug_struct("R").field("a", debug_value(ONE)).field("b", debug_value(ONE)).finish();
    };
    auto shorthand = [](Formatter* f) {
        return f->debug_struct_field2_finish("R", "a", debug_value(ONE), "b", debug_value(ONE));
    };
    auto slices = [](Formatter* f) {
        const Str names[] = {"a", "b"};
        const DebugValue values[] = {debug_value(ONE), debug_value(ONE)};
        return f->debug_struct_fields_finish("R", zel::Slice<const Str>(names, 2),
                                             zel::Slice<const DebugValue>(values, 2));
    };
    for (bool pretty : {false, true}) {
        EXPECT_EQ(with(pretty, shorthand), with(pretty, longhand));
        EXPECT_EQ(with(pretty, slices), with(pretty, longhand));
    }
    // Three fields under an empty name take no trailing comma, unlike the single unnamed field in
    // the Tuples test.
    auto t3 = [](Formatter* f) {
        return f->debug_tuple_field3_finish("", debug_value(ONE), debug_value(ONE), debug_value(ONE));
    };
    EXPECT_EQ(with(false, t3), "(1, 1, 1)");
}

TEST(Builders, FieldsShortcutWithMismatchedSlicesPanicsWithBothLengths) {
    // Two names against one value: left in the message is the count of names, right the count of
    // values.
    auto r = zel::catch_unwind([] {
        Collect c;
        Formatter f{as_dyn_write(c), FormattingOptions{flags::DEFAULT, 0, 0}};
        const Str names[] = {"a", "b"};
        const DebugValue values[] = {debug_value(ONE)};
        (void)f.debug_struct_fields_finish("R", zel::Slice<const Str>(names, 2),
                                           zel::Slice<const DebugValue>(values, 1));
    });
    ASSERT_TRUE(r.is_err());
    zel::Str t = r.error().text();
    EXPECT_EQ(std::string(t.chars, t.len), "assertion `left == right` failed\n  left: 2\n right: 1");
}

// Closures as values: the options and the pretty form reach the closure.
TEST(Builders, ClosuresAsValues) {
    int calls = 0;
    // Captures calls by reference, so the counter must outlive the closure value.
    auto list = from_fn([&](Formatter* f) {
        ++calls;
        return f->debug_list().entry(debug_value(ONE)).finish();
    });
    // pad() applies the width and alignment of the placeholder, so "ab" in width 4 gains two
    // spaces, on the left for > and on the right for <.
    auto padded = from_fn([](Formatter* f) { return f->pad("ab"); });
    EXPECT_EQ(str(zel::format<"{:?}|{:#?}">(list, list)), "[1]|[\n    1,\n]");
    EXPECT_EQ(str(zel::format<"{:>4}|{:<4?}|">(padded, padded)), "  ab|ab  |");
    EXPECT_EQ(calls, 2);  // FromFn runs its closure every time
    // The first format call uses the closure up; the second one panics instead of running it
    // again.
    auto once = debug_once([](Formatter* f) { return f->debug_tuple_field1_finish("Once", debug_value(ONE)); });
    EXPECT_EQ(str(zel::format<"{:?}">(once)), "Once(1)");
    auto r = zel::catch_unwind([&] { (void)zel::format<"{:?}">(once); });
    ASSERT_TRUE(r.is_err());
    zel::Str t = r.error().text();
    EXPECT_EQ(std::string(t.chars, t.len), "formatting closure called more than once");
    auto shown = debug_once([](Formatter* f) { return f->write_str("x"); });
    // Both placeholders are in one call: the first shows x, and the second finds the closure
    // already used.
    auto r2 = zel::catch_unwind([&] { (void)zel::format<"{}{}">(shown, shown); });  // display counts too
    EXPECT_TRUE(r2.is_err());
}

TEST(PadAdapter, IndentsEveryLineAndKeepsTheFlag) {
    Collect c;
    // True means the next text starts a line and needs indenting. The flag lives outside the
    // adapter, which updates it through the pointer.
    bool nl = true;
    builders::PadAdapter pad{as_dyn_write(c), &nl};
    EXPECT_EQ(pad.write_str(Str("")), OK);
    EXPECT_TRUE(nl);  // an empty text changes nothing
    EXPECT_EQ(pad.write_str(Str("a\nb")), OK);
    EXPECT_FALSE(nl);
    // The c continues the line begun by b and gets no indent, while the empty line after it still
    // gets its four spaces. The text ends in a newline, so the flag is true again and the d that
    // follows is indented.
    EXPECT_EQ(pad.write_str(Str("c\n\n")), OK);
    EXPECT_TRUE(nl);
    EXPECT_EQ(pad.write_char(U'd'), OK);
    EXPECT_EQ(pad.write_char(U'\n'), OK);
    EXPECT_EQ(c.out, "    a\n    bc\n    \n    d\n");
}

// EXPECT_DEATH runs each statement in a child process that must die with the given message on
// stderr. The three cases break the key, value, finish order: a second key, a value without a key,
// and a finish after a lone key.
TEST(BuildersDeathTest, MapMisuse) {
    EXPECT_DEATH(
        with(false, [](Formatter* f) { return f->debug_map().key(debug_value(ONE)).key(debug_value(ONE)).finish(); }),
        "attempted to begin a new map entry without completing the previous one");
    EXPECT_DEATH(with(false, [](Formatter* f) { return f->debug_map().value(debug_value(ONE)).finish(); }),
                 "attempted to format a map value before its key");
    EXPECT_DEATH(with(false, [](Formatter* f) { return f->debug_map().key(debug_value(ONE)).finish(); }),
                 "attempted to finish a map with a partial entry");
}

}  // namespace
