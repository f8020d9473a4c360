// What a helper program that reports "key=value" lines did: its status,
// output and report, with the report's lines looked up by key. A line
// without "=" is a key with an empty value.
#pragma once

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace zel_test {

struct Outcome {
    ChildResult r;
    std::multimap<std::string, std::string> keys;

    // The first value of k, or "<missing>".
    std::string get(const std::string& k) const {
        auto it = keys.find(k);
        return it == keys.end() ? "<missing>" : it->second;
    }
    // Every value of k, in report order.
    std::vector<std::string> all(const std::string& k) const {
        std::vector<std::string> v;
        for (auto [a, b] = keys.equal_range(k); a != b; ++a) v.push_back(a->second);
        return v;
    }
};

inline std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "status " << r.r.status << "\nstderr:\n" << r.r.err << "\nreport:\n" << r.r.report;
}

// Runs the helper with the arguments and the backtrace style left unset, so
// panic reports end with the note line; setup runs in the child after that.
inline Outcome run_reporting(const std::vector<std::string>& args, const std::function<void()>& setup = {}) {
    Outcome res;
    res.r = run_child(args, [&] {
        unsetenv("OVEL_BACKTRACE");
        if (setup) setup();
    });
    std::istringstream in(res.r.report);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) res.keys.emplace(line.substr(0, eq), line.substr(eq + 1));
        else res.keys.emplace(line, "");
    }
    return res;
}

}  // namespace zel_test
