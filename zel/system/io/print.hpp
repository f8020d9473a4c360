// The printing functions of C++ code, as the Ovel compiler's printing
// macros expand: zel::print<"x = {}">(x) and zel::println (standard
// output), zel::eprint and zel::eprintln (standard error). The request is
// built on the caller's stack and handed to io::stdio::_print / _eprint;
// a failed write panics with "failed printing to stdout: <error>".
#pragma once

#include "zel/base/fmt/compile.hpp"
#include "zel/system/io/stdio/capture.hpp"

namespace zel {

namespace fmt::compile {
// The template with a line feed after it, as println's request.
template <FixedString S> consteval auto with_newline() {
    char a[S.size + 2]{};
    for (usize i = 0; i < S.size; ++i) a[i] = S.s[i];
    a[S.size] = '\n';
    return FixedString<S.size + 2>(a);
}
}  // namespace fmt::compile

template <fmt::compile::FixedString S, typename... A> void print(const A&... args) {
    io::stdio::_print(fmt::FormatArgs<S, A...>(args...).get());
}

template <fmt::compile::FixedString S, typename... A> void println(const A&... args) {
    io::stdio::_print(fmt::FormatArgs<fmt::compile::with_newline<S>(), A...>(args...).get());
}

template <fmt::compile::FixedString S, typename... A> void eprint(const A&... args) {
    io::stdio::_eprint(fmt::FormatArgs<S, A...>(args...).get());
}

template <fmt::compile::FixedString S, typename... A> void eprintln(const A&... args) {
    io::stdio::_eprint(fmt::FormatArgs<fmt::compile::with_newline<S>(), A...>(args...).get());
}

}  // namespace zel
