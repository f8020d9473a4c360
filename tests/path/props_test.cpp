// Laws over generated paths: equality is equality of the component
// sequences, the order is theirs; joining and stripping the base give the
// joined part back; the ends of Components agree, however the iteration
// is split between them. Then pathlib as an oracle where its model is this
// one, and paths longer than the system's path limit.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "support.hpp"

using namespace path_test;

namespace {

// Returns twelve fixed edge cases and then random paths up to n in all. The list depends on the
// arguments alone, since the numbers come straight from mt19937 by remainder and not through a
// library distribution, so a failing path turns up again on the next run.
std::vector<std::string> generated(unsigned seed, size_t n) {
    // The empty piece lengthens the run of separators around it: "a", "" and "b" give at least
    // "a//b". Placed first, with another piece after it, it makes the path absolute even without
    // the leading slashes below.
    static const char* const pieces[] = {"a", "b", "ab", ".", "..", "", "c.d", "\xff", "\xc3\xa9", "..."};
    std::mt19937 rng(seed);
    std::vector<std::string> out = {"", "/", "//", ".", "./", "..", "a", "/a", "a/", "./a", "//a", "///a/./"};
    while (out.size() < n) {
        std::string p;
        if (rng() % 3 == 0) p.append(1 + rng() % 3, '/');
        size_t parts = rng() % 5;
        for (size_t i = 0; i < parts; ++i) {
            if (i) p.append(rng() % 4 == 0 ? 2 : 1, '/');
            p += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        }
        if (rng() % 4 == 0) p += "/";
        out.push_back(p);
    }
    return out;
}

// Compares with Component's own equality, which the path-level operators are then measured
// against. Sizes come first, so that b[i] is in range.
bool same_components(const std::vector<Component>& a, const std::vector<Component>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

TEST(PathLaws, EqualityAndOrderAreThoseOfTheComponents) {
    std::vector<std::string> ps = generated(1, 160);
    for (const auto& x : ps)
        for (const auto& y : ps) {
            std::vector<Component> a = forward(path_of(x).components()), b = forward(path_of(y).components());
            bool eq = same_components(a, b);
            EXPECT_EQ(path_of(x) == path_of(y), eq) << '"' << x << "\" \"" << y << '"';
            bool lt = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](const Component& l, const Component& r) { return l < r; });
            EXPECT_EQ(path_of(x) < path_of(y), lt) << '"' << x << "\" \"" << y << '"';
        }
}

TEST(PathLaws, JoinThenStripGivesThePartBack) {
    std::vector<std::string> ps = generated(2, 120);
    for (const auto& base : ps)
        for (const auto& part : ps) {
            // An absolute part replaces the base, as "a" joined with "/b" gives "/b", so the base
            // need not be there to strip.
            if (path_of(part).is_absolute()) continue;
            // rest borrows the bytes of this buffer, so it has to stay a named object until the
            // last check.
            PathBuf joined = path_of(base).join(path_of(part));
            auto rest = joined.as_path().strip_prefix(path_of(base));
            ASSERT_TRUE(rest.is_ok()) << '"' << base << "\" + \"" << part << '"';
            // A leading "." of the part is no component once it follows a base.
            std::vector<Component> want = forward(path_of(part).components());
            // For "a" and "./b" the join "a/./b" has the components "a" and "b", so the rest is
            // "b" alone. With an empty base the join is "./b" and the "." stays.
            if (!base.empty() && !want.empty() && want[0].kind == zel::path::ComponentKind::CurDir)
                want.erase(want.begin());
            EXPECT_TRUE(same_components(forward(rest.value().components()), want))
                << '"' << base << "\" + \"" << part << "\" gave \"" << str_of(rest.value()) << '"';
            EXPECT_TRUE(joined.as_path().starts_with(path_of(base)));
        }
}

TEST(PathLaws, BothEndsAgree) {
    for (const auto& p : generated(3, 400)) {
        std::vector<Component> f = forward(path_of(p).components());
        std::vector<Component> b = backward(path_of(p).components());
        std::reverse(b.begin(), b.end());
        ASSERT_TRUE(same_components(f, b)) << '"' << p << '"';
        // Any split between the ends yields the same sequence, and the rest
        // in between has exactly the components not yet taken.
        for (size_t k = 0; k <= f.size(); ++k) {
            // For each k, the first k components are taken from the front and the others from the
            // back; together they must give f.
            Components it = path_of(p).components();
            std::vector<Component> front, back;
            for (size_t i = 0; i < k; ++i) front.push_back(it.next().value());
            // The rest is parsed again from its bytes. For "a/./b" after "a" it must read "b" and
            // not "./b", whose leading "." would count as a component.
            std::vector<Component> mid = forward(Components(it.as_path().as_bytes()));
            // A copy is drained, so that the iterator still holds its place for the message below.
            Components rest = it;
            for (Option<Component> c = rest.next_back(); c.is_some(); c = rest.next_back()) back.push_back(c.value());
            EXPECT_TRUE(rest.next().is_none()) << "both ends have met";
            front.insert(front.end(), back.rbegin(), back.rend());
            EXPECT_TRUE(same_components(front, f)) << '"' << p << "\" split at " << k;
            if (k > 0) {
                std::vector<Component> tail(f.begin() + static_cast<long>(k), f.end());
                EXPECT_TRUE(same_components(mid, tail))
                    << '"' << p << "\" rest after " << k << ": \"" << str_of(it.as_path()) << '"';
            }
        }
    }
}

