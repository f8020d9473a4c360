// The formatting engine's core types: the compiled format request
// (Arguments), the text-sink interface (Write), the formatting state
// (Formatter) and its options. Layouts are fixed: the compiler writes
// templates and argument arrays, the library reads them.
#pragma once

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::num::imp::fmt {
struct Formatted;
}  // namespace zel::num::imp::fmt

namespace zel::fmt {

namespace builders {
struct DebugStruct;
struct DebugTuple;
struct DebugList;
struct DebugSet;
struct DebugMap;
}  // namespace builders

struct Error {};

struct Formatter;
struct Arguments;

// The text-sink interface: drop, size, align, then write_str, write_char,
// write_fmt. A character is a Unicode scalar value.
struct WriteVTable {
    VTable header;
    Result (*write_str)(void* self, Str s);
    Result (*write_char)(void* self, char32_t c);
    Result (*write_fmt)(void* self, Arguments args);
};
using DynWrite = Dyn<WriteVTable>;

// The trait's provided methods, for sinks that do not write their own.
namespace Write {
// UTF-8 encode into 4 bytes, then write_str.
ZEL_API Result write_char(void* self, const WriteVTable* vt, char32_t c) ZEL_LINK("_ZN3zel3fmt5Write10write_charE");
// The write driver with the sink itself.
ZEL_API Result write_fmt(void* self, const WriteVTable* vt, Arguments args) ZEL_LINK("_ZN3zel3fmt5Write9write_fmtE");
}  // namespace Write

// The Write table of a C++ sink type T with a member
//   Result write_str(Str)
// and optionally write_char(char32_t) / write_fmt(Arguments); the missing
// ones get the defaults.
template <typename T> struct WriteTableOf;

// One entry of the argument array: a value with its formatting function,
// or (value null) a count in the low 16 bits of the second word.
using FormatFn = Result (*)(const void* value, Formatter* f);
struct Argument {
    const void* value;
    usize fn_or_count;

    static Argument of(const void* v, FormatFn fn) { return Argument{v, reinterpret_cast<usize>(fn)}; }
    static constexpr Argument count(u16 n) { return Argument{nullptr, n}; }
    FormatFn fn() const { return reinterpret_cast<FormatFn>(fn_or_count); }
    u16 as_count() const { return static_cast<u16>(fn_or_count); }
};
static_assert(sizeof(Argument) == 16);

// The compiled request: a template pointer and either the argument array
// (even) or, for a plain string, (length << 1) | 1.
struct Arguments {
    const u8* tmpl;
    usize word2;

    static Arguments from_str(Str s) { return Arguments{s.bytes(), (s.len << 1) | 1}; }
    static Arguments from_template(const u8* t, const Argument* args) {
        return Arguments{t, reinterpret_cast<usize>(args)};
    }
    bool is_plain_str() const { return (word2 & 1) != 0; }
    // The text of a plain-string request, without formatting.
    Option<Str> as_str() const {
        if (!is_plain_str()) return None;
        return Str(tmpl, word2 >> 1);
    }
    const Argument* args() const { return reinterpret_cast<const Argument*>(word2); }
};
static_assert(sizeof(Arguments) == 16);

// Bits of the options word.
namespace flags {
inline constexpr u32 FILL_MASK = 0x1FFFFF;
inline constexpr u32 SIGN_PLUS = 1u << 21;
inline constexpr u32 SIGN_MINUS = 1u << 22;
inline constexpr u32 ALTERNATE = 1u << 23;
inline constexpr u32 SIGN_AWARE_ZERO_PAD = 1u << 24;
inline constexpr u32 DEBUG_LOWER_HEX = 1u << 25;
inline constexpr u32 DEBUG_UPPER_HEX = 1u << 26;
inline constexpr u32 WIDTH_SET = 1u << 27;
inline constexpr u32 PRECISION_SET = 1u << 28;
inline constexpr u32 ALIGN_SHIFT = 29;
inline constexpr u32 ALIGN_MASK = 3u << 29;
inline constexpr u32 DEFAULT = 0x60000020;
}  // namespace flags

enum class Alignment : u8 { Left = 0, Right = 1, Center = 2 };

struct FormattingOptions {
    u32 flags = flags::DEFAULT;
    u16 width = 0;
    u16 precision = 0;

