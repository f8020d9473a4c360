// Escaping and case conversion of arbitrary text: the input's valid UTF-8
// prefix and its lossy decoding are both used as text.
//
// Escaping: every character's Debug, default and Unicode escape, the Debug
// form of a character and of the whole text, and the Debug form of the raw
// bytes (the lossy view), are read back by a strict reader of the escape
// syntax and must give the input again; the Debug text is quoted, holds no
// raw control character and is the concatenation of the characters' escape
// decisions.
//
// Case: lower, upper, fold and word title case must equal a reference built
// character by character from the case-mapping iterators, with the final
// sigma decided by a reference rule of its own; results are valid UTF-8 no
// longer than the widest expansion in the tables allows, and ASCII text maps
// byte for byte into exactly as many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/str/case.hpp"
#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/char/case.hpp"
#include "zel/base/char/encode.hpp"
#include "zel/base/char/escape.hpp"
#include "zel/base/str/lossy.hpp"
#include "zel/base/str/validations.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace {

namespace ud = zel::unicode::unicode_data;
using zel::Str;
using zel::u32;
using zel::u8;
using zel::usize;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "mismatch: %s; text:", what);
    for (unsigned char b : text) std::fprintf(stderr, " %02x", b);
    std::fprintf(stderr, "\n");
    std::abort();
}

std::string utf8(char32_t c) {
    u8 b[4];
    usize n = zel::char_::encode_utf8(c, b);
    return std::string(reinterpret_cast<const char*>(b), n);
}

std::string str(Str s) { return std::string(s.chars, s.len); }
std::string str(const zel::string::String& s) { return str(s.as_str()); }

bool is_scalar(u32 v) { return v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF); }

// The code points of text known to be valid UTF-8.
std::vector<char32_t> decode(const std::string& t) {
    std::vector<char32_t> out;
    for (usize i = 0; i < t.size();) {
        auto b = static_cast<u8>(t[i]);
        usize n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        u32 c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (usize k = 1; k < n; ++k) c = (c << 6) | (static_cast<u8>(t[i + k]) & 0x3F);
        out.push_back(static_cast<char32_t>(c));
        i += n;
    }
    return out;
}

// ---- the reader of escaped text ----

// What a form may contain besides \u{...}: the backslash escapes it uses,
// whether \xNN stands for a raw byte, and which characters must not appear
// unescaped.
enum class Raw { Any, PrintableAscii, None };
struct Syntax {
    const char* backslash;  // letters after a backslash: 0 t n r \ " '
    bool hex_bytes;         // \xNN with upper-case digits, a byte of 0x80 or above
    Raw raw;                // which characters may stand unescaped
    bool raw_double_quote;
    bool raw_single_quote;
};
constexpr Syntax DEBUG_NO_QUOTES{"0tnr\\", false, Raw::Any, true, true};
constexpr Syntax DEBUG_TEXT{"0tnr\\\"", false, Raw::Any, false, true};
constexpr Syntax DEBUG_CHAR{"0tnr\\'", false, Raw::Any, true, false};
constexpr Syntax DEBUG_BOTH{"0tnr\\\"'", false, Raw::Any, false, false};
constexpr Syntax DEFAULT{"tnr\\\"'", false, Raw::PrintableAscii, false, false};
constexpr Syntax UNICODE_ONLY{"", false, Raw::None, false, false};
constexpr Syntax LOSSY{"0tnr\\\"", true, Raw::Any, false, true};
// escape_debug_ext's forms by its flags: bit 0 single quote, bit 1 double.
constexpr const Syntax* BY_QUOTE_FLAGS[] = {&DEBUG_NO_QUOTES, &DEBUG_CHAR, &DEBUG_TEXT, &DEBUG_BOTH};

bool is_control(u32 v) { return v < 0x20 || (v >= 0x7F && v <= 0x9F); }
bool is_private_use(u32 v) {
    return (v >= 0xE000 && v <= 0xF8FF) || (v >= 0xF0000 && v <= 0xFFFFD) || (v >= 0x100000 && v <= 0x10FFFD);
}

int hex_digit(char d, bool upper) {
    if (d >= '0' && d <= '9') return d - '0';
    if (!upper && d >= 'a' && d <= 'f') return d - 'a' + 10;
    if (upper && d >= 'A' && d <= 'F') return d - 'A' + 10;
    return -1;
}

char32_t short_escape_value(char e) {
    switch (e) {
        case '0': return 0;
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        default: return static_cast<char32_t>(e);  // \ " '
    }
}

