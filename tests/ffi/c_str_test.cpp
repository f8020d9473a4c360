// C strings and byte strings: the checked constructors and their errors,
// the exact allocations of owned C strings, strlen-measured pointers, and
// the lossy Display (against Python) and escaping Debug of the bytes.
//
// This program defines the allocator shim itself (support/alloc_shim.hpp),
// so the tests see every allocation a C string makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/alloc_shim.hpp"
#include "zel/alloc_layer/ffi/c_str.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/bstr.hpp"
#include "zel/base/ffi/c_str.hpp"
#include "zel/system/panic/catch_unwind.hpp"

// The tests compare the addresses of freed blocks with those the shim saw;
// they never read through them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

using namespace zel;
using ffi::c_str::CStr;
using ffi::c_str::CString;

namespace {

using zel_test::alloc_shim::Call;
using zel_test::alloc_shim::Op;
using zel_test::alloc_shim::recorded;

// The expected record of an allocation has no address in it, so the tests take the block's address
// from the string itself and look for it in the later calls.
Call alloc_call(usize size) { return Call{Op::Alloc, nullptr, 0, size, 1}; }
Call realloc_call(void* p, usize old_size, usize size) { return Call{Op::Realloc, p, old_size, size, 1}; }
// A free is expected to name the full size of the block, here in both size fields; a string that
// lost track of its length would fail the comparison.
Call dealloc_call(void* p, usize size) { return Call{Op::Dealloc, p, size, size, 1}; }

}  // namespace

namespace {

std::string to_std(const string::String& s) { return std::string(s.as_str().chars, s.len()); }
template <typename T> std::string shown(const T& v) { return to_std(zel::format<"{}">(v)); }
template <typename T> std::string debug(const T& v) { return to_std(zel::format<"{:?}">(v)); }

// Borrows from s. A temporary argument is fine where the result owns its bytes or is only asked
// for its error, but not where a borrowed C string is read later.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
// The room is reserved before the bytes go in, so the vector keeps exactly the capacity asked for.
// That holds only while capacity is at least s.size(); a smaller value would make the vector grow.
vec::Vec<u8> vec_of(const std::string& s, usize capacity) {
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(capacity);
    v.extend_from_slice(bytes_of(s));
    return v;
}
// The value of a result that must be Ok, moved out.
template <typename T, typename E> T ok(Result<T, E>&& r) { return std::move(r.value()); }
std::string str_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

}  // namespace

// ------------------------------------------------------------ error texts

