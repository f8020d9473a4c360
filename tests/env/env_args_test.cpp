// The argument list from a saved vector the test controls (the saver is
// internal): a null entry before the count ends the list, a null vector
// means no arguments, and the saved vector is never changed.
#include <gtest/gtest.h>

#include <string>

#include "zel/system/env/env.hpp"
#include "zel/system/sys/args/unix.hpp"

namespace {

std::vector<std::string> all(zel::env::ArgsOs a) {
    std::vector<std::string> v;
    for (zel::Option<zel::env::OsString> s = a.next(); s.is_some(); s = a.next())
        v.emplace_back(reinterpret_cast<const char*>(s.value_unchecked().as_bytes().ptr), s.value_unchecked().len());
    return v;
}

const zel::u8* u(const char* s) { return reinterpret_cast<const zel::u8*>(s); }

TEST(EnvArgsSaved, NullEntryEndsTheListAndCopiesAreIndependent) {
    zel::Slice<const zel::u8* const> saved = zel::sys::args::unix_::imp::argv();
    const zel::u8* v[] = {u("prog"), u("a"), nullptr, u("after")};
    zel::sys::args::unix_::imp::save(4, v);
    EXPECT_EQ(all(zel::env::args_os()), (std::vector<std::string>{"prog", "a"}));
    // Both ends, exact length.
    zel::env::ArgsOs a = zel::env::args_os();
    EXPECT_EQ(a.len(), 2u);
    zel::Option<zel::env::OsString> back = a.next_back();
    ASSERT_TRUE(back.is_some());
    EXPECT_EQ(back.value_unchecked().len(), 1u);
    EXPECT_EQ(a.len(), 1u);
    EXPECT_EQ(v[1][0], 'a');
    EXPECT_EQ(v[2], nullptr);

    zel::sys::args::unix_::imp::save(0, nullptr);
    EXPECT_TRUE(all(zel::env::args_os()).empty());
    zel::sys::args::unix_::imp::save(3, nullptr);
    EXPECT_TRUE(all(zel::env::args_os()).empty());

    zel::sys::args::unix_::imp::save(static_cast<zel::isize>(saved.len), saved.ptr);
    // GoogleTest took its own flags out of the vector and nulled the ends:
    // the list stops at the first null.
    size_t before_null = 0;
    while (before_null < saved.len && saved[before_null] != nullptr) ++before_null;
    EXPECT_EQ(zel::env::args_os().len(), before_null);
}

}  // namespace
