// The address parsers: the parse_ascii members of the six address types
// and their error, AddrParseError (declared with the types in ip_addr.hpp,
// defined in parser.cpp). They allocate nothing, never panic, and accept
// only the strict forms: dotted decimal without octal or short forms, IPv6
// without zone names, and always the whole input.
#pragma once

#include "zel/base/net/socket_addr.hpp"
