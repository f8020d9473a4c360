// Paths of arbitrary bytes: Components gives the same sequence from both
// ends and however the iteration is split between them, with the rest in
// between holding exactly what is left; the components rebuild an equal
// path; the Display is the lossy text of the bytes (the bytes themselves
// when they are UTF-8), and the Debug form unescapes to the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/alloc_layer/string/from_utf.hpp"

namespace {

using zel::Option;
using zel::path::Component;
using zel::path::Components;
using zel::path::Path;
using zel::path::PathBuf;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

bool same(const std::vector<Component>& a, const std::vector<Component>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

std::vector<Component> forward(Components it) {
    std::vector<Component> v;
    for (Option<Component> c = it.next(); c.is_some(); c = it.next()) v.push_back(c.value());
    return v;
}

std::string text_of(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    fail("hex digit in Debug");
}

void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes a quoted Debug form stands for.
std::string unescape(const std::string& d) {
    if (d.size() < 2 || d.front() != '"' || d.back() != '"') fail("Debug is quoted");
    std::string out;
    for (size_t i = 1; i + 1 < d.size(); ++i) {
        if (d[i] != '\\') {
            if (d[i] == '"') fail("unescaped quote in Debug");
            out += d[i];
            continue;
        }
        char e = d[++i];
        switch (e) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case '\\':
            case '"':
            case '\'': out += e; break;
            case 'x': {
                int hi = hex_digit(d[i + 1]), lo = hex_digit(d[i + 2]);
                if (d[i + 1] >= 'a' || d[i + 2] >= 'a') fail("invalid bytes in upper-case hex");
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            case 'u': {
                if (d[i + 1] != '{') fail("\\u{ in Debug");
                uint32_t c = 0;
                for (i += 2; d[i] != '}'; ++i) c = c * 16 + static_cast<uint32_t>(hex_digit(d[i]));
                put_utf8(out, c);
                break;
            }
            default: fail("unknown escape in Debug");
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte says where to split the iteration between the ends.
    size_t split = data[0];
    Path p(zel::Bytes(data + 1, size - 1));
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<Component> f = forward(p.components());
    std::vector<Component> b;
    Components back = p.components();
    for (Option<Component> c = back.next_back(); c.is_some(); c = back.next_back()) b.insert(b.begin(), c.value());
    if (!same(f, b)) fail("forward and backward");

    size_t k = f.empty() ? 0 : split % (f.size() + 1);
    Components it = p.components();
    std::vector<Component> mixed;
    for (size_t i = 0; i < k; ++i) mixed.push_back(it.next().value());
    std::vector<Component> mid = forward(Components(it.as_path().as_bytes()));
    std::vector<Component> tail;
    for (Option<Component> c = it.next_back(); c.is_some(); c = it.next_back()) tail.insert(tail.begin(), c.value());
    if (it.next().is_some()) fail("the ends have met");
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    if (!same(mixed, f)) fail("split iteration");
    if (k > 0 && !same(mid, std::vector<Component>(f.begin() + static_cast<long>(k), f.end())))
        fail("rest between the ends");

    // Rebuilt from its components, the path is equal.
    PathBuf rebuilt;
    for (const Component& c : f) rebuilt.push(c);
    if (!(rebuilt.as_path() == p)) fail("rebuilt path");
    if (!(p == p) || p < p) fail("reflexive");
    Option<Path> parent = p.parent();
    if (parent.is_some()) {
        auto rest = p.strip_prefix(parent.value());
        if (rest.is_err() || forward(rest.value().components()).size() != 1) fail("parent then strip");
    }

    // Display: the lossy text, and the bytes themselves when they are text.
    // (The renderings are called directly: the front end's calls through
    // type-erased pointers are what the function sanitizer objects to.)
    zel::string::String shown;
    zel::fmt::Formatter fd{shown.as_write(), zel::fmt::FormattingOptions{}};
    zel::path::Display disp = p.display();
    if (zel::path::display_display(&disp, &fd) != zel::fmt::OK) fail("Display failed");
    zel::string::CowStr lossy = zel::string::String::from_utf8_lossy(p.as_bytes());
    if (text_of(shown) != std::string(lossy.as_str().chars, lossy.as_str().len)) fail("Display is the lossy text");
    if (zel::str::from_utf8(shown.as_bytes()).is_err()) fail("Display is UTF-8");
    if (p.to_str().is_some() && text_of(shown) != bytes) fail("Display of text is the text");
    // Debug: unescapes to the bytes.
    zel::string::String dbg;
    zel::fmt::Formatter fg{dbg.as_write(), zel::fmt::FormattingOptions{}};
    if (zel::path::debug_path(&p, &fg) != zel::fmt::OK) fail("Debug failed");
    if (unescape(text_of(dbg)) != bytes) fail("Debug round trip");
    return 0;
}