// The text an escaped form stands for; fails on anything the form does not
// allow, including a \u{...} for a character that has a shorter escape or
// none at all.
std::string unescape(const std::string& s, const Syntax& syn, const std::string& input) {
    std::string out;
    for (usize i = 0; i < s.size();) {
        auto b = static_cast<u8>(s[i]);
        if (b != '\\') {
            usize n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (i + n > s.size()) fail("escape: character cut short", input);
            u32 c = decode(s.substr(i, n))[0];
            if (is_control(c)) fail("escape: raw control character", input);
            if (syn.raw == Raw::None) fail("escape: raw character", input);
            if (syn.raw == Raw::PrintableAscii && !(c >= 0x20 && c <= 0x7E)) fail("escape: raw non-ASCII", input);
            if ((c == '"' && !syn.raw_double_quote) || (c == '\'' && !syn.raw_single_quote))
                fail("escape: raw quote", input);
            out.append(s, i, n);
            i += n;
            continue;
        }
        if (i + 1 >= s.size()) fail("escape: lone backslash", input);
        char e = s[i + 1];
        i += 2;
        if (e != 'u' && e != 'x') {
            if (__builtin_strchr(syn.backslash, e) == nullptr || e == 0)
                fail("escape: unknown backslash escape", input);
            out += utf8(short_escape_value(e));
            continue;
        }
        if (e == 'x') {
            if (!syn.hex_bytes || i + 2 > s.size()) fail("escape: \\x not allowed here", input);
            int hi = hex_digit(s[i], true), lo = hex_digit(s[i + 1], true);
            if (hi < 0 || lo < 0 || hi < 8) fail("escape: bad \\xNN", input);
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            continue;
        }
        if (i >= s.size() || s[i] != '{') fail("escape: \\u without brace", input);
        usize close = s.find('}', i);
        if (close == std::string::npos || close == i + 1 || close - i - 1 > 6) fail("escape: \\u{} digits", input);
        if (s[i + 1] == '0' && close - i - 1 > 1) fail("escape: leading zero", input);
        u32 v = 0;
        for (usize k = i + 1; k < close; ++k) {
            int d = hex_digit(s[k], false);
            if (d < 0) fail("escape: \\u digit not lower-case hex", input);
            v = v * 16 + static_cast<u32>(d);
        }
        if (!is_scalar(v)) fail("escape: \\u of a non-scalar", input);
        // A shorter form would have been used.
        bool has_short = (v == 0 && __builtin_strchr(syn.backslash, '0')) || v == '\t' || v == '\n' || v == '\r' ||
                         v == '\\' || (v == '"' && __builtin_strchr(syn.backslash, '"')) ||
                         (v == '\'' && __builtin_strchr(syn.backslash, '\''));
        if (syn.backslash[0] != 0 && has_short) fail("escape: \\u for a backslash escape", input);
        if (syn.backslash[0] != 0 && v >= 0x20 && v <= 0x7E && v != '\\' && v != '"' && v != '\'')
            fail("escape: \\u for printable ASCII", input);
        out += utf8(static_cast<char32_t>(v));
        i = close + 1;
    }
    return out;
}

std::string unquote(const std::string& s, char q, const std::string& input) {
    if (s.size() < 2 || s.front() != q || s.back() != q) fail("Debug form not quoted", input);
    return s.substr(1, s.size() - 2);
}

std::string escape_text(const zel::char_::EscapeDebug& e) { return e.is_char ? utf8(e.chr) : str(e.as_str()); }

