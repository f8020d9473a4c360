// zel::format<"...">(args...): a formatted request into a new owned string.
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel {

template <fmt::compile::FixedString S, typename... A> string::String format(const A&... args) {
    return fmt::format::format_inner(fmt::FormatArgs<S, A...>(args...).get());
}

// zel::write<"...">(sink, args...): the request written to a text sink.
template <fmt::compile::FixedString S, typename... A> fmt::Result write(fmt::DynWrite sink, const A&... args) {
    return fmt::write(sink, fmt::FormatArgs<S, A...>(args...).get());
}

}  // namespace zel
