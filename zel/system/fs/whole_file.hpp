// Whole files in one call: all bytes of a file, all of its text, or new
// contents for a file (created or truncated).
//   zel::fs::write(path, zel::Str("hello\n"));
//   auto text = zel::fs::read_to_string(path);   // IoResult<string::String>
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/system/fs/fs.hpp"

namespace zel::fs {

// Reads allocate once, the file's size (as the metadata gives it), and then
// read to the end; text is checked to be UTF-8 ("stream did not contain
// valid UTF-8"), a read error taking precedence.
ZEL_API IoResult<vec::Vec<u8>> read_inner(path::Path p) ZEL_LINK("_ZN3zel2fs4read5innerE");
ZEL_API IoResult<string::String> read_to_string_inner(path::Path p) ZEL_LINK("_ZN3zel2fs14read_to_string5innerE");
// Opens with write, create and truncate (mode 0o666 before the umask) and
// writes every byte; the file is closed in every case.
ZEL_API RawIoResult<Unit> write_inner(path::Path p, Bytes contents) ZEL_LINK("_ZN3zel2fs5write5innerE");

inline IoResult<vec::Vec<u8>> read(path::Path p) { return read_inner(p); }
inline IoResult<string::String> read_to_string(path::Path p) { return read_to_string_inner(p); }
inline IoResult<Unit> write(path::Path p, Bytes contents) { return write_inner(p, contents); }
inline IoResult<Unit> write(path::Path p, Str contents) { return write_inner(p, contents.as_bytes()); }

}  // namespace zel::fs
