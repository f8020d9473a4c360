// Reports what the environment functions answer in a process started with
// a chosen environment, arguments and directory. It never enters the
// runtime entry: the arguments come from the vector saved at load time.
// Byte strings are printed in hex, one item a line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/env/env.hpp"

namespace {

// Two lower-case digits per byte with no separator and no line end, so empty input prints nothing
// and the callers add the newline themselves.
void hex(zel::Bytes b) {
    for (size_t i = 0; i < b.len; ++i) std::printf("%02x", b[i]);
}

// Takes the digits in pairs and drops an odd last one: "414" gives the single byte 0x41. The
// result can hold bytes an argument cannot carry as such, zero among them. A pair such as "zz"
// makes std::stoi throw.
std::string unhex(const char* s) {
    std::string out;
    for (size_t i = 0; s[i] && s[i + 1]; i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(s + i, 2), nullptr, 16)));
    return out;
}

// The view borrows from s, so the string has to stay alive and unchanged while the view is in use.
zel::Bytes bytes(const std::string& s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }

void path_or_error(zel::io::IoResult<zel::path::PathBuf> r) {
    if (r.is_ok()) {
        std::printf("ok ");
        hex(r.value_unchecked().as_bytes());
    } else {
        zel::string::String text = zel::format<"{}">(r.error_unchecked());
        // -1 stands for an error that carries no OS number. The message is printed by its length,
        // since a Str is a pointer and a count.
        std::printf("err %d %.*s",
                    r.error_unchecked().raw_os_error().is_some() ? r.error_unchecked().raw_os_error().value() : -1,
                    static_cast<int>(text.as_str().len), text.as_str().chars);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Exit codes: 2 for a missing or unknown mode, also when cwd-removed or chdir gets the wrong
    // number of arguments and falls through to the last branch; 3 and 4 for a failed directory
    // step.
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "vars") {
        zel::env::VarsOs v = zel::env::vars_os();
        for (zel::Option<zel::sys::env::common::EnvPair> p = v.next(); p.is_some(); p = v.next()) {
            hex(p.value_unchecked().key.as_bytes());
            std::printf(" ");
            hex(p.value_unchecked().value.as_bytes());
            std::printf("\n");
        }
    } else if (mode == "vars-text") {  // each pair out before the next is taken
        zel::env::Vars v = zel::env::vars();
        for (zel::Option<zel::env::TextPair> p = v.next(); p.is_some(); p = v.next()) {
            zel::Str k = p.value_unchecked().key.as_str(), val = p.value_unchecked().value.as_str();
            std::printf("%.*s=%.*s\n", static_cast<int>(k.len), k.chars, static_cast<int>(val.len), val.chars);
            // Output to a pipe is held in a buffer; without the flush, lines already printed would
            // be lost if the next step ended the process.
            std::fflush(stdout);
        }
    } else if (mode == "get") {  // get HEXNAME...
        for (int i = 2; i < argc; ++i) {
            std::string name = unhex(argv[i]);
            zel::Option<zel::env::OsString> v = zel::env::var_os(zel::env::OsStr(bytes(name)));
            if (v.is_none()) {
                std::printf("none\n");
            } else {
                // An empty value prints "some " with nothing after it, which keeps it apart from a
                // variable that is not set.
                std::printf("some ");
                hex(v.value_unchecked().as_bytes());
                std::printf("\n");
            }
        }
    } else if (mode == "args") {
        zel::env::ArgsOs a = zel::env::args_os();
        // The count is read before next() has taken anything from the iterator.
        std::printf("%zu\n", a.len());
        for (zel::Option<zel::env::OsString> s = a.next(); s.is_some(); s = a.next()) {
            hex(s.value_unchecked().as_bytes());
            std::printf("\n");
        }
    } else if (mode == "args-text") {
        zel::env::Args a = zel::env::args();
        // Each line out before the next is taken: a bad one panics.
        for (zel::Option<zel::string::String> s = a.next(); s.is_some(); s = a.next()) {
            std::printf("%.*s\n", static_cast<int>(s.value_unchecked().as_str().len),
                        s.value_unchecked().as_str().chars);
            std::fflush(stdout);
        }
    } else if (mode == "cwd") {
        path_or_error(zel::env::current_dir());
    } else if (mode == "cwd-removed" && argc == 3) {  // a directory made, entered and removed
        // The rmdir resolves argv[2] after the chdir, so a plain relative name would be looked up
        // inside the new directory and fail; pass an absolute path.
        if (mkdir(argv[2], 0700) != 0 || chdir(argv[2]) != 0 || rmdir(argv[2]) != 0) return 3;
        path_or_error(zel::env::current_dir());
    } else if (mode == "chdir" && argc == 3) {
        zel::io::IoResult<zel::Unit> r =
            zel::env::set_current_dir(zel::path::Path(zel::Str(argv[2], std::strlen(argv[2]))));
        if (r.is_err()) return 4;
        // Prints the directory as read back, not the argument that was given.
        path_or_error(zel::env::current_dir());
    } else if (mode == "exe") {
        path_or_error(zel::env::current_exe());
    } else if (mode == "home") {
        zel::Option<zel::path::PathBuf> h = zel::env::home_dir();
        // The word none cannot be mistaken for hex output, and an empty path gives an empty line.
        if (h.is_none()) std::printf("none");
        else hex(h.value_unchecked().as_bytes());
        std::printf("\n");
    } else if (mode == "tmp") {
        // The temporary path lives until the end of this full expression, so its bytes are still
        // there while hex prints them.
        hex(zel::env::temp_dir().as_bytes());
        std::printf("\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
