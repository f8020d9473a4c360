// UTF-8 validation, chunks, lossy decoding and character counting against a
// reference decoder that works on code point values instead of byte tables:
// a prefix of a sequence is acceptable while some completion of it can still
// be a scalar value of that length (not overlong, not a surrogate, at most
// U+10FFFF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/str/count.hpp"
#include "zel/base/str/lossy.hpp"

namespace {

struct Step {
    size_t len;  // bytes of a valid character, or of the invalid part
    bool valid;
    bool truncated;  // invalid because the input ended inside a sequence
};

bool viable(uint32_t prefix, int seq_len, int have) {
    static const uint32_t lo[] = {0, 0, 0x80, 0x800, 0x10000};
    static const uint32_t hi[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    int missing = seq_len - have;
    uint32_t min = prefix << (6 * missing);
    uint32_t max = ((prefix + 1) << (6 * missing)) - 1;
    if (max < lo[seq_len] || min > hi[seq_len]) return false;
    // Entirely inside the surrogates.
    if (min >= 0xD800 && max <= 0xDFFF) return false;
    return true;
}

Step reference_step(const uint8_t* p, size_t n) {
    uint8_t b = p[0];
    if (b < 0x80) return {1, true, false};
    int len = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 0;
    if (len == 0) return {1, false, false};
    uint32_t cp = b & (0x7F >> len);
    if (!viable(cp, len, 1)) return {1, false, false};
    for (int k = 1; k < len; ++k) {
        if (static_cast<size_t>(k) >= n) return {static_cast<size_t>(k), false, true};
        uint8_t c = p[k];
        if ((c & 0xC0) != 0x80 || !viable((cp << 6) | (c & 0x3F), len, k + 1))
            return {static_cast<size_t>(k), false, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {static_cast<size_t>(len), true, false};
}

[[noreturn]] void fail(const char* what) {
    __builtin_printf("mismatch: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reference: first error, chunks, lossy text and its character count.
    bool valid = true;
    size_t valid_len = 0;
    int invalid_len = -1;
    std::vector<std::pair<std::string, std::string>> chunks;
    std::string lossy, pending;
    size_t chars = 0;
    for (size_t i = 0; i < size;) {
        Step s = reference_step(data + i, size - i);
        if (s.valid) {
            pending.append(reinterpret_cast<const char*>(data + i), s.len);
            ++chars;
        } else {
            if (valid) {
                valid = false;
                valid_len = i;
                invalid_len = s.truncated ? -1 : static_cast<int>(s.len);
            }
            chunks.emplace_back(pending, std::string(reinterpret_cast<const char*>(data + i), s.len));
            lossy += pending + "\xEF\xBF\xBD";
            pending.clear();
            ++chars;
        }
        i += s.len;
    }
    if (!pending.empty()) chunks.emplace_back(pending, "");
    lossy += pending;

    // Validation at every alignment of the start.
    static uint8_t* area = static_cast<uint8_t*>(std::aligned_alloc(64, (1 << 20) + 64));
    if (size > (1 << 20)) return 0;
    for (size_t off = 0; off < 8; ++off) {
        if (size) std::memcpy(area + off, data, size);
        auto r = zel::str::from_utf8(zel::Bytes(area + off, size));
        if (r.is_ok() != valid) fail("validity");
        if (!valid) {
            if (r.error().valid_up_to() != valid_len) fail("valid_len");
            int got = r.error().error_len().is_some() ? r.error().error_len().value() : -1;
            if (got != invalid_len) fail("invalid_len");
        }
    }

    zel::str::lossy::Utf8Chunks it{zel::Bytes(data, size)};
    size_t k = 0;
    for (auto c = it.next(); c.is_some(); c = it.next(), ++k) {
        if (k >= chunks.size()) fail("too many chunks");
        if (std::string(c.value().valid().chars, c.value().valid().len) != chunks[k].first) fail("chunk valid part");
        if (std::string(reinterpret_cast<const char*>(c.value().invalid().ptr), c.value().invalid().len) !=
            chunks[k].second)
            fail("chunk invalid part");
    }
    if (k != chunks.size()) fail("too few chunks");

    zel::string::CowStr c = zel::string::String::from_utf8_lossy(zel::Bytes(data, size));
    if (c.is_borrowed() != valid) fail("borrowed exactly when valid");
    zel::Str t = c.as_str();
    if (std::string(t.chars, t.len) != lossy) fail("lossy text");
    if (zel::str::count::count_chars(t) != chars) fail("count_chars");
    if (t.len >= 32 && zel::str::count::do_count_chars(t) != chars) fail("do_count_chars");
    return 0;
}
