/*
 * Builds an absolute path from the components of the input, on top of the current directory when
 * the input is relative. With /home/u as the current directory, ./a//b/ becomes /home/u/a/b/.
 */
#include "zel/system/sys/path/unix.hpp"

#include "zel/system/sys/paths/unix.hpp"

namespace zel::sys::path::unix_ {

using zel::path::Component;
using zel::path::Components;
using zel::path::Path;
using zel::path::PathBuf;

zel::io::RawIoResult<PathBuf> absolute(Path p) {
    using R = zel::io::IoResult<PathBuf>;
    Bytes bytes = p.as_bytes();
    // A leading "." adds nothing.
    Path q = p;
    Result<Path, zel::path::StripPrefixError> rest = p._strip_prefix(Path("."));
    if (rest.is_ok()) q = rest.value_unchecked();
    Components it = q.components();
    PathBuf out;
    if (p.is_absolute()) {
        // Exactly two leading separators may mean something else than one.
        if (bytes.len >= 2 && bytes[1] == '/' && (bytes.len == 2 || bytes[2] != '/')) {
            out.as_mut_vec().extend_from_slice(Bytes(reinterpret_cast<const u8*>("//"), 2));
            // The root is already in the buffer as two slashes, so the loop below must not push it
            // again.
            Option<Component> root = it.next();
            (void)root;
        }
    } else {
        R cwd = sys::paths::unix_::getcwd();
        if (cwd.is_err()) return cwd;
        out = std::move(cwd.value_unchecked());
    }
    for (Option<Component> c = it.next(); c.is_some(); c = it.next()) out._push(c.value_unchecked().as_path());
    // The components do not carry a closing slash, so an empty push puts it back.
    if (bytes.len != 0 && bytes[bytes.len - 1] == '/') out._push(Path());
    return R::ok(std::move(out));
}

}  // namespace zel::sys::path::unix_
