// The formatting traits of the base types: text, booleans, characters, the
// formatting error, nested Arguments, pointers, the integers, the floats and
// atomics.
// Each names the exported function that implements it (builtins.hpp,
// num.hpp) or forwards to one. The front end (compile.hpp) includes this,
// so every request sees them; other types register their traits in their
// own headers.
#pragma once

#include <atomic>
#include <type_traits>

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/builtins.hpp"
#include "zel/base/fmt/float.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/num.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

// The specialisations here take one of two shapes: fn, the address of a function taking pointers
// to the value and the Formatter, or fmt, a static function taking both by reference.
template <> struct Display<::zel::Str> {
    static constexpr auto fn = &::zel::fmt::display_str;
};
template <> struct Debug<::zel::Str> {
    static constexpr auto fn = &::zel::fmt::debug_str;
};
template <> struct Display<bool> {
    static constexpr auto fn = &::zel::fmt::display_bool;
};
template <> struct Debug<bool> {
    static constexpr auto fn = &::zel::fmt::debug_bool;
};
template <> struct Display<char32_t> {
    static constexpr auto fn = &::zel::fmt::display_char;
};
template <> struct Debug<char32_t> {
    static constexpr auto fn = &::zel::fmt::debug_char;
};
template <> struct Display<::zel::fmt::Error> {
    static constexpr auto fn = &::zel::fmt::display_error;
};
template <> struct Debug<::zel::fmt::Error> {
    static constexpr auto fn = &::zel::fmt::debug_error;
};
template <> struct Display<::zel::fmt::Arguments> {
    static constexpr auto fn = &::zel::fmt::display_arguments;
};
template <> struct Debug<::zel::fmt::Arguments> {
    static constexpr auto fn = &::zel::fmt::debug_arguments;
};

// C++ spellings of text and characters.
template <> struct Display<char> {
    // The cast through u8 matters where char is signed: byte 0xE9 becomes U+00E9, while a direct
    // conversion would sign-extend it to 0xFFFFFFE9, which is no character. One byte gives one
    // code point, so UTF-8 sequences are not joined here.
    static ::zel::fmt::Result fmt(const char& c, ::zel::fmt::Formatter& f) {
        char32_t ch = static_cast<::zel::u8>(c);
        return ::zel::fmt::display_char(&ch, &f);
    }
};
template <::zel::usize N> struct Display<char[N]> {
    // Trailing zeros are all dropped, not just one: a char[8] holding "ab" and six zeros gives n =
    // 2, and an all-zero array gives empty text. A zero with a non-zero byte after it stays in the
    // text.
    static ::zel::fmt::Result fmt(const char (&s)[N], ::zel::fmt::Formatter& f) {
        ::zel::usize n = N;
        while (n > 0 && s[n - 1] == 0) --n;  // a literal's terminating NUL is not text
        return f.pad(::zel::Str(s, n));
    }
};
template <> struct Display<const char*> {
    // The pointer must be non-null and the text NUL-terminated, since strlen finds the length. The
    // text stops at the first NUL, where the array form above keeps inner ones.
    static ::zel::fmt::Result fmt(const char* const& s, ::zel::fmt::Formatter& f) {
        return f.pad(::zel::Str(s, __builtin_strlen(s)));
    }
};
// Specialisations match the exact type, so char* needs its own entry beside const char*.
template <> struct Display<char*> {
    static ::zel::fmt::Result fmt(char* const& s, ::zel::fmt::Formatter& f) {
        return f.pad(::zel::Str(s, __builtin_strlen(s)));
    }
};
// Nothing is read through p, so a null pointer can be shown too.
template <typename T> struct Pointer<T*> {
    static ::zel::fmt::Result fmt(T* const& p, ::zel::fmt::Formatter& f) {
        return ::zel::fmt::pointer_fmt_inner(reinterpret_cast<::zel::usize>(p), &f);
    }
};
// A raw pointer's Debug is its address, as {:p} writes it.
template <typename T> struct Debug<T*> {
    // This covers character pointers as well: Debug of a const char* gives its address, while
    // Display gives its text.
    static ::zel::fmt::Result fmt(T* const& p, ::zel::fmt::Formatter& f) {
        return ::zel::fmt::pointer_fmt_inner(reinterpret_cast<::zel::usize>(p), &f);
    }
};

