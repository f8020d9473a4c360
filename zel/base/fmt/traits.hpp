// The formatting traits. A type T has trait X when X<T> is specialised with
//   static Result fmt(const T& value, Formatter& f);
// or, for functions the library exports, `static constexpr auto fn` taking
// (const T*, Formatter*). Headers that give their types a trait include
// this one; the compile-time front end (compile.hpp) reads them.
#pragma once

namespace zel::fmt {

template <typename T> struct Display;
template <typename T> struct Debug;
template <typename T> struct LowerHex;
template <typename T> struct UpperHex;
template <typename T> struct Binary;
template <typename T> struct Octal;
template <typename T> struct LowerExp;
template <typename T> struct UpperExp;
template <typename T> struct Pointer;

}  // namespace zel::fmt
