// Text under width, precision and alignment against Python's format(): the
// case file (gen_text_cases.py) names each case's format string; each
// string it uses is one compiled request here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"

namespace {

using TextFormat = std::string (*)(zel::Str);

// The format string is a template argument, so each request is a separate function whose address
// fits TextFormat. Copying by length keeps NUL bytes in the result.
template <zel::fmt::compile::FixedString Request> std::string format_text(zel::Str text) {
    zel::string::String out = zel::format<Request>(text);
    return std::string(out.as_str().chars, out.len());
}

struct NamedFormat {
    const char* request;
    TextFormat format;
};

// Each row spells its request twice, as the key looked up at run time and as the template
// argument. The two must match, or a case is checked against another format.
constexpr NamedFormat TEXT_FORMATS[] = {
    {"{:}", format_text<"{:}">},
    {"{:7}", format_text<"{:7}">},
    {"{:<7}", format_text<"{:<7}">},
    {"{:>7}", format_text<"{:>7}">},
    {"{:^8}", format_text<"{:^8}">},
    {"{:*^9}", format_text<"{:*^9}">},
    {"{:-<5}", format_text<"{:-<5}">},
    {"{:.2}", format_text<"{:.2}">},
    {"{:.0}", format_text<"{:.0}">},
    {"{:.100}", format_text<"{:.100}">},
    {"{:10.3}", format_text<"{:10.3}">},
    {"{:>10.3}", format_text<"{:>10.3}">},
    {"{:^3}", format_text<"{:^3}">},
    {"{:\u00e9>6}", format_text<"{:\u00e9>6}">},
    {"{:\U0001F389^7}", format_text<"{:\U0001F389^7}">},
    {"{:40}", format_text<"{:40}">},
    {"{:^41.20}", format_text<"{:^41.20}">},
};

TEST(Pad, TextUnderWidthPrecisionAndAlignment) {
    std::ifstream in(ZEL_TEXT_CASES);
    ASSERT_TRUE(in) << ZEL_TEXT_CASES;
    int n = 0;
    // A line is request, tab, text, tab, expected. The last field runs to the end of the line, so
    // it keeps its padding spaces and may hold tabs, which the first two fields can't.
    for (std::string line; std::getline(in, line); ++n) {
        std::istringstream fields(line);
        std::string request, text, expected;
        std::getline(fields, request, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, expected);
        const NamedFormat* f = nullptr;
        for (const NamedFormat& c : TEXT_FORMATS)
            if (request == c.request) f = &c;
        // Stops the test before the null pointer is used below.
        ASSERT_NE(f, nullptr) << "no request compiled for " << request;
        EXPECT_EQ(f->format(zel::Str(text.data(), text.size())), expected)
            << "format " << request << " of \"" << text << "\"";
    }
    EXPECT_GT(n, 0) << "empty case file";
}

}  // namespace
