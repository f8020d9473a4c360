// The case files that tests/*/gen_*.py write from Python's Unicode data:
// one record per line, a tag first. "v VERSION" names Python's Unicode
// version, "a LO HI" (hex) a range of code points Python knows; every other
// line is the test's own, handed over with its tag and the rest of the line.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zel_test {

struct PythonCases {
    std::string version;
    std::vector<bool> known = std::vector<bool>(0x110000);
};

// Reads path into cases; other(tag, line stream) sees the remaining lines.
// False when the file cannot be read or names no version.
template <typename F> bool read_python_cases(const char* path, PythonCases& cases, F&& other) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            s >> cases.version;
        } else if (tag == "a") {
            unsigned lo = 0, hi = 0;
            s >> std::hex >> lo >> hi;
            for (unsigned c = lo; c <= hi && c < cases.known.size(); ++c) cases.known[c] = true;
        } else if (!tag.empty()) {
            other(tag, s);
        }
    }
    return !cases.version.empty();
}

}  // namespace zel_test
