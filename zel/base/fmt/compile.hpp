// The C++ front end of the formatting engine: at compile time, a format
// string literal and the argument types become exactly the template byte
// code and argument array that the write driver reads, as the Ovel compiler
// emits them for Ovel programs. A malformed string, a type without the
// requested trait or an unused argument is a compile error.
//
// Syntax: {} {:?} {0} {:>8} {:*^9} {:+} {:#x} {:08.3} {:x?} {:X?} {:e} {:E}
// {:b} {:o} {:X} {:p} {:1$} {:.*} {:.2$}, and {{ }} for braces.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/builtins.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

// ------------------------------------------------------------------ traits
// (declared in traits.hpp)

enum class Trait : u8 { Display, Debug, LowerHex, UpperHex, Binary, Octal, LowerExp, UpperExp, Pointer };

namespace compile {

// HasFn, HasFmt, Implements and call: in debug_value.hpp.

template <template <typename> class X, typename T> Result thunk(const void* v, Formatter* f) {
    // The cast undoes the type erasure of the argument array, so v must be the address of a T.
    // fill_entries keeps that true by taking the address and the function from the same argument.
    return X<T>::fmt(*static_cast<const T*>(v), *f);
}

// A trait that supplies its own fn is entered directly; the others go through a thunk made for
// this pair of trait and type.
template <template <typename> class X, typename T> FormatFn fn_of() {
    if constexpr (HasFn<X, T>) return reinterpret_cast<FormatFn>(X<T>::fn);
    else return &thunk<X, T>;
}

template <typename T> consteval bool has_trait(Trait t) {
    switch (t) {
        case Trait::Display: return Implements<Display, T>;
        case Trait::Debug: return Implements<Debug, T>;
        case Trait::LowerHex: return Implements<LowerHex, T>;
        case Trait::UpperHex: return Implements<UpperHex, T>;
        case Trait::Binary: return Implements<Binary, T>;
        case Trait::Octal: return Implements<Octal, T>;
        case Trait::LowerExp: return Implements<LowerExp, T>;
        case Trait::UpperExp: return Implements<UpperExp, T>;
        case Trait::Pointer: return Implements<Pointer, T>;
    }
    return false;
}

// Turns the trait chosen by the format string into a function pointer for T. Each case is guarded
// by if constexpr, so a trait that T lacks is never instantiated. The nullptr at the end is not
// reached from fill_entries, because compile_str has already refused such a pair through
// has_trait. A new Trait needs a case both here and in has_trait.
template <typename T> FormatFn fn_for(Trait t) {
    switch (t) {
        case Trait::Display:
            if constexpr (Implements<Display, T>) return fn_of<Display, T>();
            break;
        case Trait::Debug:
            if constexpr (Implements<Debug, T>) return fn_of<Debug, T>();
            break;
        case Trait::LowerHex:
            if constexpr (Implements<LowerHex, T>) return fn_of<LowerHex, T>();
            break;
        case Trait::UpperHex:
            if constexpr (Implements<UpperHex, T>) return fn_of<UpperHex, T>();
            break;
        case Trait::Binary:
            if constexpr (Implements<Binary, T>) return fn_of<Binary, T>();
            break;
        case Trait::Octal:
            if constexpr (Implements<Octal, T>) return fn_of<Octal, T>();
            break;
        case Trait::LowerExp:
            if constexpr (Implements<LowerExp, T>) return fn_of<LowerExp, T>();
            break;
        case Trait::UpperExp:
            if constexpr (Implements<UpperExp, T>) return fn_of<UpperExp, T>();
            break;
        case Trait::Pointer:
            if constexpr (Implements<Pointer, T>) return fn_of<Pointer, T>();
            break;
    }
    return nullptr;
}

// ------------------------------------------------------------ the string
template <usize N> struct FixedString {
    char s[N]{};
    // Not explicit, so that a string literal can stand directly as a template argument. The
    // characters are copied because a template argument cannot point at a literal.
    consteval FixedString(const char (&a)[N]) {
        for (usize i = 0; i < N; ++i) s[i] = a[i];
    }
    // Leaves out the terminating zero: "{}" has N = 3 and size 2.
    static constexpr usize size = N - 1;
};

// Diagnostics: calling a function that is not constexpr from the compiler
// stops compilation, and the function's name says what is wrong.
void format_string_has_unmatched_close_brace();
void format_string_has_unterminated_placeholder();
void format_string_has_invalid_placeholder();
void format_string_has_unknown_format_trait();
void format_string_refers_to_missing_argument();
void format_string_leaves_an_argument_unused();
void format_argument_lacks_the_requested_trait();
void format_count_argument_is_not_an_integer();
void format_width_or_precision_above_65535();
void format_string_is_not_utf8();

// What the compiler knows of each argument type.
struct ArgInfo {
    // Indexed by the value of Trait, so the length here and the loop in arg_info must grow with
    // that enum.
    bool traits[9];
    bool integral;
};

template <typename T> consteval ArgInfo arg_info() {
    ArgInfo a{};
    for (u8 t = 0; t < 9; ++t) a.traits[t] = has_trait<T>(static_cast<Trait>(t));
    // Decides whether the argument may supply a width or precision; bool is an integral type in
    // C++ and is ruled out by hand.
    a.integral = std::is_integral_v<T> && !std::is_same_v<T, bool>;
    return a;
}

// One entry of the argument array the front end lays out.
struct Entry {
    // Index of the caller's argument, not of the entry. One argument can own several entries, for
    // example one as Display, one as Debug and one as a count.
    u16 arg;
    Trait trait;
    bool is_count;
};

// The compiled request; Cap bounds the transient buffers.
template <usize Cap, usize MaxArgs> struct Compiled {
    u8 bytes[Cap]{};
    usize len = 0;
    // The extra slot keeps the array from having length zero when there are no arguments.
    Entry entries[MaxArgs * 3 + 1]{};
    usize entry_count = 0;
    bool plain = false;  // no placeholder: the text alone, without a template
};

// Reads one character at i and moves i past it. The lead byte gives the width and the first bits,
// and each continuation byte adds six more: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
// 0xE9. Lead bytes C0, C1 and F5 upwards are refused, as is a character cut off by the end of the
// string.
consteval u32 decode_utf8_at(const char* s, usize n, usize& i) {
    u8 b = static_cast<u8>(s[i]);
    u32 c;
    usize w;
    if (b < 0x80) {
        c = b;
        w = 1;
    } else if (b >= 0xC2 && b < 0xE0) {
        c = b & 0x1F;
        w = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
        c = b & 0x0F;
        w = 3;
    } else if (b >= 0xF0 && b < 0xF5) {
        c = b & 0x07;
        w = 4;
    } else {
        format_string_is_not_utf8();
        return 0;
    }
    if (i + w > n) format_string_is_not_utf8();
    for (usize k = 1; k < w; ++k) {
        u8 cb = static_cast<u8>(s[i + k]);
        if ((cb & 0xC0) != 0x80) format_string_is_not_utf8();
        c = (c << 6) | (cb & 0x3F);
    }
    i += w;
    return c;
}

template <usize Cap, usize MaxArgs> struct Builder {
    Compiled<Cap, MaxArgs> out;
    usize next_entry = 0;  // the driver's implicit counter
    usize lit_start = 0;   // start of the pending literal in `lit`
    char lit[Cap]{};
    usize lit_len = 0;
    bool any_placeholder = false;

    constexpr void put(u8 b) { out.bytes[out.len++] = b; }
    // Low byte first: 0x1234 is stored as 34 12. put32 keeps the same order by writing its low
    // half first.
    constexpr void put16(u32 v) {
        put(static_cast<u8>(v));
        put(static_cast<u8>(v >> 8));
    }
    constexpr void put32(u32 v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }

    // Moves the pending text into the template. Up to 127 bytes take a one-byte length header;
    // longer text takes 0x80 and a 16-bit length, so 200 bytes start with 80 C8 00. Text above
    // 65535 bytes is split into pieces. The loop does not run for empty text, so no header of 0 is
    // written, which would read as the end mark.
    constexpr void flush_literal() {
        usize at = 0;
        while (at < lit_len) {
            usize n = lit_len - at;
            if (n <= 127) {
                put(static_cast<u8>(n));
            } else {
                if (n > 65535) n = 65535;
                put(0x80);
                put16(static_cast<u32>(n));
            }
            for (usize k = 0; k < n; ++k) put(static_cast<u8>(lit[at + k]));
            at += n;
        }
        lit_len = 0;
    }

    // Returns the entry for this use of an argument and adds one only if none exists, so "{0} {0}"
    // needs a single entry. Counts match whatever their trait, because a count entry holds a
    // number and no function.
    constexpr u16 entry_for(u16 arg, Trait t, bool count) {
        for (usize e = 0; e < out.entry_count; ++e)
            if (out.entries[e].arg == arg && out.entries[e].is_count == count && (count || out.entries[e].trait == t))
                return static_cast<u16>(e);
        out.entries[out.entry_count] = Entry{arg, t, count};
        return static_cast<u16>(out.entry_count++);
    }
};

consteval bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Serves argument indexes as well as widths and precisions. The limit is tested after each digit,
// so v is at most 65535 before the next multiplication and cannot overflow u32. Callers check for
// a first digit themselves, since no digits would simply give 0.
consteval u32 parse_number(const char* s, usize n, usize& i) {
    u32 v = 0;
    while (i < n && is_digit(s[i])) {
        v = v * 10 + static_cast<u32>(s[i] - '0');
        if (v > 65535) format_width_or_precision_above_65535();
        ++i;
    }
    return v;
}

// Translates the string in one pass. Literal text, with doubled braces reduced to one, gathers in
// b.lit until a placeholder or the end flushes it, so neighbouring pieces share one header. Errors
// call the functions declared above, which cannot run at compile time.
template <usize Cap, usize MaxArgs, usize NArgs>
consteval Compiled<Cap, MaxArgs> compile_str(const char* s, usize n, const ArgInfo (&info)[NArgs == 0 ? 1 : NArgs]) {
    Builder<Cap, MaxArgs> b;
    bool used[NArgs == 0 ? 1 : NArgs]{};
    // Counts the caller's arguments, whereas b.next_entry counts entries of the compiled array.
    // The two drift apart once entries are shared or counts take slots.
    usize next_arg = 0;  // implicit positional argument counter
    usize i = 0;
    auto check_arg = [&](usize a) {
        if (a >= NArgs) format_string_refers_to_missing_argument();
        used[a] = true;
    };
    while (i < n) {
        char c = s[i];
        if (c == '}') {
            if (i + 1 < n && s[i + 1] == '}') {
                b.lit[b.lit_len++] = '}';
                i += 2;
                continue;
            }
            format_string_has_unmatched_close_brace();
        }
        if (c != '{') {
            // The bytes are copied unchanged; decoding serves to check them and to find where the
            // character ends.
            usize start = i;
            decode_utf8_at(s, n, i);
            for (usize k = start; k < i; ++k) b.lit[b.lit_len++] = s[k];
            continue;
        }
        if (i + 1 < n && s[i + 1] == '{') {
            b.lit[b.lit_len++] = '{';
            i += 2;
            continue;
        }
        // A placeholder: {[index][:spec]}
        ++i;
        b.any_placeholder = true;
        bool explicit_arg = false;
        u32 arg = 0;
        if (i < n && is_digit(s[i])) {
            arg = parse_number(s, n, i);
            explicit_arg = true;
        }
        u32 fill = ' ';
        // 3 stands for no alignment given, the same value align_of returns for other characters.
        u32 align = 3;
        u32 fl = 0;
        bool has_width = false, width_is_arg = false, has_prec = false, prec_is_arg = false, prec_star = false;
        u32 width = 0, prec = 0;
        Trait trait = Trait::Display;
        if (i < n && s[i] == ':') {
            ++i;
            // [[fill]align]
            auto align_of = [](char a) -> u32 { return a == '<' ? 0 : a == '>' ? 1 : a == '^' ? 2 : 3; };
            if (i < n) {
                // A whole character is decoded first, because the fill may take several bytes. It
                // is a fill only if an alignment sign follows: in "*^9" the '*' is the fill and
                // '^' gives 2, while in ">8" the next character is '8', so '>' itself is the
                // alignment.
                usize j = i;
                u32 fc = decode_utf8_at(s, n, j);
                if (j < n && align_of(s[j]) != 3) {
                    fill = fc;
                    align = align_of(s[j]);
                    i = j + 1;
                } else if (align_of(s[i]) != 3) {
                    align = align_of(s[i]);
                    ++i;
                }
            }
            if (i < n && s[i] == '+') {
                fl |= flags::SIGN_PLUS;
                ++i;
            } else if (i < n && s[i] == '-') {
                fl |= flags::SIGN_MINUS;
                ++i;
            }
            if (i < n && s[i] == '#') {
                fl |= flags::ALTERNATE;
                ++i;
            }
            // A zero directly before '$' is not the flag but the index of the argument holding the
            // width, as in "{:0$}". In "08" the zero sets the flag and the width parsed next is 8.
            if (i < n && s[i] == '0' && !(i + 1 < n && s[i + 1] == '$')) {
                fl |= flags::SIGN_AWARE_ZERO_PAD;
                ++i;
            }
            if (i < n && is_digit(s[i])) {
                // Until the '$' is seen this may be either a width or an argument index;
                // width_is_arg records which.
                width = parse_number(s, n, i);
                has_width = true;
                if (i < n && s[i] == '$') {
                    width_is_arg = true;
                    ++i;
                }
            }
            if (i < n && s[i] == '.') {
                ++i;
                has_prec = true;
                if (i < n && s[i] == '*') {
                    prec_star = true;
                    ++i;
                } else if (i < n && is_digit(s[i])) {
                    prec = parse_number(s, n, i);
                    if (i < n && s[i] == '$') {
                        prec_is_arg = true;
                        ++i;
                    }
                } else {
                    format_string_has_invalid_placeholder();
                }
            }
            // The trait.
            if (i < n && s[i] != '}') {
                char t = s[i];
                if (t == '?') {
                    trait = Trait::Debug;
                    ++i;
                } else if ((t == 'x' || t == 'X') && i + 1 < n && s[i + 1] == '?') {
                    // Must be tested before the plain 'x' and 'X' below, which would otherwise
                    // take the letter and leave the '?' as an error.
                    trait = Trait::Debug;
                    fl |= t == 'x' ? flags::DEBUG_LOWER_HEX : flags::DEBUG_UPPER_HEX;
                    i += 2;
                } else if (t == 'x') {
                    trait = Trait::LowerHex;
                    ++i;
                } else if (t == 'X') {
                    trait = Trait::UpperHex;
                    ++i;
                } else if (t == 'b') {
                    trait = Trait::Binary;
                    ++i;
                } else if (t == 'o') {
                    trait = Trait::Octal;
                    ++i;
                } else if (t == 'e') {
                    trait = Trait::LowerExp;
                    ++i;
                } else if (t == 'E') {
                    trait = Trait::UpperExp;
                    ++i;
                } else if (t == 'p') {
                    trait = Trait::Pointer;
                    ++i;
                } else format_string_has_unknown_format_trait();
            }
        }
        // The end of the string is tested first, so that s[i] below is not read past it.
        if (i >= n) format_string_has_unterminated_placeholder();
        if (s[i] != '}') format_string_has_invalid_placeholder();
        ++i;

        // Which arguments: ".*" takes the precision from the next positional
        // argument, before the value's own.
        u32 prec_arg = 0;
        if (prec_star) prec_arg = static_cast<u32>(next_arg++);
        // An explicit index leaves the counter alone, so "{0} {}" formats argument 0 twice.
        if (!explicit_arg) arg = static_cast<u32>(next_arg++);
        check_arg(arg);
        if (!info[arg < NArgs ? arg : 0].traits[static_cast<u8>(trait)]) format_argument_lacks_the_requested_trait();

        // The text before the placeholder must stand ahead of it in the template, so it is flushed
        // before the head byte is written.
        b.flush_literal();
        // The value claims its entry before any count does. For "{:.*} {}" the first value gets
        // entry 0 and its precision entry 1; the second value then gets entry 2 while next_entry
        // is 1, so its index has to be written out.
        u16 value_entry = b.entry_for(static_cast<u16>(arg), trait, false);
        u32 width_field = width, prec_field = prec;
        if (width_is_arg) {
            check_arg(width);
            if (!info[width < NArgs ? width : 0].integral) format_count_argument_is_not_an_integer();
            // From here the field holds an entry index instead of an argument index, as the driver
            // sees only the entries.
            width_field = b.entry_for(static_cast<u16>(width), Trait::Display, true);
        }
        if (prec_star || prec_is_arg) {
            u32 pa = prec_star ? prec_arg : prec;
            check_arg(pa);
            if (!info[pa < NArgs ? pa : 0].integral) format_count_argument_is_not_an_integer();
            prec_field = b.entry_for(static_cast<u16>(pa), Trait::Display, true);
        }
        // The fill character sits unshifted in the low bits, with the flags and alignment above it
        // in the same word.
        u32 options = fill | fl | (align << flags::ALIGN_SHIFT) | (has_width ? flags::WIDTH_SET : 0) |
                      (has_prec ? flags::PRECISION_SET : 0);
        // The head byte tells which fields follow: 1 options, 2 width, 4 precision, 8 entry index;
        // 16 and 32 mark a width or precision as an entry index. A first "{:>8}" gives C3, four
        // option bytes and 08 00. The fields must keep this order, since nothing else in the
        // template identifies them.
        u8 head = 0xC0;
        if (options != flags::DEFAULT) head |= 1;
        if (has_width) head |= 2 | (width_is_arg ? 16 : 0);
        if (has_prec) head |= 4 | (prec_star || prec_is_arg ? 32 : 0);
        if (value_entry != b.next_entry) head |= 8;
        b.put(head);
        if (head & 1) b.put32(options);
        if (head & 2) b.put16(width_field);
        if (head & 4) b.put16(prec_field);
        if (head & 8) b.put16(value_entry);
        // Counting goes on from the entry just used, even after a written index. In "{1}{0}{}" the
        // last placeholder shares entry 1 while next_entry is 2, so it becomes C8 01 00.
        b.next_entry = value_entry + 1u;
    }
    // Arguments read only as a width or precision were marked by check_arg too and count as used.
    for (usize a = 0; a < NArgs; ++a)
        if (!used[a]) format_string_leaves_an_argument_unused();
    if (!b.any_placeholder) {
        // No placeholder: the request is the plain text.
        b.out.plain = true;
        // Copied without length headers or end mark, because FormatArgs::get passes these bytes on
        // as a bare string.
        for (usize k = 0; k < b.lit_len; ++k) b.out.bytes[k] = static_cast<u8>(b.lit[k]);
        b.out.len = b.lit_len;
        return b.out;
    }
    b.flush_literal();
    // The zero byte ends the template; a literal header is at least 1 and a placeholder head at
    // least 0xC0.
    b.put(0);
    return b.out;
}

// Every placeholder of at least two characters yields at most 11 bytes and
// every literal byte at most 1 plus a header per 65 535 bytes (or per 127).
constexpr usize capacity_for(usize n) { return 6 * n + 16; }

// References and const are stripped from the types, so traits are looked up on the plain type, as
// fill_entries does.
template <FixedString S, typename... Args> consteval auto compile_transient() {
    constexpr usize NArgs = sizeof...(Args);
    const ArgInfo info[NArgs == 0 ? 1 : NArgs] = {arg_info<std::remove_cvref_t<Args>>()...};
    return compile_str<capacity_for(S.size), NArgs, NArgs>(S.s, S.size, info);
}

// The result in exact-size static storage.
template <FixedString S, typename... Args> struct Request {
    // Evaluated only at compile time and sized for the worst case; the exact lengths taken from it
    // size the two arrays below.
    static constexpr auto transient = compile_transient<S, Args...>();
    static constexpr usize len = transient.len;
    static constexpr usize entry_count = transient.entry_count;
    static constexpr bool plain = transient.plain;

    struct Bytes {
        u8 b[len == 0 ? 1 : len];
    };
    static constexpr Bytes bytes = [] {
        Bytes out{};
        for (usize i = 0; i < len; ++i) out.b[i] = transient.bytes[i];
        return out;
    }();
    struct Entries {
        Entry e[entry_count == 0 ? 1 : entry_count];
    };
    static constexpr Entries entries = [] {
        Entries out{};
        for (usize i = 0; i < entry_count; ++i) out.e[i] = transient.entries[i];
        return out;
    }();
};

// Drops one type per step until the index is 0: index 2 of A, B, C becomes index 1 of B, C and
// then index 0 of C. An index past the end does not compile.
template <usize I, typename T, typename... Rest> struct TypeAt {
    using type = typename TypeAt<I - 1, Rest...>::type;
};
template <typename T, typename... Rest> struct TypeAt<0, T, Rest...> {
    using type = T;
};

template <typename T> u16 clamp_count(const T& v) {
    if constexpr (std::is_signed_v<T>) {
        // A negative count becomes 0 instead of wrapping round to a large u16.
        if (v < 0) return 0;
    }
    return v > T(65535) ? u16(65535) : static_cast<u16>(v);
}

template <typename R, typename... Args, usize... E>
void fill_entries(Argument* out, const void* const* addrs, std::index_sequence<E...>) {
    // K arrives as a type, so the entry is a constant inside the lambda and selects both the
    // argument's type and the branch. Slot K must describe entry K, as the template refers to
    // entries by that number.
    auto one = [&]<usize K>(std::integral_constant<usize, K>) {
        constexpr Entry e = R::entries.e[K];
        using T = std::remove_cvref_t<typename TypeAt<e.arg, Args...>::type>;
        if constexpr (e.is_count) {
            // The number is read now, while a value entry keeps only an address. A width variable
            // changed after construction therefore has no effect, but a changed value is seen.
            // compile_str has already refused counts that are not integers.
            if constexpr (std::is_integral_v<T>)
                out[K] = Argument::count(clamp_count(*static_cast<const T*>(addrs[e.arg])));
        } else {
            out[K] = Argument::of(addrs[e.arg], fn_for<T>(e.trait));
        }
    };
    (one(std::integral_constant<usize, E>{}), ...);
}

}  // namespace compile