TEST(CStrErrors, DisplayAndDebugTexts) {
    using ffi::c_str::FromBytesUntilNulError;
    using ffi::c_str::FromBytesWithNulError;
    // The explicit length keeps the bytes after the zero; built from the literal alone, the string
    // would end at "a".
    std::string anb("a\0b", 3);

    auto nul = CString::new_(bytes_of(anb));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(shown(nul.error()), "nul byte found in provided data at position: 1");
    // The error carries the bytes as they were given, 97, 0, 98, without an added terminator.
    EXPECT_EQ(debug(nul.error()), "NulError(1, [97, 0, 98])");

    // Of the two zeros in these five bytes the one at 4 is a proper terminator; the one at 2 comes
    // before the end and is the one reported.
    auto interior = CString::from_vec_with_nul(vec_of(std::string("ab\0c\0", 5), 5));
    ASSERT_TRUE(interior.is_err());
    EXPECT_EQ(shown(interior.error()), "data provided contains an interior nul byte at pos 2");
    EXPECT_EQ(debug(interior.error()), "FromVecWithNulError { error_kind: InteriorNul(2), bytes: [97, 98, 0, 99, 0] }");
    auto unterminated = CString::from_vec_with_nul(vec_of("ab", 2));
    ASSERT_TRUE(unterminated.is_err());
    EXPECT_EQ(shown(unterminated.error()), "data provided is not nul terminated");
    EXPECT_EQ(debug(unterminated.error()), "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [97, 98] }");

    auto b_interior = CStr::from_bytes_with_nul(bytes_of(std::string("a\0b\0", 4)));
    ASSERT_TRUE(b_interior.is_err());
    EXPECT_EQ(b_interior.error(), FromBytesWithNulError::interior_nul(1));
    EXPECT_EQ(shown(b_interior.error()), "data provided contains an interior nul byte at byte position 1");
    EXPECT_EQ(debug(b_interior.error()), "InteriorNul { position: 1 }");
    // Without a zero anywhere there is no position to report, so this error is told apart by its
    // kind alone.
    auto b_unterminated = CStr::from_bytes_with_nul(bytes_of("ab"));
    ASSERT_TRUE(b_unterminated.is_err());
    EXPECT_EQ(b_unterminated.error(), FromBytesWithNulError::not_nul_terminated());
    EXPECT_EQ(shown(b_unterminated.error()), "data provided is not nul terminated");
    EXPECT_EQ(debug(b_unterminated.error()), "NotNulTerminated");

    // The until-NUL search accepts anything after the first zero, so it fails just when there is
    // no zero at all.
    auto until = CStr::from_bytes_until_nul(bytes_of("abc"));
    ASSERT_TRUE(until.is_err());
    EXPECT_EQ(shown(until.error()), "data provided does not contain a nul");
    EXPECT_EQ(debug(until.error()), "FromBytesUntilNulError(())");

    // 0xff can start no UTF-8 sequence: one valid byte stands before it and the bad sequence is
    // one byte long, which gives the 1 and Some(1) below.
    auto not_utf8 = ok(CString::new_(bytes_of("a\xff"))).into_string();
    ASSERT_TRUE(not_utf8.is_err());
    EXPECT_EQ(shown(not_utf8.error()), "C string contained non-utf8 bytes");
    EXPECT_EQ(debug(not_utf8.error()),
              "IntoStringError { inner: \"a\\xff\", error: Utf8Error { valid_up_to: 1, error_len: Some(1) } }");
}

TEST(CStrErrors, OnlyTheFixedTextIsPaddedTheMessagesWithPositionsAreWrittenAsTheyAre) {
    auto nul = CString::new_(bytes_of(std::string("\0", 1)));
    ASSERT_TRUE(nul.is_err());
    // The message is 46 characters long, so a width of 50 would put four spaces in front if it
    // were applied.
    EXPECT_EQ(to_std(zel::format<"[{:>50}]">(nul.error())), "[nul byte found in provided data at position: 0]");
    auto bad = ok(CString::new_(bytes_of("\xc3"))).into_string();
    ASSERT_TRUE(bad.is_err());
    // This text has 33 characters and is padded to 36, hence the three spaces.
    EXPECT_EQ(to_std(zel::format<"[{:>36}]">(bad.error())), "[   C string contained non-utf8 bytes]");
}

// ------------------------------------------------------ borrowed C strings