    constexpr char32_t get_fill() const { return static_cast<char32_t>(flags & flags::FILL_MASK); }
    constexpr bool sign_plus() const { return flags & flags::SIGN_PLUS; }
    constexpr bool sign_minus() const { return flags & flags::SIGN_MINUS; }
    constexpr bool alternate() const { return flags & flags::ALTERNATE; }
    constexpr bool sign_aware_zero_pad() const { return flags & flags::SIGN_AWARE_ZERO_PAD; }
    constexpr bool debug_lower_hex() const { return flags & flags::DEBUG_LOWER_HEX; }
    constexpr bool debug_upper_hex() const { return flags & flags::DEBUG_UPPER_HEX; }
    constexpr Option<u16> get_width() const { return (flags & flags::WIDTH_SET) ? Option<u16>(width) : None; }
    constexpr Option<u16> get_precision() const {
        return (flags & flags::PRECISION_SET) ? Option<u16>(precision) : None;
    }
    constexpr Option<Alignment> get_align() const {
        u32 a = (flags & flags::ALIGN_MASK) >> flags::ALIGN_SHIFT;
        return a == 3 ? Option<Alignment>() : Option<Alignment>(static_cast<Alignment>(a));
    }
};
static_assert(sizeof(FormattingOptions) == 8);

// The state handed to a formatting function: the sink, then the options.
struct Formatter {
    DynWrite buf;
    FormattingOptions options;

    // Writes plainly to the sink; the options are not applied.
    Result write_str(Str s) { return buf.vtable->write_str(buf.data, s); }
    Result write_char(char32_t c) { return buf.vtable->write_char(buf.data, c); }
    // Nested formatting on the same sink; the outer options do not reach
    // the nested placeholders.
    Result write_fmt(Arguments args);

    // Text under width, precision, fill and alignment.
    ZEL_API Result pad(Str s) ZEL_LINK("_ZN3zel3fmt9Formatter3padE");
    // A number's sign, prefix (written only with the alternate flag) and
    // digits under width, fill, alignment, sign-plus and zero padding.
    ZEL_API Result pad_integral(bool is_nonnegative, Str prefix, Str digits)
        ZEL_LINK("_ZN3zel3fmt9Formatter12pad_integralE");

    // pad_integral with neither width (the field, whatever the width-set
    // bit says), sign-plus nor alternate flag: the sign and the digits
    // unpadded, without a prefix.
    bool integral_is_plain() const {
        return options.width == 0 && (options.flags & (flags::SIGN_PLUS | flags::ALTERNATE)) == 0;
    }

    char32_t fill() const { return options.get_fill(); }
    bool sign_plus() const { return options.sign_plus(); }
    bool sign_minus() const { return options.sign_minus(); }
    bool alternate() const { return options.alternate(); }
    bool sign_aware_zero_pad() const { return options.sign_aware_zero_pad(); }
    bool debug_lower_hex() const { return options.debug_lower_hex(); }
    bool debug_upper_hex() const { return options.debug_upper_hex(); }
    Option<u16> width() const { return options.get_width(); }
    Option<u16> precision() const { return options.get_precision(); }
    Option<Alignment> align() const { return options.get_align(); }

    // Debug builders (builders.hpp); starting one writes the name or the
    // opening bracket at once.
    ZEL_API builders::DebugStruct debug_struct(Str name) ZEL_LINK("_ZN3zel3fmt9Formatter12debug_structE");
    ZEL_API builders::DebugTuple debug_tuple(Str name) ZEL_LINK("_ZN3zel3fmt9Formatter11debug_tupleE");
    ZEL_API builders::DebugList debug_list() ZEL_LINK("_ZN3zel3fmt9Formatter10debug_listE");
    ZEL_API builders::DebugSet debug_set() ZEL_LINK("_ZN3zel3fmt9Formatter9debug_setE");
    ZEL_API builders::DebugMap debug_map() ZEL_LINK("_ZN3zel3fmt9Formatter9debug_mapE");

