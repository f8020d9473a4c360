// The I/O error value: its word layout, kinds, messages and renderings.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/io/error.hpp"
#include "zel/system/sys/io/error/unix.hpp"

using zel::Str;
using zel::io::Error;
using zel::io::ErrorKind;
namespace ioe = zel::io::error;

namespace {

// Copies by pointer and length, so the text needs no terminating nul; the String that format
// returns lives until the copy is done.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

TEST(IoError, WordLayout) {
    // An OS code sits in the upper 32 bits with tag 2 below it, so code 2 gives
    // 0x0000000200000002.
    EXPECT_EQ(Error::from_os_code(2).repr, (zel::usize{2} << 32) | 2);
    // A negative code keeps its 32-bit pattern and leaves the tag alone: -1 gives
    // 0xFFFFFFFF00000002.
    EXPECT_EQ(Error::from_os_code(-1).repr, (zel::usize{0xFFFFFFFF} << 32) | 2);
    // A bare kind uses the same split with tag 3. NotFound is kind 0, so its word is just 3, while
    // Uncategorized, kind 43, gives 0x0000002B00000003.
    EXPECT_EQ(Error::from_kind(ErrorKind::NotFound).repr, zel::usize{3});
    EXPECT_EQ(Error::from_kind(ErrorKind::Uncategorized).repr, (zel::usize{43} << 32) | 3);
    // The word is the unchanged address of the constant, so the constant has to outlive every
    // error made from it.
    Error c = Error::from_simple_message(&ioe::consts::UNEXPECTED_EOF);
    EXPECT_EQ(c.tag(), ioe::TAG_SIMPLE_MESSAGE);
    EXPECT_EQ(c.repr, reinterpret_cast<zel::usize>(&ioe::consts::UNEXPECTED_EOF));
    Error m = ioe::Error::new_(ErrorKind::Other, "x");
    EXPECT_EQ(m.tag(), ioe::TAG_CUSTOM);
    EXPECT_EQ(m.kind(), ErrorKind::Other);
    static_assert(sizeof(Error) == 8);
}

// Every code against Python: kind by error name, Display and Debug by
// os.strerror.
TEST(IoError, OsCodesMatchTheCLibrary) {
    // Each line holds a code, a kind name and a message, separated by tabs. The third getline has
    // no delimiter, so the message runs to the end of the line.
    std::ifstream in(ZEL_OS_ERRORS);
    ASSERT_TRUE(in) << ZEL_OS_ERRORS;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string code_s, kind, message;
        std::getline(fields, code_s, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, message);
        int code = std::stoi(code_s);
        Error e = Error::from_os_code(code);
        ErrorKind k = e.kind();
        EXPECT_EQ(std::string(ioe::kind_name(k).chars, ioe::kind_name(k).len), kind) << code;
        EXPECT_EQ(str(zel::format<"{}">(e)), message + " (os error " + code_s + ")");
        // The message goes into the expected text as it stands, so the table must not hold
        // characters that Debug escapes.
        EXPECT_EQ(str(zel::format<"{:?}">(e)),
                  "Os { code: " + code_s + ", kind: " + kind + ", message: \"" + message + "\" }");
        EXPECT_EQ(e.raw_os_error().is_some(), true);
        EXPECT_EQ(e.raw_os_error().value(), code);
        EXPECT_EQ(e.is_interrupted(), code == EINTR);
        ++n;
    }
    // An empty or cut-off table would pass the loop without checking much, so a minimum number of
    // lines is required.
    EXPECT_GT(n, 100);
}

TEST(IoError, PrettyDebugOfAnOsError) {
    Error e = Error::from_os_code(ENOENT);
    // The message comes from the C library rather than from a literal, while the code is written
    // out below as 2, the value of ENOENT.
    std::string msg = strerror(ENOENT);
    EXPECT_EQ(str(zel::format<"{:#?}">(e)),
              "Os {\n    code: 2,\n    kind: NotFound,\n    message: \"" + msg + "\",\n}");
}