TEST(CStr, FromBytesWithNulAndUntilNul) {
    struct Case {
        std::string in;
        int with_nul;   // -1 success, -2 not terminated, else interior position
        int until_len;  // length of the until-NUL string with its NUL, -1 none
    };
    // The two constructors part ways on a zero before the end: "ab\0cd" is refused by the first
    // with position 2, while the second takes "ab" and its zero, three bytes. The last two rows
    // put the first zero at 40 and at 17, well beyond the first machine word.
    const Case cases[] = {
        {std::string("\0", 1), -1, 1},
        {"ab", -2, -1},
        {"", -2, -1},
        {std::string("a\0b\0", 4), 1, 2},
        {std::string("ab\0cd", 5), 2, 3},
        {std::string("abc\0", 4), -1, 4},
        {std::string(40, 'x') + std::string("\0", 1), -1, 41},
        {std::string(17, 'x') + std::string("\0", 1) + std::string(30, 'y'), 17, 18},
    };
    for (const Case& c : cases) {
        auto w = CStr::from_bytes_with_nul(bytes_of(c.in));
        if (c.with_nul == -1) {
            ASSERT_TRUE(w.is_ok()) << debug(zel::str::lossy::Debug{zel::str::utf8_chunks(bytes_of(c.in))});
            // The same address shows that the checked constructor views the input in place, so the
            // input has to outlive the C string.
            EXPECT_EQ(w.value().ptr, bytes_of(c.in).ptr);
            // The count leaves out the terminator, which is why a lone zero byte counts as empty.
            EXPECT_EQ(w.value().count_bytes(), c.in.size() - 1);
            EXPECT_EQ(w.value().is_empty(), c.in.size() == 1);
        } else {
            ASSERT_TRUE(w.is_err());
            if (c.with_nul == -2) {
                EXPECT_EQ(w.error(), ffi::c_str::FromBytesWithNulError::not_nul_terminated());
            } else {
                EXPECT_EQ(w.error(), ffi::c_str::FromBytesWithNulError::interior_nul(c.with_nul));
            }
        }
        auto u = CStr::from_bytes_until_nul(bytes_of(c.in));
        if (c.until_len == -1) {
            EXPECT_TRUE(u.is_err());
        } else {
            ASSERT_TRUE(u.is_ok());
            EXPECT_EQ(u.value().to_bytes_with_nul().len, static_cast<usize>(c.until_len));
            // until_len includes the zero and to_bytes does not, hence the one less.
            EXPECT_EQ(str_of(u.value().to_bytes()), c.in.substr(0, c.until_len - 1));
        }
    }
}

// from_bytes_until_nul and from_ptr measure what strlen measures, at every
// alignment of the start and with the NUL in the head, the word loop and the
// tail of the search; the owned string taken back with from_raw as well.
TEST(CStr, MeasuredLikeStrlen) {
    // The highest start is 7 and each round fills 150 bytes from there, so 157 of the 160 bytes
    // are used at most.
    std::vector<char> storage(160);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(13);
    for (usize align = 0; align < 8; ++align) {
        for (usize nul_at = 0; nul_at < 100; ++nul_at) {
            char* p = storage.data() + align;
            // The values run from 1 to 255, so the filling never makes a zero of its own and the
            // first zero is the one planted at nul_at.
            for (usize i = 0; i < 150; ++i) p[i] = static_cast<char>(1 + rng() % 255);
            p[nul_at] = 0;
            // Seven bytes on, the second zero shares an eight-byte word with the first if that one
            // begins the word, and otherwise falls in the next word.
            if (nul_at + 7 < 150) p[nul_at + 7] = 0;  // a later NUL must not matter
            usize expect = std::strlen(p);
            auto u = CStr::from_bytes_until_nul(Bytes(reinterpret_cast<const u8*>(p), 150));
            ASSERT_TRUE(u.is_ok());
            ASSERT_EQ(u.value().count_bytes(), expect) << "align " << align << " nul at " << nul_at;
            ASSERT_EQ(CStr::from_ptr(p).count_bytes(), expect);
            ASSERT_EQ(CStr::from_ptr(p).to_bytes_with_nul().len, expect + 1);

            CString owned = CStr::from_ptr(p).to_owned();
            // into_raw hands the block over without freeing it. It has to go back through
            // from_raw, as it does below, or it would leak.
            char* raw = owned.into_raw();
            ASSERT_EQ(std::strlen(raw), expect);
            // Only the calls made while the lambda runs are compared. The string was made before,
            // so all that is left to see is its free.
            auto calls = recorded([&] {
                CString back = CString::from_raw(raw);
                // from_raw is given no length, so the size to free rests on where the first zero
                // is. Writing a zero earlier into raw before this would make that size too small.
                EXPECT_EQ(back.count_bytes(), std::strlen(p));
                EXPECT_EQ(std::memcmp(back.as_ptr(), p, expect + 1), 0);
            });
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], dealloc_call(raw, expect + 1)) << "freed with the length strlen gives";
        }
    }
}

