// Every worked example of the path rules as one table: an operation, a
// path, an argument and the answer, with "-" for none, false or an error.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace path_test;

namespace {

// Quotes a present value so that an empty one stays distinct from none: the extension of "a."
// reads '' while that of ".bashrc" reads "-".
std::string opt(Option<zel::ffi::os_str::OsStr> o) { return o.is_some() ? "'" + str_of(o.value()) + "'" : "-"; }

// Runs one operation and returns its answer as text, so that answers of different types fit one
// table. Queries return at once; the editing operations come last and share a buffer. Both
// pointers must be non-null where they are read, since path_of takes the length with strlen. An
// operation not known here yields a text that equals no expected answer, so a misspelt row fails.
std::string eval(const std::string& op, const char* p, const char* arg) {
    Path path = path_of(p);
    if (op == "fwd") return debugged(path.components());
    if (op == "back") {
        std::string out;
        // Debug of Components prints in forward order, so the backward order has to be collected
        // with next_back and joined here, without the surrounding "Components([...])".
        for (const Component& c : backward(path.components())) out += (out.empty() ? "" : ", ") + debugged(c);
        return out;
    }
    if (op == "parent") {
        Option<Path> q = path.parent();
        return q.is_some() ? "'" + str_of(q.value()) + "'" : "-";
    }
    if (op == "file_name") return opt(path.file_name());
    if (op == "stem") return opt(path.file_stem());
    if (op == "prefix") return opt(path.file_prefix());
    if (op == "ext") return opt(path.extension());
    if (op == "starts") return path.starts_with(path_of(arg)) ? "true" : "false";
    if (op == "ends") return path.ends_with(path_of(arg)) ? "true" : "false";
    if (op == "strip") {
        auto r = path.strip_prefix(path_of(arg));
        return r.is_ok() ? "'" + str_of(r.value()) + "'" : shown(r.error());
    }
    if (op == "eq") return path == path_of(arg) ? "true" : "false";
    if (op == "lt") return path < path_of(arg) ? "true" : "false";
    if (op == "norm") {
        auto r = path.normalize_lexically();
        return r.is_ok() ? "'" + str_of(r.value()) + "'" : shown(r.error());
    }
    if (op == "with_ext") return "'" + str_of(path.with_extension(os_of(arg))) + "'";
    if (op == "with_name") return "'" + str_of(path.with_file_name(os_of(arg))) + "'";
    if (op == "join") return "'" + str_of(path.join(path_of(arg))) + "'";
    // Editing needs an owned buffer, as path only borrows the bytes of p.
    PathBuf b = PathBuf::from(path);
    // Stays empty for editors whose call gives no answer to record, so their rows begin directly
    // with the quoted path.
    std::string answer;
    if (op == "push") b.push(path_of(arg));
    else if (op == "pop") answer = b.pop() ? "true:" : "false:";
    else if (op == "set_ext") answer = b.set_extension(os_of(arg)) ? "true:" : "false:";
    else if (op == "add_ext") answer = b.add_extension(os_of(arg)) ? "true:" : "false:";
    else if (op == "set_name") b.set_file_name(os_of(arg));
    else if (op == "push_sep") b.push_trailing_sep();
    else if (op == "pop_sep") b.pop_trailing_sep();
    else if (op == "set_sep") b.set_trailing_sep(arg[0] == 't');
    else return "unknown operation " + op;
    // The buffer is printed after a refused edit too: for set_ext on "/" the answer "false:'/'"
    // checks both the result and that the path was left as it was.
    return answer + "'" + str_of(b) + "'";
}

struct Case {
    const char* op;
    const char* path;
    // A path, a name or an extension, depending on the operation; set_sep looks at the first
    // character alone, where 't' asks for a trailing separator and anything else for none. Rows
    // whose operation takes no argument leave it empty.
    const char* arg;
    const char* want;
};

// The texts are C strings, so a path with a NUL byte can't be a row here. Where two paths are
// equal, as "a/b" and "a//b", lt is false in both directions, since the order must agree with
// equality. In the norm rows "/a/../.." fails because the first ".." removes "a" and the second
// finds only the root, while "./a/.." keeps its leading "." and gives '.'.
const Case CASES[] = {
    // Splitting.
    {"fwd", "/a//b/./c/", "", "Components([RootDir, Normal(\"a\"), Normal(\"b\"), Normal(\"c\")])"},
    {"fwd", "./a", "", "Components([CurDir, Normal(\"a\")])"},
    {"fwd", "a/.", "", "Components([Normal(\"a\")])"},
    {"fwd", ".", "", "Components([CurDir])"},
    {"fwd", "..", "", "Components([ParentDir])"},
    {"fwd", "", "", "Components([])"},
    {"fwd", "//a///b//", "", "Components([RootDir, Normal(\"a\"), Normal(\"b\")])"},
    {"fwd", "a/./.", "", "Components([Normal(\"a\")])"},
    {"fwd", "./", "", "Components([CurDir])"},
    {"fwd", "/.", "", "Components([RootDir])"},
    {"fwd", "..//a", "", "Components([ParentDir, Normal(\"a\")])"},
    {"fwd", "a/\xff.b", "", "Components([Normal(\"a\"), Normal(\"\\xFF.b\")])"},
    {"back", "/a/b", "", "Normal(\"b\"), Normal(\"a\"), RootDir"},
    {"back", "./a/", "", "Normal(\"a\"), CurDir"},
    {"back", "a/./.", "", "Normal(\"a\")"},
    {"back", "//a///b//", "", "Normal(\"b\"), Normal(\"a\"), RootDir"},
    // Equality and order by components.
    {"eq", "a/b", "a//b", "true"},
    {"eq", "a/b", "a/./b", "true"},
    {"eq", "a/b", "a/b/", "true"},
    {"eq", "a//b", "a/b", "true"},
    {"eq", "/a", "a", "false"},
    {"eq", "a/..", ".", "false"},
    {"lt", "a/b", "a/c", "true"},
    {"lt", "a/b", "a/b/c", "true"},
    {"lt", "/a", "a", "true"},
    {"lt", "a", "/a", "false"},
    {"lt", "a//b", "a/b", "false"},
    {"lt", "a/b", "a//b", "false"},
    // The parent.
    {"parent", "a", "", "''"},
    {"parent", "/a", "", "'/'"},
    {"parent", "a/b/", "", "'a'"},
    {"parent", "/", "", "-"},
    {"parent", "", "", "-"},
    // The file name.
    {"file_name", "a/..", "", "-"},
    {"file_name", "a/.", "", "'a'"},
    {"file_name", "/", "", "-"},
    {"file_name", "a/b/", "", "'b'"},
    {"file_name", "a/b/..", "", "-"},
    {"file_name", ".", "", "-"},
    // Stem, extension, prefix.
    {"stem", ".bashrc", "", "'.bashrc'"},
    {"ext", ".bashrc", "", "-"},
    {"stem", "a.", "", "'a'"},
    {"ext", "a.", "", "''"},
    {"stem", "a.b.c", "", "'a.b'"},
    {"ext", "a.b.c", "", "'c'"},
    {"stem", "...", "", "'..'"},
    {"ext", "...", "", "''"},
    {"prefix", "a.b.c", "", "'a'"},
    {"prefix", ".bashrc.old", "", "'.bashrc'"},
    {"ext", "foo.rs", "", "'rs'"},
    {"ext", "foo", "", "-"},
    {"ext", ".foo", "", "-"},
    {"ext", "foo.", "", "''"},
    {"ext", "foo.tar.gz", "", "'gz'"},
    {"stem", "foo.tar.gz", "", "'foo.tar'"},
    {"prefix", "foo.tar.gz", "", "'foo'"},
    {"stem", "..", "", "-"},  // ".." is no file name at all
    // Prefix matching.
    {"starts", "/a/bc", "/a/b", "false"},
    {"starts", "a/b/", "a/b", "true"},
    {"starts", "/a", "/", "true"},
    {"strip", "/a", "/", "'a'"},
    {"strip", "/a/b/c", "/a", "'b/c'"},
    {"strip", "/a/b/c", "/a/b/c", "''"},
    {"strip", "/a/b/c", "a", "prefix not found"},
    {"ends", "/a/b/c", "b/c", "true"},
    {"ends", "/a/b/c", "/a/b/c", "true"},
    {"ends", "/a/b/c", "bc", "false"},
    {"ends", "a/b", "/a/b", "false"},
    // Pushing and joining.
    {"push", "a", "", "'a/'"},
    {"push", "a/", "b", "'a/b'"},
    {"push", "a/b", "/x", "'/x'"},
    {"push", "a", "b", "'a/b'"},
    {"push", "a", "/b", "'/b'"},
    {"push", "", "b", "'b'"},
    {"join", "a", "b", "'a/b'"},
    {"join", "a", "/b", "'/b'"},
    // Popping.
    {"pop", "/a/b", "", "true:'/a'"},
    {"pop", "/a", "", "true:'/'"},
    {"pop", "/", "", "false:'/'"},
    {"pop", "", "", "false:''"},
    {"pop", "a", "", "true:''"},
    // File name and extension editors.
    {"set_name", "a/b", "c", "'a/c'"},
    {"set_name", "a/b", "/c", "'/c'"},
    {"set_name", "a/..", "c", "'a/../c'"},
    {"with_name", "/x/y.z", "w", "'/x/w'"},
    {"set_ext", "foo.tar.gz", "xz", "true:'foo.tar.xz'"},
    {"set_ext", "foo.tar.gz", "", "true:'foo.tar'"},
    {"set_ext", "/", "x", "false:'/'"},
    {"set_ext", "a/", "b", "true:'a.b'"},
    {"add_ext", "foo.tar", "gz", "true:'foo.tar.gz'"},
    {"add_ext", "foo.tar", "", "true:'foo.tar'"},
    {"add_ext", "/", "gz", "false:'/'"},
    {"add_ext", "a/b/", "c", "true:'a/b.c'"},
    {"with_ext", "foo.tar.gz", "xz", "'foo.tar.xz'"},
    {"with_ext", "foo", "rs", "'foo.rs'"},
    {"with_ext", "foo.rs", "", "'foo'"},
    {"with_ext", "dir/foo.rs/", "o", "'dir/foo.o'"},
    {"with_ext", "/", "x", "'/'"},
    // Trailing separators.
    {"push_sep", "a", "", "'a/'"},
    {"push_sep", "a/", "", "'a/'"},
    {"push_sep", "", "", "''"},
    {"pop_sep", "a///", "", "'a'"},
    {"pop_sep", "a", "", "'a'"},
    {"pop_sep", "/", "", "'/'"},
    {"pop_sep", "///", "", "'///'"},
    {"set_sep", "a", "t", "'a/'"},
    {"set_sep", "/a/", "f", "'/a'"},
    // Lexical normalisation.
    {"norm", "a/./b/../c", "", "'a/c'"},
    {"norm", "/a/../..", "", "parent reference `..` points outside of base directory"},
    {"norm", "./a/..", "", "'.'"},
    {"norm", "a/..", "", "''"},
    {"norm", "../a", "", "parent reference `..` points outside of base directory"},
    {"norm", "", "", "''"},
    {"norm", "//a//b/", "", "'/a/b'"},
};

TEST(PathRules, WorkedExamples) {
    // The expectation doesn't stop the loop, so one run reports each failing row, and the message
    // gives the operation and both inputs to find it by.
    for (const Case& c : CASES)
        EXPECT_EQ(eval(c.op, c.path, c.arg), c.want) << c.op << " \"" << c.path << "\" \"" << c.arg << "\"";
}

TEST(PathRules, RestOfComponents) {
    Components it = path_of("a/b/").components();
    ASSERT_TRUE(it.next().is_some());
    // With "a" taken, the rest begins at the next name, without the separator before it or the one
    // at the end.
    EXPECT_EQ(str_of(it.as_path()), "b");
    Components root = path_of("/a").components();
    ASSERT_TRUE(root.next_back().is_some());
    EXPECT_EQ(str_of(root.as_path()), "/");
    // At the start a leading "." stays, as it is a component.
    EXPECT_EQ(str_of(path_of("./a/./").components().as_path()), "./a");
    EXPECT_EQ(str_of(path_of("a/.//").components().as_path()), "a");
    EXPECT_EQ(debugged(path_of("/a/b").iter()), "Iter([\"/\", \"a\", \"b\"])");
}

TEST(PathRules, BadExtensionPanics) {
    struct {
        const char* op;
        const char* ext;
        // Used as a regular expression on the child's error output, so a literal backslash must be
        // doubled again: the four in the last row stand for the single one in \xFF as printed.
        const char* message;
    } cases[] = {
        {"set_ext", "a/b", "extension cannot contain path separators: \"a/b\""},
        {"add_ext", "/", "extension cannot contain path separators: \"/\""},
        {"with_ext", "x/\xff", "extension cannot contain path separators: \"x/\\\\xFF\""},
    };
    for (auto& c : cases) {
        // The death test runs the call in a child process, so the loop goes on after each panic.
        // What follows "panicked at" is left open, and the message must come after a line break.
        EXPECT_DEATH((void)eval(c.op, "foo.txt", c.ext), std::string("panicked at .*\n") + c.message + "\n") << c.op;
    }
}

TEST(PathRules, Renderings) {
    EXPECT_EQ(debugged(Component::root_dir()), "RootDir");
    EXPECT_EQ(debugged(Component::cur_dir()), "CurDir");
    EXPECT_EQ(debugged(Component::parent_dir()), "ParentDir");
    // The byte e9 starts a UTF-8 sequence that the tab doesn't continue, so Debug shows it as
    // \xE9, and the tab as \t.
    EXPECT_EQ(debugged(Component::normal(os_of("n\xe9\t"))), "Normal(\"n\\xE9\\t\")");
    EXPECT_EQ(shown(zel::path::StripPrefixError{}), "prefix not found");
    EXPECT_EQ(debugged(zel::path::StripPrefixError{}), "StripPrefixError(())");
    EXPECT_EQ(debugged(zel::path::NormalizeError{}), "NormalizeError");
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xffa"
    // would be read as one escape.
    Path p = path_of(
        "/var/\xff"
        "a\xc3\xa9");
    // Display puts U+FFFD, the bytes EF BF BD, in place of the invalid byte and leaves the valid
    // c3 a9 as it is.
    EXPECT_EQ(shown(p.display()),
              "/var/\xEF\xBF\xBD"
              "a\xc3\xa9");
    // Width counts characters, not bytes: five for "/var/", then one each for the replacement, "a"
    // and the accented letter make 8, so two spaces fill up to 10. The 11 bytes would have got no
    // padding.
    EXPECT_EQ(str_of(zel::format<"[{:>10}]">(p.display()).as_bytes()),
              "[  /var/\xEF\xBF\xBD"
              "a\xc3\xa9]");
    // Debug keeps the invalid byte recognisable as \xFF, where Display loses which byte it was.
    EXPECT_EQ(debugged(p), "\"/var/\\xFFa\xc3\xa9\"");
    EXPECT_EQ(debugged(p.display()), "\"/var/\\xFFa\xc3\xa9\"");
    EXPECT_EQ(debugged(PathBuf::from(p)), "\"/var/\\xFFa\xc3\xa9\"");
    EXPECT_EQ(shown(PathBuf::from(p).display()),
              "/var/\xEF\xBF\xBD"
              "a\xc3\xa9");
    // Components shows what is left, from either end.
    Components it = path_of("/a/b/c").components();
    (void)it.next();
    (void)it.next_back();
    EXPECT_EQ(debugged(it), "Components([Normal(\"a\"), Normal(\"b\")])");
}

}  // namespace
