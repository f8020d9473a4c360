#include "zel/alloc_layer/str/case.hpp"

#include "zel/base/char/encode.hpp"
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

// Sixteen bytes as one vector of the compiler's generic vector extension:
// SSE2 on x86_64, NEON on AArch64.
typedef u8 Bytes16 __attribute__((vector_size(16)));

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

inline Bytes16 load16(const u8* p) {
    Bytes16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

// The sixteen bytes with their letters converted; bytes of 0x80 and above
// are left as they are.
template <Op op> inline Bytes16 convert16(Bytes16 v) {
    constexpr u8 first = op == Op::Upper ? 'a' : 'A';
    Bytes16 bit = (Bytes16)((Bytes16)(v - first) < 26) & 0x20;
    if constexpr (op == Op::Upper) return v ^ bit;
    else return v | bit;
}

// How many of the sixteen bytes lead before the first of 0x80 or above.
inline usize ascii_lead(Bytes16 v) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lane order below is little-endian");
    u64 w[2];
    __builtin_memcpy(w, &v, 16);
    u64 lo = w[0] & NONASCII_MASK, hi = w[1] & NONASCII_MASK;
    if (lo != 0) return usize(__builtin_ctzll(lo)) / 8;
    if (hi != 0) return 8 + usize(__builtin_ctzll(hi)) / 8;
    return 16;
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
        Bytes16 v = load16(src + i);
        if (ascii_lead(v) != 16) break;
        v = convert16<op>(v);
        __builtin_memcpy(dst + (i - from), &v, 16);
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

inline u8* put(u8* dst, char32_t c) {
    u8 b[4];
    usize n = char_::encode_utf8(c, b);
    __builtin_memcpy(dst, b, 4);
    return dst + n;
}

inline u8* put_mapping(u8* dst, cv::CaseMapping m) {
    dst = put(dst, m.chars[0]);
    if (m.chars[1] != 0) {
        dst = put(dst, m.chars[1]);
        if (m.chars[2] != 0) dst = put(dst, m.chars[2]);
    }
    return dst;
}

// Spare capacity that holds whatever one step below appends: a 16-byte
// store, or three code points of four bytes.
constexpr usize ROOM = 16;

// The mapping of one character, c at text[i..i + w], appended at dst.
template <Op op> inline u8* map_one(Str text, usize i, usize w, char32_t c, u8* dst) {
    if constexpr (op == Op::Fold) {
        return put_mapping(dst, cv::to_casefold(c));
    } else {
        if (op == Op::Lower && c == 0x3A3) return put(dst, map_uppercase_sigma(text, i));
        const cv::CaseIndex& x = op == Op::Lower ? cv::LOWER_INDEX : cv::UPPER_INDEX;
        u8 e = cv::index_entry(x, c);
        if (e == 0) {
            // Unchanged: its own bytes.
            if (text.len - i >= 4) __builtin_memcpy(dst, text.bytes() + i, 4);
            else __builtin_memcpy(dst, text.bytes() + i, w);
            return dst + w;
        }
        if (e != cv::INDEX_SLOW) return put(dst, c + x.deltas[e]);
        return put_mapping(dst, op == Op::Lower ? cv::to_lower(c) : cv::to_upper(c));
    }
}

// text[from..] converted onto out, which has room for text.len - from more
// bytes. Sigmas are decided on the whole text.
template <Op op> void convert_rest(Str text, usize from, string::String& out) {
    usize i = ascii_prefix<op>(text, from, out);
    const u8* src = text.bytes();
    while (i < text.len) {
        // While ROOM bytes of spare capacity are left, results go straight
        // into it: no append there could have grown the string. Nearer the
        // end of the capacity each character is pushed, which grows it by the
        // usual rule exactly where needed.
        u8* base = out.as_mut_ptr();
        const usize cap = out.capacity();
        usize len = out.len();
        while (i < text.len && cap - len >= ROOM) {
            if (src[i] < 0x80) {
                // An ASCII run, up to sixteen bytes of it at once.
                if (text.len - i >= 16) {
                    Bytes16 v = load16(src + i);
                    usize k = ascii_lead(v);
                    v = convert16<op>(v);
                    __builtin_memcpy(base + len, &v, 16);
                    len += k;
                    i += k;
                } else {
                    base[len++] = ascii_convert<op>(src[i++]);
                }
                continue;
            }
            usize w;
            char32_t c = detail::decode_at(text, i, &w);
            len = usize(map_one<op>(text, i, w, c, base + len) - base);
            i += w;
        }
        out.set_len(len);
        if (i == text.len) break;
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
