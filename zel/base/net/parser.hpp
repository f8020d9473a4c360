// The address parsers: the parse_ascii members of the six address types
// and their error, AddrParseError (declared with the types in ip_addr.hpp,
// defined in parser.cpp). They allocate nothing, never panic, and accept
// only the strict forms: dotted decimal without octal or short forms, IPv6
// without zone names, and always the whole input.
#pragma once

#include "zel/base/net/socket_addr.hpp"

namespace zel::net {

// Any of the six address types from text, as num::parse is for integers:
// net::parse<SocketAddr>("[::1]:80").
template <typename T> Result<T, AddrParseError> parse(Str s) { return T::from_str(s); }

}  // namespace zel::net
