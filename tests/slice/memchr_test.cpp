// memchr/memrchr against the C library's: every length up to a few words,
// every start alignment, matches in the head, the word loop and the tail,
// and bytes that differ from the needle only in the high bit (which a
// wrong word test would take for matches).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel/base/slice/memchr.hpp"

using namespace zel;

namespace {

Option<usize> oracle_first(u8 x, const u8* p, usize n) {
    const void* at = n == 0 ? nullptr : std::memchr(p, x, n);
    if (at == nullptr) return None;
    return Option<usize>(static_cast<usize>(static_cast<const u8*>(at) - p));
}

Option<usize> oracle_last(u8 x, const u8* p, usize n) {
    const void* at = n == 0 ? nullptr : ::memrchr(p, x, n);
    if (at == nullptr) return None;
    return Option<usize>(static_cast<usize>(static_cast<const u8*>(at) - p));
}

std::string show(Option<usize> o) { return o.is_some() ? std::to_string(o.value()) : "none"; }

}  // namespace

TEST(Memchr, AgreesWithTheCLibraryAtEveryLengthAlignmentAndPosition) {
    // Needles: an ordinary byte, zero, and the two ends of the high half.
    const u8 needles[] = {'\n', 0x00, 0x80, 0xff};
    std::vector<u8> storage(96 + 16);
    for (u8 x : needles) {
        // Filler that shares the needle's low seven bits but not its top
        // bit, and filler one below it (a borrow across lanes).
        const u8 fillers[] = {static_cast<u8>(x ^ 0x80), static_cast<u8>(x - 1)};
        for (u8 fill : fillers) {
            for (usize align = 0; align < 8; ++align) {
                for (usize len = 0; len <= 72; ++len) {
                    u8* p = storage.data() + align;
                    for (usize a = 0; a <= len; ++a) {
                        for (usize b = a; b <= len; b += 5) {
                            std::memset(p, fill, len);
                            if (a < len) p[a] = x;
                            if (b < len) p[b] = x;
                            Bytes h(p, len);
                            Option<usize> f = slice::memchr::memchr(x, h);
                            Option<usize> l = slice::memchr::memrchr(x, h);
                            ASSERT_EQ(show(f), show(oracle_first(x, p, len)))
                                << "x=" << int(x) << " align=" << align << " len=" << len << " a=" << a << " b=" << b;
                            ASSERT_EQ(show(l), show(oracle_last(x, p, len)))
                                << "x=" << int(x) << " align=" << align << " len=" << len << " a=" << a << " b=" << b;
                        }
                    }
                }
            }
        }
    }
}

TEST(Memchr, EmptySliceHasNoMatch) {
    EXPECT_TRUE(slice::memchr::memchr(0, Bytes()).is_none());
    EXPECT_TRUE(slice::memchr::memrchr(0, Bytes()).is_none());
}