TEST(CStr, TextAndComparisons) {
    CStr a = CStr::from_ptr("abc");
    auto s = a.to_str();
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(s.value(), Str("abc"));
    // These are the first two bytes of a three-byte character. The error has no length because the
    // input ended too early, not because a wrong byte came.
    CStr bad = CStr::from_ptr("ab\xe2\x82");
    auto e = bad.to_str();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().valid_up_to(), 2u);
    EXPECT_TRUE(e.error().error_len().is_none());
    {
        auto lossy = bad.to_string_lossy();
        EXPECT_TRUE(lossy.is_owned());
        // The two bytes of the unfinished character give one replacement character together, not
        // one each.
        EXPECT_EQ(lossy.as_str(), Str("ab\xef\xbf\xbd"));
        auto valid = a.to_string_lossy();
        EXPECT_TRUE(valid.is_borrowed());
        // Valid text needs no copy: the lossy text points at the C string's own bytes and so must
        // not outlive them.
        EXPECT_EQ(valid.as_str().chars, a.as_ptr());
    }
    // The order of the bytes without the NUL, as strcmp sees it (unsigned).
    const char* words[] = {"", "a", "ab", "abc", "abd", "b", "\x7f", "\x80", "\xff", "\xff\x01"};
    // Each word meets each word in both orders and also itself, so equality and both directions of
    // the order are covered. The neighbours \x7f and \x80 catch a signed comparison, in which \x80
    // would be -128 and come first.
    for (const char* x : words) {
        for (const char* y : words) {
            int c = std::strcmp(x, y);
            CStr cx = CStr::from_ptr(x), cy = CStr::from_ptr(y);
            EXPECT_EQ(cx == cy, c == 0) << x << " " << y;
            EXPECT_EQ(cx < cy, c < 0) << x << " " << y;
            EXPECT_EQ(cx > cy, c > 0) << x << " " << y;
            // The owned strings are compared as well, as they have to give the same order as the
            // borrowed ones they were copied from.
            CString ox = cx.to_owned(), oy = cy.to_owned();
            EXPECT_EQ(ox < oy, c < 0);
            EXPECT_EQ(ox == oy, c == 0);
        }
    }
}

// -------------------------------------------------------- owned C strings

TEST(CString, NewAllocatesExactlyLengthPlusOneAndFreesThat) {
    for (usize len : {usize{0}, usize{1}, usize{7}, usize{8}, usize{15}, usize{16}, usize{100}, usize{4096}}) {
        std::string text(len, 'q');
        // Kept outside the lambda, because the string is gone by the time the recorded free is
        // compared with its address.
        void* p = nullptr;
        auto calls = recorded([&] {
            CString s = ok(CString::new_(bytes_of(text)));
            p = const_cast<char*>(s.as_ptr());
            EXPECT_EQ(s.count_bytes(), len);
            EXPECT_EQ(s.as_bytes_with_nul().len, len + 1);
            EXPECT_EQ(s.as_ptr()[len], 0);
            EXPECT_EQ(str_of(s.as_bytes()), text);
        });
        // One allocation and one free, so the terminator's byte is part of the first request and
        // not added by growing. The std::string copies made inside the lambda do not show up in
        // the count.
        ASSERT_EQ(calls.size(), 2u) << len;
        EXPECT_EQ(calls[0], alloc_call(len + 1));
        EXPECT_EQ(calls[1], dealloc_call(p, len + 1));
    }
    // A text and a mutable byte slice take the same road.
    auto calls = recorded([] {
        CString s = ok(CString::new_(Str("text")));
        u8 m[] = {'m', 'u', 't'};
        CString t = ok(CString::new_(BytesMut(m, 3)));
        EXPECT_EQ(str_of(t.as_bytes()), "mut");
    });
    // Two allocations, then two frees as the lambda ends. The sizes are the text plus its zero: 4
    // + 1 for "text" and 3 + 1 for "mut".
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], alloc_call(5));
    EXPECT_EQ(calls[1], alloc_call(4));
}