// The vocabulary types. The unit value pads "()"; an absent value writes
// "None" plainly (no padding), a present one is the tuple "Some".
template <> struct Debug<::zel::Unit> {
    static ::zel::fmt::Result fmt(const ::zel::Unit&, ::zel::fmt::Formatter& f) { return f.pad("()"); }
};
// The requires clause leaves Option<T> without this Debug form when T has none, so an Implements
// check on a nested type depends on the innermost type.
template <typename T>
    requires compile::Implements<Debug, T>
struct Debug<::zel::Option<T>> {
    // The value is taken only after is_some has been checked. An Option<u8> holding 5 gives
    // Some(5); in the alternate form the tuple builder puts the value on its own indented line.
    static ::zel::fmt::Result fmt(const ::zel::Option<T>& o, ::zel::fmt::Formatter& f) {
        if (!o.is_some()) return f.write_str("None");
        return f.debug_tuple_field1_finish("Some", debug_value(o.value_unchecked()));
    }
};
template <typename T, typename E>
    requires compile::Implements<Debug, T> && compile::Implements<Debug, E>
struct Debug<::zel::Result<T, E>> {
    // Only the side that is_ok selects is read: a value 5 gives Ok(5), an error 5 gives Err(5).
    // The choice is made at run time, so both types need a Debug form.
    static ::zel::fmt::Result fmt(const ::zel::Result<T, E>& r, ::zel::fmt::Formatter& f) {
        if (r.is_ok()) return f.debug_tuple_field1_finish("Ok", debug_value(r.value_unchecked()));
        return f.debug_tuple_field1_finish("Err", debug_value(r.error_unchecked()));
    }
};

// Slices and arrays are lists of their elements.
template <typename T>
    requires compile::Implements<Debug, std::remove_const_t<T>>
struct Debug<::zel::Slice<T>> {
    // Const is taken off the element type so that a Slice<const Str> finds Debug<Str>. An empty
    // slice gives [], since debug_list writes the opening bracket itself. A failed write does not
    // end the loop; finish returns the stored error.
    static ::zel::fmt::Result fmt(const ::zel::Slice<T>& s, ::zel::fmt::Formatter& f) {
        auto l = f.debug_list();
        for (const T& e : s) l.entry(debug_value<std::remove_const_t<T>>(e));
        return l.finish();
    }
};
template <typename T, ::zel::usize N>
    requires compile::Implements<Debug, T>
struct Debug<T[N]> {
    // For an array of arrays T is itself an array and this specialisation applies again, so {{1,
    // 2}, {3, 4}} gives [[1, 2], [3, 4]].
    static ::zel::fmt::Result fmt(const T (&a)[N], ::zel::fmt::Formatter& f) {
        auto l = f.debug_list();
        for (const T& e : a) l.entry(debug_value<T>(e));
        return l.finish();
    }
};

// The integers: each trait names its exported function.
#define ZEL_FMT_INT_TRAITS(T, N)                                    \
    template <> struct Display<T> {                                 \
        static constexpr auto fn = &::zel::fmt::num::display_##N;   \
    };                                                              \
    template <> struct Debug<T> {                                   \
        static constexpr auto fn = &::zel::fmt::num::debug_##N;     \
    };                                                              \
    template <> struct LowerHex<T> {                                \
        static constexpr auto fn = &::zel::fmt::num::lower_hex_##N; \
    };                                                              \
    template <> struct UpperHex<T> {                                \
        static constexpr auto fn = &::zel::fmt::num::upper_hex_##N; \
    };                                                              \
    template <> struct Binary<T> {                                  \
        static constexpr auto fn = &::zel::fmt::num::binary_##N;    \
    };                                                              \
    template <> struct Octal<T> {                                   \
        static constexpr auto fn = &::zel::fmt::num::octal_##N;     \
    };                                                              \
    template <> struct LowerExp<T> {                                \
        static constexpr auto fn = &::zel::fmt::num::lower_exp_##N; \
    };                                                              \
    template <> struct UpperExp<T> {                                \
        static constexpr auto fn = &::zel::fmt::num::upper_exp_##N; \
    };

