// What panic records show of themselves: the location's Display, Debug and
// order, and the Displays of what the handler and the hooks receive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/panic/location.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/panicking/panicking.hpp"

using zel::Str;
using zel::panic::Location;

namespace {

// Copies by length, so a zero byte inside the text would not cut the comparison short.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

Location loc(const char* file, zel::u32 line, zel::u32 col) {
    return Location{Str(file, std::strlen(file)), line, col};
}

TEST(Location, DisplayIgnoresWidthAndDebugIsARecord) {
    Location l = loc("a.x", 2, 5);
    EXPECT_EQ(str(zel::format<"{}">(l)), "a.x:2:5");
    // The shown text has 7 characters, so a width of 20 that was honoured would add 13 spaces. The
    // next case adds a fill character, the largest 32-bit line number and a column of 0.
    EXPECT_EQ(str(zel::format<"[{:>20}]">(l)), "[a.x:2:5]");
    EXPECT_EQ(str(zel::format<"[{:*^3}]">(loc("src/main.ov", 4294967295u, 0))), "[src/main.ov:4294967295:0]");
    EXPECT_EQ(str(zel::format<"{:?}">(l)), "Location { file: \"a.x\", line: 2, column: 5 }");
    EXPECT_EQ(str(zel::format<"{:#?}">(l)), "Location {\n    file: \"a.x\",\n    line: 2,\n    column: 5,\n}");
    // The file name is escaped as Debug text is.
    EXPECT_EQ(str(zel::format<"{:?}">(loc("a\\b\".x", 1, 1))),
              "Location { file: \"a\\\\b\\\".x\", line: 1, column: 1 }");
}

// The order against std::string's (bytes compared as unsigned, a prefix
// first), then line, then column, over every pair.
TEST(Location, OrderIsFileBytesThenLineThenColumn) {
    const std::vector<Location> ls = {
        loc("", 0, 0),      loc("a", 1, 1),     loc("a", 1, 2),     loc("a", 2, 0),
        loc("ab", 0, 0),    loc("b", 0, 0),     loc("B", 9, 9),     loc("a\xc3\xa9", 1, 1),
        loc("a\x7f", 1, 1), loc("a/b.x", 3, 4), loc("a/b.x", 3, 4), loc("a.b", 3, 4),
    };
    auto key = [](const Location& l) { return std::make_tuple(std::string(l.file.chars, l.file.len), l.line, l.col); };
    // Twelve entries give 144 ordered pairs, so each pair is tried both ways round and each entry
    // against itself.
    for (const Location& a : ls)
        for (const Location& b : ls) {
            SCOPED_TRACE(str(zel::format<"{} vs {}">(a, b)));
            EXPECT_EQ(a < b, key(a) < key(b));
            EXPECT_EQ(a == b, key(a) == key(b));
            EXPECT_EQ(a > b, key(a) > key(b));
        }
}

TEST(PanicRecords, PanicInfoShowsLocationAndMessage) {
    Location l = loc("a.x", 2, 5);
    int n = 3;
    zel::fmt::FormatArgs<"value {} is wrong", int> args(n);
    zel::fmt::Arguments a = args.get();
    // The record holds the addresses of a and l, so both must stay alive until it has been
    // formatted.
    zel::panicking::PanicInfo info{&a, &l, true, false};
    EXPECT_EQ(str(zel::format<"{}">(info)), "panicked at a.x:2:5:\nvalue 3 is wrong");
}

TEST(PanicRecords, HookInfoShowsTextPayloadsOnly) {
    Location l = loc("b.x", 7, 1);
    Str text = "static text";
    zel::string::String owned = zel::format<"owned {}">(1);
    int number = 4;
    // The Str and String payloads are shown after a colon and a line break. The int has no text to
    // show, so its line ends right after the column, without the colon.
    struct Case {
        zel::any::DynAny payload;
        const char* shown;
    } cases[] = {
        {{&text, &zel::any::AnyTableOf<Str>::table}, "panicked at b.x:7:1:\nstatic text"},
        {{&owned, &zel::any::AnyTableOf<zel::string::String>::table}, "panicked at b.x:7:1:\nowned 1"},
        {{&number, &zel::any::AnyTableOf<int>::table}, "panicked at b.x:7:1"},
    };
    for (const Case& c : cases) {
        zel::panicking::PanicHookInfo info{c.payload, &l, true, false};
        EXPECT_EQ(str(zel::format<"{}">(info)), c.shown);
    }
}

TEST(PanicRecords, MatchesPatternShowsItsRawText) {
    // The pattern contains quotes on purpose: ordinary Debug text would wrap it in quotes and
    // escape them, whereas a pattern must come out unchanged.
    zel::panicking::Pattern p{Str("Some(\"x\") | None")};
    EXPECT_EQ(str(zel::format<"{:?}">(p)), "Some(\"x\") | None");
}

}  // namespace