TEST(CString, EmptyAndDefaultHoldOneZeroByte) {
    // The first round passes an empty slice, the second uses the default. Both own a block of one
    // byte, so the pointer can be read as a C string and the free is the same as for other
    // lengths.
    for (int which = 0; which < 2; ++which) {
        void* p = nullptr;
        auto calls = recorded([&] {
            CString s = which == 0 ? ok(CString::new_(Bytes())) : CString::default_();
            p = const_cast<char*>(s.as_ptr());
            EXPECT_TRUE(s.is_empty());
            EXPECT_EQ(s.as_bytes_with_nul().len, 1u);
            EXPECT_EQ(s.as_ptr()[0], 0);
        });
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], alloc_call(1));
        EXPECT_EQ(calls[1], dealloc_call(p, 1));
    }
}

TEST(CString, InteriorNulGivesTheCopyBack) {
    std::string anb("a\0b", 3);
    auto calls = recorded([&] {
        auto r = CString::new_(bytes_of(anb));
        // A fatal assertion inside a lambda leaves the lambda only; the checks after recorded
        // still run.
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().nul_position(), 1u);
        vec::Vec<u8> back = r.error().into_vec();
        EXPECT_EQ(str_of(back.as_slice()), anb);
        // The copy was made with room for the terminator, 3 + 1, before the data was refused. The
        // length stays 3, so the spare byte shows in the capacity alone.
        EXPECT_EQ(back.capacity(), 4u);
    });
    // Taking the vector out of the error moves it: there is no second allocation, and the one free
    // comes when back ends.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], alloc_call(4));
}

// The vector roads: full vectors grow by exactly one byte; spare capacity
// is given back by one re-allocation to exactly length + 1.
TEST(CString, FromVectorGrowsByOneOrShrinksToFit) {
    struct Case {
        usize len, cap;
    };
    // Only {3, 4} has exactly the one spare byte the terminator needs. The other rows are full or
    // have too much room, and two of them start from an empty text, with and without a block.
    const Case cases[] = {{0, 0}, {3, 3}, {8, 8}, {3, 4}, {3, 16}, {0, 8}, {100, 100}, {100, 1000}};
    for (const Case& c : cases) {
        // Road 0 searches the vector for zeros first, road 1 takes it unchecked. What they do with
        // the storage has to be the same. The vector is moved away, so each round builds its own.
        for (int road = 0; road < 2; ++road) {
            std::string text(c.len, 'v');
            vec::Vec<u8> v = vec_of(text, c.cap);
            ASSERT_EQ(v.capacity(), c.cap);
            // A vector without capacity owns no block, so there is no earlier address to expect
            // and the first call is a plain allocation.
            void* before = c.cap == 0 ? nullptr : v.data();
            void* after = nullptr;
            auto calls = recorded([&] {
                CString s = road == 0 ? ok(CString::new_(std::move(v))) : CString::from_vec_unchecked(std::move(v));
                after = const_cast<char*>(s.as_ptr());
                EXPECT_EQ(str_of(s.as_bytes()), text);
                EXPECT_EQ(s.as_bytes_with_nul().len, c.len + 1);
                EXPECT_EQ(s.as_ptr()[c.len], 0);
            });
            // Traced: {3, 4} has room already and shows just the free; {3, 3} goes from 3 to 4
            // bytes and {3, 16} from 16 to 4, each with one re-allocation before the free.
            ASSERT_EQ(calls.size(), c.len + 1 == c.cap ? 1u : 2u) << c.len << "/" << c.cap;
            if (c.cap == 0) {
                EXPECT_EQ(calls[0], alloc_call(1));
            } else if (c.cap != c.len + 1) {
                EXPECT_EQ(calls[0], realloc_call(before, c.cap, c.len + 1)) << c.len << "/" << c.cap;
            }
            // The free is matched against the address taken from the finished string, as a
            // re-allocation may have moved the block.
            EXPECT_EQ(calls.back(), dealloc_call(after, c.len + 1));
        }
    }
}

