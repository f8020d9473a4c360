// glibc's printf as the oracle of exact float text: %.*f as it stands, and
// %.*e with the exponent written the library's way (no plus sign, no
// leading zeros). glibc's conversions are exact and round half to even on
// the binary value.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zel_test {

inline std::string printf_f(double v, int p) {
    std::vector<char> b(p + 400);
    std::snprintf(b.data(), b.size(), "%.*f", p, v);
    return b.data();
}

inline std::string printf_e(double v, int p) {
    std::vector<char> b(p + 40);
    std::snprintf(b.data(), b.size(), "%.*e", p, v);
    std::string s = b.data();
    size_t e = s.find('e');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = exp[0] == '-';
    exp = exp.substr(1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

}  // namespace zel_test
