// Helpers shared by the path tests: paths over std::string storage and the
// texts of components.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/path/path.hpp"

namespace path_test {

using zel::Bytes;
using zel::Option;
using zel::path::Component;
using zel::path::Components;
using zel::path::Path;
using zel::path::PathBuf;

// A Path borrows its bytes: from a string that outlives it, or from a C
// string (the literals and case tables); never from a temporary.
inline Path path_of(const std::string& s) { return Path(Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size())); }
inline Path path_of(const char* s) { return Path(Bytes(reinterpret_cast<const zel::u8*>(s), std::strlen(s))); }
Path path_of(std::string&&) = delete;
inline zel::ffi::os_str::OsStr os_of(const char* s) { return path_of(s).as_os_str(); }
inline std::string str_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
inline std::string str_of(zel::ffi::os_str::OsStr s) { return str_of(s.as_bytes()); }
inline std::string str_of(Path p) { return str_of(p.as_bytes()); }
inline std::string str_of(const PathBuf& p) { return str_of(p.as_bytes()); }

template <typename T> std::string debugged(const T& v) {
    zel::string::String s = zel::format<"{:?}">(v);
    return str_of(s.as_bytes());
}
template <typename T> std::string shown(const T& v) {
    zel::string::String s = zel::format<"{}">(v);
    return str_of(s.as_bytes());
}

// The components' texts joined by '|' (the root as "/").
inline std::string parts(Path p) {
    std::string out;
    Components it = p.components();
    for (Option<Component> c = it.next(); c.is_some(); c = it.next()) {
        if (!out.empty()) out += "|";
        out += str_of(c.value().bytes());
    }
    return out;
}

inline std::vector<Component> forward(Components it) {
    std::vector<Component> v;
    for (Option<Component> c = it.next(); c.is_some(); c = it.next()) v.push_back(c.value());
    return v;
}
inline std::vector<Component> backward(Components it) {
    std::vector<Component> v;
    for (Option<Component> c = it.next_back(); c.is_some(); c = it.next_back()) v.push_back(c.value());
    return v;
}

}  // namespace path_test