TEST(CString, FromVecWithNulShrinksOnlyWhenThereIsSpare) {
    // The four bytes already include the zero, so nothing needs to grow. Capacity 4 is exact and
    // left alone; 5 and 64 are cut to 4.
    for (usize cap : {usize{4}, usize{5}, usize{64}}) {
        vec::Vec<u8> v = vec_of(std::string("abc\0", 4), cap);
        void* before = v.data();
        void* after = nullptr;
        auto calls = recorded([&] {
            CString s = ok(CString::from_vec_with_nul(std::move(v)));
            after = const_cast<char*>(s.as_ptr());
            EXPECT_EQ(str_of(s.as_bytes()), "abc");
        });
        if (cap == 4) {
            ASSERT_EQ(calls.size(), 1u);
        } else {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0], realloc_call(before, cap, 4));
        }
        EXPECT_EQ(calls.back(), dealloc_call(after, 4));
    }
    // The refused vector comes back untouched.
    vec::Vec<u8> v = vec_of(std::string("a\0b", 3), 10);
    // The zero at 1 is not the last byte, so the vector is refused. The same address and the
    // capacity of 10 below show that the trimming happens only after the bytes have been accepted.
    void* p = v.data();
    auto r = CString::from_vec_with_nul(std::move(v));
    ASSERT_TRUE(r.is_err());
    vec::Vec<u8> back = r.error().into_bytes();
    EXPECT_EQ(back.data(), p);
    EXPECT_EQ(back.capacity(), 10u);
    EXPECT_EQ(back.len(), 3u);
}

TEST(CString, IntoBytesIntoStringAndCopies) {
    // The é takes two bytes in UTF-8, so the five characters are six bytes, and seven with the
    // terminator.
    CString s = ok(CString::new_(Str("héllo")));
    void* p = const_cast<char*>(s.as_ptr());
    vec::Vec<u8> b = s.into_bytes();
    EXPECT_EQ(b.len(), 6u);
    // into_bytes takes the zero off the length but leaves the block as it is, so one byte is
    // spare. The next from_vec_unchecked can put the terminator there without a new block.
    EXPECT_EQ(b.capacity(), 7u);
    EXPECT_EQ(b.data(), p);
    CString again = CString::from_vec_unchecked(std::move(b));
    vec::Vec<u8> with = again.into_bytes_with_nul();
    EXPECT_EQ(with.len(), 7u);
    EXPECT_EQ(with.capacity(), 7u);
    EXPECT_EQ(with[6], 0);

    // into_string: the text keeps the storage; a failure gives the string
    // back in place, without an allocation.
    CString t = ok(CString::from_vec_with_nul(std::move(with)));
    auto text = t.into_string();
    ASSERT_TRUE(text.is_ok());
    EXPECT_EQ(text.value().as_str(), Str("héllo"));
    CString bad = ok(CString::new_(bytes_of("ok\xff")));
    void* q = const_cast<char*>(bad.as_ptr());
    // The only call expected is the free at the end: the failed conversion carries the string
    // inside its error, and into_cstring moves it out again with the same address.
    auto calls = recorded([&] {
        auto r = bad.into_string();
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().utf8_error().valid_up_to(), 2u);
        CString back = r.error().into_cstring();
        EXPECT_EQ(back.as_ptr(), q);
        EXPECT_EQ(str_of(back.as_bytes()), "ok\xff");
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], dealloc_call(q, 4));

    // Copies are exact; clone_into reuses the target and ends exact too.
    CStr src = CStr::from_ptr("copy me");
    // 20 characters and the zero make a block of 21 bytes; the source needs 7 + 1, which explains
    // the 21 and 8 in the re-allocation below.
    CString target = ok(CString::new_(Str("a much longer target")));
    void* tp = const_cast<char*>(target.as_ptr());
    auto copy_calls = recorded([&] {
        CString c = src.to_owned();
        EXPECT_EQ(c.as_c_str(), src);
        src.clone_into(target);
    });
    // In order: the allocation for c, the target's block cut to size, and the free of c as the
    // lambda ends. The target lives on outside, so its own free is not among them.
    ASSERT_EQ(copy_calls.size(), 3u);
    EXPECT_EQ(copy_calls[0], alloc_call(8));
    EXPECT_EQ(copy_calls[1], realloc_call(tp, 21, 8));
    EXPECT_EQ(copy_calls[2].op, Op::Dealloc);
    EXPECT_EQ(target.as_c_str(), src);
}