TEST(IoError, SimpleKindAndConstantForms) {
    Error k = Error::from_kind(ErrorKind::NotFound);
    EXPECT_EQ(str(zel::format<"{:?}">(k)), "Kind(NotFound)");
    EXPECT_EQ(str(zel::format<"{}">(k)), "entity not found");
    EXPECT_EQ(str(zel::format<"[{:>40}]">(k)), "[entity not found]");  // a plain write: no padding
    EXPECT_FALSE(k.raw_os_error().is_some());
    EXPECT_EQ(str(zel::format<"{:?}">(Error::from_kind(ErrorKind::Interrupted))), "Kind(Interrupted)");
    EXPECT_TRUE(Error::from_kind(ErrorKind::Interrupted).is_interrupted());

    Error c = Error::from_simple_message(&ioe::consts::UNEXPECTED_EOF);
    EXPECT_EQ(c.kind(), ErrorKind::UnexpectedEof);
    EXPECT_EQ(str(zel::format<"{}">(c)), "failed to fill whole buffer");
    // The message has 27 characters, so width 30 puts three spaces in front of it.
    EXPECT_EQ(str(zel::format<"[{:>30}]">(c)), "[   failed to fill whole buffer]");  // through pad
    EXPECT_EQ(str(zel::format<"{:?}">(c)), "Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }");
    EXPECT_FALSE(c.source().is_some());
}

TEST(IoError, KindsDisplayTheirDescriptionAndDebugTheirName) {
    // The cast relies on the kinds being numbered from 0 to ERROR_KIND_COUNT - 1 without gaps.
    for (zel::u8 v = 0; v < ioe::ERROR_KIND_COUNT; ++v) {
        auto k = static_cast<ErrorKind>(v);
        Str d = ioe::kind_description(k), n = ioe::kind_name(k);
        EXPECT_EQ(str(zel::format<"{}|{:?}">(k, k)), std::string(d.chars, d.len) + "|" + std::string(n.chars, n.len));
        EXPECT_EQ(str(zel::format<"{}">(Error::from_kind(k))), std::string(d.chars, d.len));
    }
    // The loop takes its expected text from the library's own functions, so a wrong entry there
    // would agree with itself; these literals pin two entries independently.
    EXPECT_EQ(str(zel::format<"{}">(ErrorKind::FilesystemLoop)),
              "filesystem loop or indirection limit (e.g. symlink loop)");
    EXPECT_EQ(str(zel::format<"{:?}">(ErrorKind::Uncategorized)), "Uncategorized");
}

// A payload that counts how often it was dropped.
int drops = 0;
// A move leaves -1 behind and the destructor counts only values from 0 up, so one payload counts
// once however many times it is moved. Payloads must therefore start non-negative. Declaring the
// move constructor also removes the copy constructor, so a copy would not compile.
struct Counted {
    int v;
    Counted(int x) : v(x) {}
    Counted(Counted&& o) : v(o.v) { o.v = -1; }
    ~Counted() {
        if (v >= 0) ++drops;
    }
};

}  // namespace

// A specialization has to stand in a namespace that encloses zel::fmt, so the unnamed namespace is
// closed before it and reopened after. It must also come before the first use that formats a
// Counted.
template <> struct zel::fmt::Display<Counted> {
    static Result fmt(const Counted& c, Formatter& f) { return zel::write<"counted {}">(f.buf, c.v); }
};
template <> struct zel::fmt::Debug<Counted> {
    static Result fmt(const Counted& c, Formatter& f) { return zel::write<"Counted({})">(f.buf, c.v); }
};

