/*
 * Builds the owned argument list from the saved argv and the text of a variable error; the
 * directory and executable queries pass straight through to the system layer with its results
 * unchanged.
 */
#include "zel/system/env/env.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/system/sys/args/unix.hpp"

namespace zel::env {

ArgsOs args_os() {
    Slice<const u8* const> argv = sys::args::unix_::imp::argv();
    // The saved count is only an upper bound. With a count of 4 and a null at index 2, two strings
    // are pushed, and ArgsOs takes its end from the vector's length, so len() gives 2.
    vec::Vec<OsString> items = vec::Vec<OsString>::with_capacity(argv.len);
    for (usize i = 0; i < argv.len; ++i) {
        const u8* a = argv[i];
        // Some command-line parsers move the arguments they handled to the
        // end and null them: the list ends at the first null.
        if (a == nullptr) break;
        items.push(OsString::from(OsStr(Bytes(a, __builtin_strlen(reinterpret_cast<const char*>(a))))));
    }
    return ArgsOs(std::move(items));
}

fmt::Result display_var_error(const VarError* e, fmt::Formatter* f) {
    if (e->kind() == VarError::Kind::NotPresent) return f->write_str("environment variable not found");
    OsStr v = e->value();
    fmt::FormatArgs<"environment variable was not valid unicode: {:?}", OsStr> a(v);
    return f->write_fmt(a.get());
}

zel::io::IoResult<path::PathBuf> current_dir() { return sys::paths::unix_::getcwd(); }
Option<path::PathBuf> home_dir() { return sys::paths::unix_::home_dir(); }
path::PathBuf temp_dir() { return sys::paths::unix_::temp_dir(); }
zel::io::IoResult<path::PathBuf> current_exe() { return sys::paths::unix_::current_exe(); }

}  // namespace zel::env