void check_escapes(const std::string& t) {
    std::vector<char32_t> cps = decode(t);
    std::string dbg_concat, both_concat, def_concat, uni_concat;
    for (char32_t c : cps) {
        auto v = static_cast<u32>(c);
        std::string one = utf8(c);
        for (int flags = 0; flags < 4; ++flags) {
            zel::char_::EscapeDebug e = zel::char_::escape_debug_ext(c, flags & 1, flags & 2);
            if (!e.is_char) {
                usize n = e.end - e.start;
                if (e.start > e.end || e.end > 10 || n < 2) fail("escape_debug_ext: escape bounds", t);
                for (usize k = e.start; k < e.end; ++k) {
                    if (e.data[k] < 0x20 || e.data[k] > 0x7E) fail("escape_debug_ext: escape not printable ASCII", t);
                }
            } else if (e.chr != c) {
                fail("escape_debug_ext: unchanged character differs", t);
            }
            // Controls and private use always escape; printable ASCII only for
            // a backslash or a quote asked for.
            if (e.is_char && (is_control(v) || is_private_use(v))) fail("escape_debug_ext: control unescaped", t);
            bool quoted = (v == '\'' && (flags & 1)) || (v == '"' && (flags & 2));
            if (v >= 0x20 && v <= 0x7E && v != '\\' && e.is_char == quoted) fail("escape_debug_ext: ASCII decision", t);
            if (unescape(escape_text(e), *BY_QUOTE_FLAGS[flags], t) != one) fail("escape_debug_ext: round trip", t);
            if (flags == 2) dbg_concat += escape_text(e);
        }
        zel::char_::EscapeDebug both = zel::char_::escape_debug(c);
        both_concat += escape_text(both);
        std::string d = str(zel::char_::escape_default(c).as_str());
        if (d.size() > 10) fail("escape_default: too long", t);
        def_concat += d;
        std::string u = str(zel::char_::escape_unicode(c).as_str());
        if (u.size() < 5 || u.size() > 10 || u.compare(0, 3, "\\u{") != 0) fail("escape_unicode: form", t);
        uni_concat += u;
        // The Debug form of the character.
        std::string ch = str(zel::format<"{:?}">(c));
        if (unescape(unquote(ch, '\'', t), DEBUG_CHAR, t) != one) fail("Debug of char: round trip", t);
    }
    if (unescape(both_concat, DEBUG_BOTH, t) != t) fail("escape_debug: text round trip", t);
    if (unescape(def_concat, DEFAULT, t) != t) fail("escape_default: text round trip", t);
    if (unescape(uni_concat, UNICODE_ONLY, t) != t) fail("escape_unicode: text round trip", t);

    // The Debug form of the text: quoted, the characters' decisions in order.
    Str text(t.data(), t.size());
    std::string dbg = str(zel::format<"{:?}">(text));
    std::string inner = unquote(dbg, '"', t);
    if (inner != dbg_concat) fail("Debug of text differs from its characters' escapes", t);
    if (unescape(inner, DEBUG_TEXT, t) != t) fail("Debug of text: round trip", t);
}

// The lossy view of the raw bytes reads back to the bytes themselves.
void check_lossy_debug(const std::string& raw) {
    zel::Bytes b(reinterpret_cast<const u8*>(raw.data()), raw.size());
    std::string dbg = str(zel::format<"{:?}">(zel::str::lossy::Debug{zel::str::utf8_chunks(b)}));
    if (unescape(unquote(dbg, '"', raw), LOSSY, raw) != raw) fail("Debug of the lossy view: round trip", raw);
    if (str(zel::format<"{:?}">(zel::str::utf8_chunks(b))) != dbg) fail("Debug of Utf8Chunks differs", raw);
}

// ---- case conversion ----

// The two classes of the context rule, from the property lookups alone.
bool ref_cased(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return ud::lowercase::lookup(c) || ud::uppercase::lookup(c) || ud::lt::lookup_slow(c);
}
bool ref_case_ignorable(char32_t c) {
    if (c < 0x80) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
    return ud::case_ignorable::lookup_slow(c);
}

// Final when a cased character precedes and none follows, case-ignorable
// characters skipped on both sides.
char32_t ref_sigma(const std::vector<char32_t>& cps, usize i) {
    usize j = i;
    while (j > 0 && ref_case_ignorable(cps[j - 1])) --j;
    if (j == 0 || !ref_cased(cps[j - 1])) return 0x3C3;
    usize k = i + 1;
    while (k < cps.size() && ref_case_ignorable(cps[k])) ++k;
    return k < cps.size() && ref_cased(cps[k]) ? 0x3C3 : 0x3C2;
}

std::string mapped(zel::char_::CaseMappingIter it) {
    std::string s;
    for (auto c = it.next(); c.is_some(); c = it.next()) {
        if (!is_scalar(static_cast<u32>(c.value()))) fail("mapping gives a non-scalar", "");
        s += utf8(c.value());
    }
    return s;
}

enum class Op { Lower, Upper, Fold, Title };

std::string ref_piece(Op op, char32_t c) {
    switch (op) {
        case Op::Lower: return mapped(zel::char_::ToLowercase(c));
        case Op::Upper: return mapped(zel::char_::ToUppercase(c));
        case Op::Fold: return mapped(zel::char_::CaseMappingIter(ud::conversions::to_casefold(c)));
        case Op::Title: return mapped(zel::char_::CaseMappingIter(ud::conversions::to_title(c)));
    }
    return {};
}

