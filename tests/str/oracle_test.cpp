// Validation, chunks, lossy decoding and character counting of UTF-8, and
// the UTF-16 conversions, against Python's decoders: the corpus is written
// at build time by gen_utf_corpus.py (random and adversarial inputs with
// Python's results).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/str/count.hpp"
#include "zel/base/str/lossy.hpp"

namespace {

using zel::Bytes;
using zel::u8;
using zel::usize;
using Buf = std::vector<u8>;

// Turns the corpus notation back into bytes, two hex digits each. An empty input is written as
// "_", since a field with no characters would vanish when the line is split at white space.
Buf unhex(const std::string& h) {
    Buf b;
    if (h == "_") return b;
    for (usize i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<u8>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// The inverse of unhex, in lower case. Results are compared with the corpus as text, so the case
// of the digits and the "_" for no bytes must match what the corpus holds.
std::string hex(const u8* p, usize n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (usize i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s.empty() ? "_" : s;
}
std::string hex(zel::Str s) { return hex(s.bytes(), s.len); }
std::string hex(Bytes b) { return hex(b.ptr, b.len); }

// Reads the whole corpus on each call and keeps the lines whose first word is kind. That word
// stays in the result as f[0], so the data of a case starts at f[1].
std::vector<std::vector<std::string>> corpus(const std::string& kind) {
    std::ifstream in(ZEL_UTF_CORPUS);
    EXPECT_TRUE(in.good()) << "cannot read " << ZEL_UTF_CORPUS;
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        // A blank line yields no fields, and f[0] must not be read then.
        if (!f.empty() && f[0] == kind) out.push_back(f);
    }
    return out;
}

// The result of from_utf8 in the corpus notation.
std::string status_of(Bytes v) {
    // Gives "ok", or "err:" with the valid length and the error length: "Hello\xFF" becomes
    // "err:5:1". A sequence cut off by the end of input has no error length and shows "-", as in
    // "err:0:-" for E2 82. On success the view must be the very bytes passed in.
    auto r = zel::str::from_utf8(v);
    if (r.is_ok()) {
        EXPECT_EQ(r.value().chars, reinterpret_cast<const char*>(v.ptr));
        EXPECT_EQ(r.value().len, v.len);
        return "ok";
    }
    const zel::str::Utf8Error& e = r.error();
    return "err:" + std::to_string(e.valid_up_to()) + ":" +
           (e.error_len().is_some() ? std::to_string(e.error_len().value()) : std::string("-"));
}

// Writes each chunk as valid|invalid in hex, joined by commas. The bytes 61 FF 62 give
// "61|ff,62|". An empty side is left blank, and "_" stands only for no chunks at all.
std::string chunks_of(Bytes v) {
    std::string s;
    zel::str::lossy::Utf8Chunks it(v);
    for (auto c = it.next(); c.is_some(); c = it.next()) {
        // A chunk with both sides empty would mean the iterator returned something without
        // advancing.
        EXPECT_FALSE(c.value().valid().is_empty() && c.value().invalid().is_empty());
        if (!s.empty()) s += ",";
        std::string vh = hex(c.value().valid()), ih = hex(c.value().invalid());
        s += (vh == "_" ? "" : vh) + "|" + (ih == "_" ? "" : ih);
    }
    return s.empty() ? "_" : s;
}

TEST(Utf8Oracle, ValidationChunksAndLossyMatchPython) {
    auto cases = corpus("u8");
    // A missing or cut corpus would otherwise let the loop pass with little or nothing checked.
    ASSERT_GT(cases.size(), 40000u);
    // A buffer with room to place each input at every offset from an 8-byte
    // boundary, so the two-word ASCII path starts at every alignment.
    alignas(8) static u8 area[4096 + 8];
    usize checked = 0;
    for (const auto& f : cases) {
        // The fields are the kind, the input, the from_utf8 status, the lossy text, the character
        // count of that lossy text, and the chunks.
        ASSERT_EQ(f.size(), 6u);
        Buf in = unhex(f[1]);
        ASSERT_LE(in.size(), 4096u);
        for (usize off = 0; off < 8; ++off) {
            // The data pointer of an empty vector may be null, which memcpy does not allow even
            // for zero bytes.
            if (!in.empty()) std::memcpy(area + off, in.data(), in.size());
            Bytes v(area + off, in.size());
            ASSERT_EQ(status_of(v), f[2]) << "input " << f[1] << " at offset " << off;
        }
        // From here the view is on the vector itself, so the pointer check below can tell a
        // borrowed text from a copy.
        Bytes v(in.data(), in.size());
        EXPECT_EQ(chunks_of(v), f[5]) << "input " << f[1];
        zel::string::CowStr lossy = zel::string::String::from_utf8_lossy(v);
        EXPECT_EQ(hex(lossy.as_str()), f[3]) << "input " << f[1];
        // Only valid input may be borrowed; one bad byte forces a new text with replacements in
        // it.
        EXPECT_EQ(lossy.is_borrowed(), f[2] == "ok") << "input " << f[1];
        if (lossy.is_borrowed() && !in.empty()) {
            EXPECT_EQ(lossy.as_str().bytes(), in.data()) << "a copy, not the input";
        }
        // The lossy text is valid, and its characters count as Python's.
        zel::Str t = lossy.as_str();
        EXPECT_EQ(status_of(t.as_bytes()), "ok");
        usize chars = std::stoul(f[4]);
        EXPECT_EQ(zel::str::count::count_chars(t), chars) << "input " << f[1];
        EXPECT_EQ(zel::str::count::char_count_general_case(t.bytes(), t.len), chars);
        // Shorter texts reach the counters above only; the word counter is called directly from 32
        // bytes, which is four 8-byte words.
        if (t.len >= 32) {
            EXPECT_EQ(zel::str::count::do_count_chars(t), chars) << "input " << f[1];
        }
        ++checked;
    }
    EXPECT_EQ(checked, cases.size());
}

TEST(Utf8Oracle, OwnedConversionsMatchPython) {
    usize n = 0;
    for (const auto& f : corpus("u8")) {
        // Takes the cases numbered 0, 7, 14 and so on.
        if (n++ % 7 != 0) continue;  // a sample is enough for the owned wrappers
        Buf in = unhex(f[1]);
        Bytes v(in.data(), in.size());
        auto r = zel::string::String::from_utf8(zel::vec::Vec<u8>::from(v));
        ASSERT_EQ(r.is_ok(), f[2] == "ok");
        if (r.is_ok()) {
            EXPECT_EQ(hex(r.value().as_str()), f[1]);
        } else {
            // A failed conversion must still hold all the input bytes, and its lossy text must
            // equal the one made from the borrowed input.
            EXPECT_EQ(hex(r.error().as_bytes()), f[1]);
            EXPECT_EQ(hex(r.error().into_utf8_lossy().as_str()), f[3]);
        }
        zel::string::String owned = zel::string::String::from_utf8_lossy_owned(zel::vec::Vec<u8>::from(v));
        EXPECT_EQ(hex(owned.as_str()), f[3]);
    }
}

// Reversed byte pairs: the same units big-endian. An odd last byte stays last.
Buf swap_pairs(const Buf& b) {
    // For example 61 00 62 becomes 00 61 62: the loop stops before a last byte that has no
    // partner.
    Buf s = b;
    for (usize i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// Gives the strict result in the corpus notation: "ok:" with the UTF-8 bytes in hex, "odd" for a
// length that is not a whole number of units, and "lone" for the other kind of error. An empty
// text gives "ok:_".
std::string strict_of(const zel::Result<zel::string::String, zel::string::FromUtf16Error>& r) {
    using K = zel::string::FromUtf16Error::Kind;
    if (r.is_ok()) return "ok:" + hex(r.value().as_str());
    return r.error().kind == K::OddBytes ? "odd" : "lone";
}

TEST(Utf16Oracle, ConversionsMatchPython) {
    using zel::string::String;
    auto cases = corpus("u16");
    ASSERT_GT(cases.size(), 3000u);
    for (const auto& f : cases) {
        // The fields are the kind, the little-endian input, the strict result and the lossy text.
        ASSERT_EQ(f.size(), 4u);
        Buf le = unhex(f[1]);
        // Both byte orders hold the same units, so they share one expected result.
        Buf be = swap_pairs(le);
        Bytes lev(le.data(), le.size()), bev(be.data(), be.size());
        EXPECT_EQ(strict_of(String::from_utf16le(lev)), f[2]) << "input " << f[1];
        EXPECT_EQ(strict_of(String::from_utf16be(bev)), f[2]) << "input " << f[1];
        EXPECT_EQ(hex(String::from_utf16le_lossy(lev).as_str()), f[3]) << "input " << f[1];
        EXPECT_EQ(hex(String::from_utf16be_lossy(bev).as_str()), f[3]) << "input " << f[1];
        // An odd number of bytes cannot be given as 16-bit units, so the unit functions are tested
        // on even lengths only.
        if (le.size() % 2 == 0) {
            std::vector<zel::u16> units(le.size() / 2);
            // The units are built by arithmetic, not by a cast of the buffer, so the result does
            // not depend on the byte order or alignment of the host: 3D D8 gives 0xD83D.
            for (usize i = 0; i < units.size(); ++i) units[i] = static_cast<zel::u16>(le[2 * i] | le[2 * i + 1] << 8);
            zel::Slice<const zel::u16> u(units.data(), units.size());
            EXPECT_EQ(strict_of(String::from_utf16(u)), f[2]) << "input " << f[1];
            EXPECT_EQ(hex(String::from_utf16_lossy(u).as_str()), f[3]) << "input " << f[1];
        }
    }
}

}  // namespace