// The argument array of one request, built on the caller's stack; the
// Arguments it gives out borrow it and the arguments.
template <compile::FixedString S, typename... A> class FormatArgs {
    using R = compile::Request<S, A...>;

public:
    explicit FormatArgs(const A&... args)
        requires(sizeof...(A) > 0)
    {
        // One address per argument in the caller's order, which is what Entry::arg indexes. The
        // array itself is needed only during construction; the addresses in it are copied into the
        // entries.
        const void* addrs[] = {static_cast<const void*>(&args)...};
        compile::fill_entries<R, A...>(entries_, addrs, std::make_index_sequence<R::entry_count>{});
    }
    FormatArgs()
        requires(sizeof...(A) == 0)
    = default;
    // The request borrows its arguments: temporaries would be gone before
    // it is used. A template, so that with no arguments it does not
    // become a second FormatArgs().
    template <typename... B>
        requires(sizeof...(B) == sizeof...(A) && sizeof...(A) > 0)
    explicit FormatArgs(const B&&... args) = delete;
    // get() gives out a pointer into entries_, so this object must stay in place and alive for as
    // long as its Arguments is in use.
    FormatArgs(const FormatArgs&) = delete;
    FormatArgs& operator=(const FormatArgs&) = delete;

    Arguments get() const {
        // A plain request has no entries and no template, so its text goes out directly.
        if constexpr (R::plain) return Arguments::from_str(Str(R::bytes.b, R::len));
        else return Arguments::from_template(R::bytes.b, entries_);
    }
    // The template bytes, for tests and tools.
    static constexpr Slice<const u8> template_bytes() { return Slice<const u8>(R::bytes.b, R::len); }

private:
    // Length 1 when there are no entries, because a C++ array cannot be empty.
    Argument entries_[R::entry_count == 0 ? 1 : R::entry_count]{};
};

// Writes a request to a sink: zel::fmt::write_to<"x = {}">(sink, x).
template <compile::FixedString S, typename... A> Result write_to(DynWrite sink, const A&... args) {
    // Inside this function args are named and so bind as lvalues, which avoids the deleted
    // constructor even if the caller passed temporaries. Those and the FormatArgs object live
    // until write returns.
    return write(sink, FormatArgs<S, A...>(args...).get());
}

}  // namespace zel::fmt