// The widest expansion, in bytes out per byte in, of any character under any
// of the mappings.
usize max_expansion() {
    usize best = 1;
    for (u32 v = 0; v <= 0x10FFFF; ++v) {
        if (!is_scalar(v)) continue;
        auto c = static_cast<char32_t>(v);
        usize in = zel::char_::len_utf8(c);
        for (Op op : {Op::Lower, Op::Upper, Op::Fold, Op::Title}) {
            usize out = ref_piece(op, c).size();
            usize factor = (out + in - 1) / in;
            if (factor > best) best = factor;
        }
    }
    return best;
}
const usize MAX_EXPANSION = max_expansion();

zel::string::String convert(Op op, Str s) {
    switch (op) {
        case Op::Lower: return zel::str::to_lowercase(s);
        case Op::Upper: return zel::str::to_uppercase(s);
        case Op::Fold: return zel::str::to_casefold_unnormalized(s);
        case Op::Title: return zel::str::word_to_titlecase(s);
    }
    return {};
}

const char* const OP_NAME[] = {"to_lowercase", "to_uppercase", "to_casefold_unnormalized", "word_to_titlecase"};

void check_case(const std::string& t) {
    if (MAX_EXPANSION > 3) fail("a mapping expands more than three-fold", "");
    std::vector<char32_t> cps = decode(t);
    bool ascii = true;
    for (char32_t c : cps) ascii = ascii && c < 0x80;
    // The first cased character, which title case maps.
    usize first_cased = cps.size();
    for (usize i = 0; i < cps.size(); ++i) {
        if (ref_cased(cps[i])) {
            first_cased = i;
            break;
        }
    }
    Str text(t.data(), t.size());
    for (Op op : {Op::Lower, Op::Upper, Op::Fold, Op::Title}) {
        const char* name = OP_NAME[static_cast<int>(op)];
        zel::string::String result = convert(op, text);
        std::string out = str(result);
        char what[96];
        auto why = [&](const char* w) {
            std::snprintf(what, sizeof what, "%s: %s", name, w);
            return what;
        };
        if (zel::str::from_utf8(result.as_bytes()).is_err()) fail(why("invalid UTF-8"), t);
        if (out.size() > MAX_EXPANSION * t.size()) fail(why("longer than the widest expansion allows"), t);
        if (ascii) {
            if (out.size() != t.size()) fail(why("ASCII text changed length"), t);
            if (!t.empty() && result.capacity() != t.size()) fail(why("ASCII text reallocated"), t);
            for (usize i = 0; i < t.size(); ++i) {
                u8 b = static_cast<u8>(t[i]);
                u8 lower = b >= 'A' && b <= 'Z' ? b | 0x20 : b;
                u8 upper = b >= 'a' && b <= 'z' ? b ^ 0x20 : b;
                u8 want = lower;
                if (op == Op::Upper || (op == Op::Title && i == first_cased)) want = upper;
                else if (op == Op::Title && i < first_cased) want = b;
                if (static_cast<u8>(out[i]) != want) fail(why("ASCII byte"), t);
            }
        }
        // Character by character against the reference; sigmas on their own.
        usize pos = 0;
        for (usize i = 0; i < cps.size(); ++i) {
            char32_t c = cps[i];
            bool lowering = op == Op::Lower || (op == Op::Title && i > first_cased);
            std::string want;
            if (op == Op::Title && i < first_cased) want = utf8(c);
            else if (op == Op::Title && i == first_cased) want = ref_piece(Op::Title, c);
            else if (lowering && c == 0x3A3) want = utf8(ref_sigma(cps, i));
            else want = ref_piece(lowering ? Op::Lower : op, c);
            if (out.compare(pos, want.size(), want) != 0)
                fail(why(lowering && c == 0x3A3 ? "final sigma" : "differs from the per-character mapping"), t);
            pos += want.size();
        }
        if (pos != out.size()) fail(why("trailing output"), t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    zel::Bytes b(data, size);
    // The valid prefix, and the whole input decoded lossily when it is not
    // all valid.
    auto r = zel::str::from_utf8(b);
    usize valid = r.is_ok() ? size : r.error().valid_up_to();
    std::string prefix = raw.substr(0, valid);
    check_escapes(prefix);
    check_case(prefix);
    check_lossy_debug(raw);
    if (!r.is_ok()) {
        zel::string::CowStr lossy = zel::string::String::from_utf8_lossy(b);
        std::string t = str(lossy.as_str());
        check_escapes(t);
        check_case(t);
    }
    return 0;
}