    // The shortcuts: a whole record or tuple in one call, identical output.
    ZEL_API Result debug_struct_fields_finish(Str name, Slice<const Str> names, Slice<const DebugValue> values)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_fields_finishE");
    ZEL_API Result debug_tuple_fields_finish(Str name, Slice<const DebugValue> values)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_fields_finishE");
    ZEL_API Result debug_struct_field1_finish(Str name, Str n1, DebugValue v1)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field1_finishE");
    ZEL_API Result debug_struct_field2_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field2_finishE");
    ZEL_API Result debug_struct_field3_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                              DebugValue v3)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field3_finishE");
    ZEL_API Result debug_struct_field4_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                              DebugValue v3, Str n4, DebugValue v4)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field4_finishE");
    ZEL_API Result debug_struct_field5_finish(Str name, Str n1, DebugValue v1, Str n2, DebugValue v2, Str n3,
                                              DebugValue v3, Str n4, DebugValue v4, Str n5, DebugValue v5)
        ZEL_LINK("_ZN3zel3fmt9Formatter26debug_struct_field5_finishE");
    ZEL_API Result debug_tuple_field1_finish(Str name, DebugValue v1)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field1_finishE");
    ZEL_API Result debug_tuple_field2_finish(Str name, DebugValue v1, DebugValue v2)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field2_finishE");
    ZEL_API Result debug_tuple_field3_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field3_finishE");
    ZEL_API Result debug_tuple_field4_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3, DebugValue v4)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field4_finishE");
    ZEL_API Result debug_tuple_field5_finish(Str name, DebugValue v1, DebugValue v2, DebugValue v3, DebugValue v4,
                                             DebugValue v5)
        ZEL_LINK("_ZN3zel3fmt9Formatter25debug_tuple_field5_finishE");

    // Formatted parts of a number (parts.hpp): the sign and the parts
    // without padding.
    ZEL_API Result write_formatted_parts(const ::zel::num::imp::fmt::Formatted* parts)
        ZEL_LINK("_ZN3zel3fmt9Formatter21write_formatted_partsE");
    // Pads like a number: right by default, zeros after the sign.
    ZEL_API Result pad_formatted_parts(const ::zel::num::imp::fmt::Formatted* parts)
        ZEL_LINK("_ZN3zel3fmt9Formatter19pad_formatted_partsE");
};
static_assert(sizeof(Formatter) == 24);

// The write driver: walks the template and formats each placeholder.
ZEL_API Result write(DynWrite sink, Arguments args) ZEL_LINK("_ZN3zel3fmt5writeE");

inline Result Formatter::write_fmt(Arguments args) { return write(buf, args); }

template <typename T> struct WriteTableOf {
    static Result write_str(void* self, Str s) { return static_cast<T*>(self)->write_str(s); }
    static Result write_char(void* self, char32_t c) {
        if constexpr (requires(T& t) { t.write_char(c); }) return static_cast<T*>(self)->write_char(c);
        else return fmt::Write::write_char(self, &table, c);
    }
    static Result write_fmt(void* self, Arguments a) {
        if constexpr (requires(T& t) { t.write_fmt(a); }) return static_cast<T*>(self)->write_fmt(a);
        else return fmt::Write::write_fmt(self, &table, a);
    }
    static constexpr WriteVTable table{vtable_header_of<T>(), &write_str, &write_char, &write_fmt};
};

// A C++ sink object as a borrowed Write trait object.
template <typename T> DynWrite as_dyn_write(T& sink) {
    return DynWrite{static_cast<void*>(&sink), &WriteTableOf<T>::table};
}

}  // namespace zel::fmt