namespace {

TEST(IoError, CustomErrorsOwnTheirPayload) {
    {
        Error e = ioe::Error::new_(ErrorKind::InvalidData, "bad \"header\"");
        EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
        EXPECT_EQ(str(zel::format<"{}">(e)), "bad \"header\"");
        Error plain = ioe::Error::new_(ErrorKind::InvalidData, "bad header");
        EXPECT_EQ(str(zel::format<"{:?}">(plain)), "Custom { kind: InvalidData, error: \"bad header\" }");
        EXPECT_EQ(str(zel::format<"{:#?}">(plain)), "Custom {\n    kind: InvalidData,\n    error: \"bad header\",\n}");
        // The message is escaped as Debug text is.
        EXPECT_EQ(str(zel::format<"{:?}">(e)), "Custom { kind: InvalidData, error: \"bad \\\"header\\\"\" }");
        Error odd = ioe::Error::new_(ErrorKind::Other, "a\tb\u200bc'");
        EXPECT_EQ(str(zel::format<"{:?}">(odd)), "Custom { kind: Other, error: \"a\\tb\\u{200b}c'\" }");
        EXPECT_FALSE(e.source().is_some());
        EXPECT_FALSE(e.cause().is_some());
        // The payload can be reached through get_ref even though neither source nor cause reports
        // one.
        EXPECT_TRUE(e.get_ref().is_some());
    }
    // The counter is shared by the tests in this file, so it is reset before each use.
    drops = 0;
    {
        Error e = ioe::new_custom(ErrorKind::Other, Counted(7));
        EXPECT_EQ(str(zel::format<"{}">(e)), "counted 7");
        EXPECT_EQ(str(zel::format<"{:?}">(e)), "Custom { kind: Other, error: Counted(7) }");
        Error moved = std::move(e);  // the record changes hands, it is not copied
        EXPECT_EQ(drops, 0);
    }
    // Both e and moved are gone by now, and a count of one shows that the moved-from error dropped
    // nothing.
    EXPECT_EQ(drops, 1);
}

TEST(IoError, SystemTableIsInstalledAtLoad) {
    // This program never entered the runtime and made no OS error through
    // the system layer: only the load-time install can have set the table.
    EXPECT_NE(ioe::os_functions::get_os_functions(), &ioe::OsFunctions::DEFAULT);
    // Differing from DEFAULT would be true of any other table, so the decoder's address shows that
    // it is the system one.
    EXPECT_EQ(ioe::os_functions::get_os_functions()->decode_error_kind, &zel::sys::io::error::unix_::decode_error_kind);
    EXPECT_EQ(Error::from_os_code(ENOENT).kind(), ErrorKind::NotFound);
}

}  // namespace

#include "zel/alloc_layer/ffi/c_str.hpp"

namespace {

TEST(IoError, FromAnInteriorNulError) {
    const zel::u8 bytes[] = {'a', 0, 'b'};
    // The position 1 is the index of the zero byte in the array above.
    zel::ffi::c_str::NulError nul{1, zel::vec::Vec<zel::u8>::from(zel::Slice<const zel::u8>(bytes, 3))};
    Error e = ioe::from_nul_error(std::move(nul));
    EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(str(zel::format<"{}">(e)), "data provided contains a nul byte");
    EXPECT_EQ(nul.bytes.capacity(), 0u);  // the buffer went with the conversion
}

}  // namespace

namespace {

TEST(IoError, ResultOfNothingIsOneWord) {
    using R = zel::Result<zel::Unit, Error>;
    // There is no room for a separate flag, so success has to be a word value that no error uses.
    // Zero is free: OS codes and kinds carry nonzero tags, and the address of a constant is not
    // null.
    static_assert(sizeof(R) == sizeof(void*));
    R ok = R::ok({});
    EXPECT_TRUE(ok.is_ok());
    zel::usize word;
    // Copying the bytes reads the representation without accessing the result through an unrelated
    // type.
    __builtin_memcpy(&word, &ok, sizeof word);
    EXPECT_EQ(word, 0u);
    R bad = R::err(Error::from_os_code(ENOENT));
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(bad.error().kind(), ErrorKind::NotFound);
    R moved = std::move(bad);
    EXPECT_TRUE(bad.is_ok());  // the error moved out with the word
    EXPECT_EQ(moved.error().raw_os_error().value(), ENOENT);
    drops = 0;
    {
        R custom = R::err(ioe::new_custom(ErrorKind::Other, Counted(1)));
        EXPECT_TRUE(custom.is_err());
    }
    // Destroying the result has to destroy the error inside it and, through that, the payload,
    // exactly once.
    EXPECT_EQ(drops, 1);
}

}  // namespace