// A panic, caught: the length is refused before a byte is read.
TEST(CString, LengthWhoseSuccessorOverflowsASignedWordIsACapacityOverflow) {
    // Just one byte stands behind the lengths claimed below, so any attempt to copy or search the
    // data would run far out of bounds.
    static const u8 byte = 'x';
    // Adding the terminator to the first length, 2^64 - 1, wraps to 0; adding it to the second,
    // 2^63 - 1, gives 2^63, one more than a signed 64-bit word holds.
    for (usize len : {~usize{0}, (usize{1} << 63) - 1}) {
        auto r = zel::catch_unwind([&] { (void)CString::new_(Bytes(&byte, len)); });
        ASSERT_TRUE(r.is_err()) << len;
        Str text = r.error().text();
        EXPECT_EQ(std::string(text.chars, text.len), "capacity overflow");
    }
}

// --------------------------------------------------------------- renderings

// ByteStr's Display with Python's decode('utf-8', 'replace') and str.format
// as the oracle; a C string's display adapter and its lossy text agree.
TEST(ByteStrDisplay, AgreesWithPythonLossyDecodingAndPadding) {
    std::ifstream in(ZEL_LOSSY_CASES);
    ASSERT_TRUE(in.good()) << "cannot read " << ZEL_LOSSY_CASES;
    auto unhex = [](const std::string& h) {
        std::string out;
        // Fields are split at white space, so an empty string cannot be written as nothing; the
        // underscore stands for it.
        if (h == "_") return out;
        for (usize i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return out;
    };
    std::string line;
    usize n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string request, input_hex, expect_hex;
        // The request is read up to the first white space and so cannot contain a space itself. A
        // blank line leaves it empty and ends in the failure below.
        fields >> request >> input_hex >> expect_hex;
        std::string input = unhex(input_hex), expect = unhex(expect_hex);
        bstr::ByteStr b{bytes_of(input)};
        // The inputs must be free of zero bytes: new_ would refuse them, and ok takes the value
        // without looking at the error.
        CString c = ok(CString::new_(bytes_of(input)));
        ffi::c_str::Display d = c.display();
        std::string got, via_c;
        // Format strings are template arguments and cannot come from the file at run time, so each
        // request in the file needs its own branch here.
        if (request == "{}") {
            got = shown(b);
            via_c = shown(d);
            // The lossy text has no width or precision, so it is compared for the plain request
            // only.
            EXPECT_EQ(to_std(c.to_string_lossy().into_owned()), expect) << input_hex;
        } else if (request == "{:>5}") {
            got = to_std(zel::format<"{:>5}">(b)), via_c = to_std(zel::format<"{:>5}">(d));
        } else if (request == "{:>7}") {
            got = to_std(zel::format<"{:>7}">(b)), via_c = to_std(zel::format<"{:>7}">(d));
        } else if (request == "{:<6}") {
            got = to_std(zel::format<"{:<6}">(b)), via_c = to_std(zel::format<"{:<6}">(d));
        } else if (request == "{:5}") {
            got = to_std(zel::format<"{:5}">(b)), via_c = to_std(zel::format<"{:5}">(d));
        } else if (request == "{:^9}") {
            // When the padding cannot be split evenly the extra one goes right: a text of four
            // characters in nine gets two spaces before it and three after.
            got = to_std(zel::format<"{:^9}">(b)), via_c = to_std(zel::format<"{:^9}">(d));
        } else if (request == "{:*^10}") {
            got = to_std(zel::format<"{:*^10}">(b)), via_c = to_std(zel::format<"{:*^10}">(d));
        } else if (request == "{:-^4}") {
            got = to_std(zel::format<"{:-^4}">(b)), via_c = to_std(zel::format<"{:-^4}">(d));
        } else if (request == "{:.3}") {
            // The precision counts characters and not bytes, so a replacement character counts as
            // one although it takes three bytes.
            got = to_std(zel::format<"{:.3}">(b)), via_c = to_std(zel::format<"{:.3}">(d));
        } else if (request == "{:.0}") {
            got = to_std(zel::format<"{:.0}">(b)), via_c = to_std(zel::format<"{:.0}">(d));
        } else if (request == "{:>8.2}") {
            // The text is cut first and padded afterwards: "abcd" becomes six spaces and "ab".
            got = to_std(zel::format<"{:>8.2}">(b)), via_c = to_std(zel::format<"{:>8.2}">(d));
        } else if (request == "{:*<6.4}") {
            got = to_std(zel::format<"{:*<6.4}">(b)), via_c = to_std(zel::format<"{:*<6.4}">(d));
        } else {
            // An unknown request ends the test, so a new kind of case cannot go by unchecked.
            FAIL() << "no compiled request for " << request;
        }
        EXPECT_EQ(got, expect) << request << " " << input_hex;
        EXPECT_EQ(via_c, expect) << request << " " << input_hex;
        ++n;
    }
    // A file that opens but holds no lines would otherwise pass without a single comparison.
    EXPECT_GT(n, 0u) << "the case file is empty";
}