TEST(PathLaws, ParentAndFileNameRebuildThePath) {
    for (const auto& p : generated(4, 300)) {
        Path path = path_of(p);
        Option<Path> parent = path.parent();
        std::vector<Component> all = forward(path.components());
        if (parent.is_none()) {
            EXPECT_TRUE(all.empty() || (all.size() == 1 && all[0].kind == zel::path::ComponentKind::RootDir)) << p;
            continue;
        }
        std::vector<Component> up = forward(parent.value().components());
        all.pop_back();
        EXPECT_TRUE(same_components(up, all)) << '"' << p << "\" parent \"" << str_of(parent.value()) << '"';
        PathBuf b = PathBuf::from(path);
        EXPECT_TRUE(b.pop());
        // Equality of components would let "a/" pass for "a"; here the two must agree byte for
        // byte.
        EXPECT_EQ(str_of(b), str_of(parent.value())) << "pop cuts to the parent's bytes";
    }
}

// Reads two hex digits a byte, so "2f61" gives "/a". "_" stands for the empty string, which a
// field read with >> can't express.
std::string unhex(const std::string& h) {
    std::string out;
    if (h == "_") return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The inverse of unhex. Hex keeps spaces, commas and newlines in a name from breaking up the
// fields of a line.
std::string hex(Bytes b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.len; ++i) out += {d[b[i] >> 4], d[b[i] & 15]};
    return out.empty() ? "_" : out;
}

// "/a" gives "2f,61": the root comes from the iterator as the name "/".
std::string hex_parts(Path p) {
    std::string out;
    zel::path::Iter it = p.iter();
    for (Option<zel::ffi::os_str::OsStr> s = it.next(); s.is_some(); s = it.next())
        out += (out.empty() ? "" : ",") + hex(s.value().as_bytes());
    return out.empty() ? "_" : out;
}

// None and empty both become "_", so a comparison through this can't tell the extension of "foo"
// from that of "foo.".
std::string hex_of(Option<zel::ffi::os_str::OsStr> s) { return s.is_none() ? "_" : hex(s.value().as_bytes()); }

// A line holds a kind and a path in hex. Kind "p" goes on with the components, parent, name, stem
// and suffix; any other kind with a base and what is left after stripping it. "-" marks none.
TEST(PathLaws, AgreesWithPathlib) {
    std::ifstream in(ZEL_PATHLIB_CASES);
    ASSERT_TRUE(in) << ZEL_PATHLIB_CASES;
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        std::istringstream f(line);
        std::string kind, ph;
        f >> kind >> ph;
        std::string p = unhex(ph);
        Path path = path_of(p);
        if (kind == "p") {
            std::string parts, parent, name, stem, suffix;
            f >> parts >> parent >> name >> stem >> suffix;
            EXPECT_EQ(hex_parts(path), parts) << line;
            Option<Path> up = path.parent();
            if (parent == "-") {
                EXPECT_TRUE(up.is_none()) << line;
            } else {
                ASSERT_TRUE(up.is_some()) << line;
                EXPECT_EQ(hex_parts(up.value()), parent) << line;
            }
            if (name != "-") {
                EXPECT_EQ(hex_of(path.file_name()), name) << line;
                EXPECT_EQ(hex_of(path.file_stem()), stem) << line;
                EXPECT_EQ(hex_of(path.extension()), suffix) << line;
            }
        } else {
            std::string bh, rel;
            f >> bh >> rel;
            std::string b = unhex(bh);
            auto r = path.strip_prefix(path_of(b));
            EXPECT_EQ(r.is_ok(), rel != "-") << line;
            EXPECT_EQ(path.starts_with(path_of(b)), rel != "-") << line;
            // Both are asked, because a mismatch has only been recorded above and value() needs a
            // success.
            if (r.is_ok() && rel != "-") {
                EXPECT_EQ(hex_parts(r.value()), rel) << line;
            }
        }
    }
    // An empty or cut-off case file would otherwise pass without checking much or anything.
    EXPECT_GT(n, 5000u);
}

TEST(PathLaws, PathsLongerThanThePathLimit) {
    // 5000 bytes in 1000 names, and one name of 4100 bytes.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "/d" + std::to_string(i % 100 + 100);
    ASSERT_GT(many.size(), 4096u);
    Path p = path_of(many);
    EXPECT_EQ(forward(p.components()).size(), 1001u);
    EXPECT_EQ(backward(p.components()).size(), 1001u);
    EXPECT_EQ(str_of(p.parent().value()), many.substr(0, many.size() - 5));
    EXPECT_EQ(str_of(p.file_name().value()), "d199");
    // Each name takes five bytes with its slash, so 2500 falls just after the 500th name; the tail
    // starts one byte later to leave out the separator that join puts back.
    std::string half = many.substr(0, 2500), tail = many.substr(2501);
    EXPECT_TRUE(p.starts_with(path_of(half)));
    EXPECT_EQ(str_of(p.strip_prefix(path_of(half)).value()), tail);
    PathBuf j = path_of(half).join(path_of(tail));
    EXPECT_EQ(str_of(j), many);
    EXPECT_TRUE(j.as_path() == p);
    EXPECT_EQ(shown(p.display()), many);
    EXPECT_FALSE(p.is_dir()) << "ENAMETOOLONG answers false";
    EXPECT_FALSE(p.is_file());
    EXPECT_FALSE(p.is_symlink());

    std::string name(4100, 'n');
    std::string one = "/x/" + name + ".ext";
    Path q = path_of(one);
    EXPECT_EQ(str_of(q.file_stem().value()), name);
    EXPECT_EQ(str_of(q.with_extension(os_of("e2"))), "/x/" + name + ".e2");
    // The ".." removes the name with the extension and the "." disappears, which leaves "/x/", the
    // long name and "/y".
    std::string up = one + "/../" + name + "/./y";
    auto norm = path_of(up).normalize_lexically();
    ASSERT_TRUE(norm.is_ok());
    EXPECT_EQ(str_of(norm.value()), "/x/" + name + "/y");
}

}  // namespace