// N is pasted onto the function names, so the first line binds display_u8, debug_u8, lower_hex_u8
// and so on. T and N are separate because unsigned long long and long long share the functions of
// u64 and i64 while being distinct types; were they the same types, the specialisations would be
// defined twice and not compile.
ZEL_FMT_INT_TRAITS(::zel::u8, u8)
ZEL_FMT_INT_TRAITS(::zel::i8, i8)
ZEL_FMT_INT_TRAITS(::zel::u16, u16)
ZEL_FMT_INT_TRAITS(::zel::i16, i16)
ZEL_FMT_INT_TRAITS(::zel::u32, u32)
ZEL_FMT_INT_TRAITS(::zel::i32, i32)
ZEL_FMT_INT_TRAITS(::zel::u64, u64)
ZEL_FMT_INT_TRAITS(::zel::i64, i64)
ZEL_FMT_INT_TRAITS(unsigned long long, u64)
ZEL_FMT_INT_TRAITS(long long, i64)
ZEL_FMT_INT_TRAITS(::zel::u128, u128)
ZEL_FMT_INT_TRAITS(::zel::i128, i128)
#undef ZEL_FMT_INT_TRAITS

// The binary floats likewise.
#define ZEL_FMT_FLOAT_TRAITS(T, N)                                     \
    template <> struct Display<T> {                                    \
        static constexpr auto fn = &::zel::fmt::float_::display_##N;   \
    };                                                                 \
    template <> struct Debug<T> {                                      \
        static constexpr auto fn = &::zel::fmt::float_::debug_##N;     \
    };                                                                 \
    template <> struct LowerExp<T> {                                   \
        static constexpr auto fn = &::zel::fmt::float_::lower_exp_##N; \
    };                                                                 \
    template <> struct UpperExp<T> {                                   \
        static constexpr auto fn = &::zel::fmt::float_::upper_exp_##N; \
    };

ZEL_FMT_FLOAT_TRAITS(::zel::f16, f16)
ZEL_FMT_FLOAT_TRAITS(float, f32)
ZEL_FMT_FLOAT_TRAITS(double, f64)
#undef ZEL_FMT_FLOAT_TRAITS

static_assert(std::is_same_v<::zel::u64, ::zel::usize> && std::is_same_v<::zel::i64, ::zel::isize>,
              "the pointer-sized integers are the 64-bit C++ types");

// Atomic integers and booleans format their current value, read once with a
// relaxed load.
template <::zel::fmt::num::Integer T> struct Display<std::atomic<T>> {
    // The load copies the value into a plain local whose address the integer function takes.
    // Relaxed order makes the read atomic but orders no other memory, so the value may have
    // changed by the time it is written. The call goes through fn, so the canonical integer types
    // must keep that shape.
    static ::zel::fmt::Result fmt(const std::atomic<T>& a, ::zel::fmt::Formatter& f) {
        ::zel::fmt::num::Canonical<T> v = a.load(std::memory_order_relaxed);
        return Display<::zel::fmt::num::Canonical<T>>::fn(&v, &f);
    }
};
template <::zel::fmt::num::Integer T> struct Debug<std::atomic<T>> {
    static ::zel::fmt::Result fmt(const std::atomic<T>& a, ::zel::fmt::Formatter& f) {
        ::zel::fmt::num::Canonical<T> v = a.load(std::memory_order_relaxed);
        return Debug<::zel::fmt::num::Canonical<T>>::fn(&v, &f);
    }
};
// A full specialisation is preferred to the template above whatever Integer accepts, so an atomic
// boolean goes to display_bool and not to an integer function.
template <> struct Display<std::atomic<bool>> {
    static ::zel::fmt::Result fmt(const std::atomic<bool>& a, ::zel::fmt::Formatter& f) {
        bool v = a.load(std::memory_order_relaxed);
        return ::zel::fmt::display_bool(&v, &f);
    }
};
template <> struct Debug<std::atomic<bool>> {
    static ::zel::fmt::Result fmt(const std::atomic<bool>& a, ::zel::fmt::Formatter& f) {
        bool v = a.load(std::memory_order_relaxed);
        return ::zel::fmt::debug_bool(&v, &f);
    }
};

}  // namespace zel::fmt