TEST(ByteStrDebug, EscapesAsciiByTheByteTableAndInvalidBytesInLowerCaseHex) {
    struct Case {
        std::string in, out;
    };
    // Both kinds of quote are escaped here. \xed\xa0\x80 has the shape of a three-byte character
    // but encodes a surrogate, which UTF-8 forbids, so its bytes are written one by one.
    const Case cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {std::string("\0", 1), "\"\\0\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\"'\\", "\"\\\"\\'\\\\\""},
        {"\x01\x08\x0b\x0c\x0e\x1f\x7f", "\"\\x01\\x08\\x0b\\x0c\\x0e\\x1f\\x7f\""},
        {"\xff\xfe", "\"\\xff\\xfe\""},
        {"a\xe2\x82z", "\"a\\xe2\\x82z\""},
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
        {"é€😀", "\"é€😀\""},
        // Characters above 127: the character escape (controls, grapheme
        // extenders even after a base, format characters).
        {"\xc2\x85", "\"\\u{85}\""},
        {"e\xcc\x81", "\"e\\u{301}\""},
        {"\xe2\x80\x8b", "\"\\u{200b}\""},
        {"ok\xc3", "\"ok\\xc3\""},
    };
    for (const Case& c : cases) {
        bstr::ByteStr b{bytes_of(c.in)};
        EXPECT_EQ(debug(b), c.out) << c.out;
        // The width and precision of the request do not apply.
        EXPECT_EQ(to_std(zel::format<"{:>40.1?}">(b)), c.out);
        // A C string cannot hold a zero before its end, so such a case is checked as a byte string
        // only.
        if (c.in.find('\0') != std::string::npos) continue;
        CString s = ok(CString::new_(bytes_of(c.in)));
        // The owned string, the borrowed one and the display adapter must all give the same Debug
        // text as the byte string.
        EXPECT_EQ(debug(s), c.out);
        EXPECT_EQ(debug(s.as_c_str()), c.out);
        EXPECT_EQ(debug(s.display()), c.out);
    }
}
