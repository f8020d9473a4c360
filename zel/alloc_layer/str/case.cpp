#include "zel/alloc_layer/str/case.hpp"

#include "zel/base/str/trim.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace zel::str {

namespace cv = unicode::unicode_data::conversions;
namespace ud = unicode::unicode_data;

bool is_case_ignorable(char32_t c) {
    if (c < 0xA8) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
    return ud::case_ignorable::lookup_slow(c);
}

bool is_cased(char32_t c) {
    if (c < 0x80) return ((c | 0x20) >= 'a') && ((c | 0x20) <= 'z');
    if (c < 0xAA) return false;
    if (ud::lowercase::lookup(c) || ud::uppercase::lookup(c)) return true;
    return c >= 0x1C5 && ud::lt::lookup_slow(c);
}

char32_t map_uppercase_sigma(Str text, usize i) {
    if (i == 0) return 0x3C3;
    // Backwards over case-ignorable characters: a cased one must precede.
    usize j = i;
    for (;;) {
        if (j == 0) return 0x3C3;
        usize start = detail::start_before(text, j);
        usize w;
        char32_t c = detail::decode_at(text, start, &w);
        if (!is_case_ignorable(c)) {
            if (!is_cased(c)) return 0x3C3;
            break;
        }
        j = start;
    }
    // Forwards: final unless a cased character follows.
    for (usize k = i + 2; k < text.len;) {
        usize w;
        char32_t c = detail::decode_at(text, k, &w);
        if (!is_case_ignorable(c)) return is_cased(c) ? 0x3C3 : 0x3C2;
        k += w;
    }
    return 0x3C2;
}

namespace {

enum class Op { Lower, Upper, Fold };

template <Op op> inline u8 ascii_convert(u8 b) {
    if constexpr (op == Op::Upper) return (b >= 'a' && b <= 'z') ? b ^ 0x20 : b;
    else return (b >= 'A' && b <= 'Z') ? b | 0x20 : b;
}

// Converts the leading ASCII of text[from..] straight into out's spare
// capacity (room for the whole text is there): 16-byte blocks while a whole
// block is ASCII, then single bytes. Answers where the first byte of 0x80
// or above is (text.len when there is none).
template <Op op> usize ascii_prefix(Str text, usize from, string::String& out) {
    const u8* src = text.bytes();
    u8* dst = out.as_mut_ptr() + out.len();
    usize i = from;
    while (text.len - i >= 16) {
        u64 a, b;
        __builtin_memcpy(&a, src + i, 8);
        __builtin_memcpy(&b, src + i + 8, 8);
        if (((a | b) & 0x8080808080808080ull) != 0) break;
        u8 block[16];
        for (int k = 0; k < 16; ++k) block[k] = ascii_convert<op>(src[i + k]);
        __builtin_memcpy(dst + (i - from), block, 16);
        i += 16;
    }
    while (i < text.len && src[i] < 0x80) {
        dst[i - from] = ascii_convert<op>(src[i]);
        ++i;
    }
    out.set_len(out.len() + (i - from));
    return i;
}

void push_mapping(string::String& out, cv::CaseMapping m) {
    out.push(m.chars[0]);
    if (m.chars[1] != 0) {
        out.push(m.chars[1]);
        if (m.chars[2] != 0) out.push(m.chars[2]);
    }
}

// text[from..] converted onto out, which has room for text.len - from more
// bytes. Sigmas are decided on the whole text.
template <Op op> void convert_rest(Str text, usize from, string::String& out) {
    usize i = ascii_prefix<op>(text, from, out);
    while (i < text.len) {
        usize w;
        char32_t c = detail::decode_at(text, i, &w);
        if constexpr (op == Op::Lower) {
            if (c == 0x3A3) out.push(map_uppercase_sigma(text, i));
            else push_mapping(out, cv::to_lower(c));
        } else if constexpr (op == Op::Upper) {
            push_mapping(out, cv::to_upper(c));
        } else {
            push_mapping(out, cv::to_casefold(c));
        }
        i += w;
    }
}

template <Op op> string::String convert(Str text) {
    if (text.len == 0) return string::String();
    string::String out = string::String::with_capacity(text.len);
    convert_rest<op>(text, 0, out);
    return out;
}

}  // namespace

string::String to_lowercase(Str text) { return convert<Op::Lower>(text); }
string::String to_uppercase(Str text) { return convert<Op::Upper>(text); }
string::String to_casefold_unnormalized(Str text) { return convert<Op::Fold>(text); }

string::String word_to_titlecase(Str text) {
    if (text.len == 0) return string::String();
    string::String out = string::String::with_capacity(text.len);
    usize i = 0;
    while (i < text.len) {
        usize w;
        char32_t c = detail::decode_at(text, i, &w);
        if (is_cased(c)) {
            // The prefix so far is copied; title-case this one, lower the rest.
            push_mapping(out, cv::to_title(c));
            i += w;
            if (out.capacity() - out.len() < text.len - i) out.reserve(text.len - i);
            convert_rest<Op::Lower>(text, i, out);
            return out;
        }
        out.push_str(Str(text.chars + i, w));
        i += w;
    }
    return out;
}

}  // namespace zel::str
