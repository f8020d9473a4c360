/*
 * Reads a whole file into a byte vector or a string, and replaces a file's contents from a byte
 * slice. Both readers ask the descriptor they have just opened for its size, reserve that much,
 * and pass the same number as a hint to the default read loops. An error returns early and drops
 * whatever was read so far.
 */
#include "zel/system/fs/whole_file.hpp"

namespace zel::fs {

namespace {

IoResult<File> open_reading(path::Path p) { return OpenOptions().read(true).open(p); }

// The size as the descriptor's metadata gives it; none on an error.
Option<usize> size_of(const File& f) {
    IoResult<sys::fs::unix_::FileAttr> a = sys::fs::unix_::fd_metadata(f.as_inner().as_raw_fd());
    if (a.is_err()) return None;
    u64 size = a.value().size();
    // Matters where usize is 32 bits: a 5 GiB size would be cast to 1 GiB, so it counts as unknown
    // instead.
    if (size > static_cast<u64>(~usize{0})) return None;
    return Option<usize>(static_cast<usize>(size));
}

// A size that no signed size holds cannot be allocated.
bool too_large(Option<usize> n) { return n.is_some() && n.value_unchecked() > (~usize{0} >> 1); }

}  // namespace

IoResult<vec::Vec<u8>> read_inner(path::Path p) {
    using R = IoResult<vec::Vec<u8>>;
    IoResult<File> f = open_reading(p);
    if (f.is_err()) return R::err(std::move(f.error()));
    Option<usize> size = size_of(f.value());
    vec::Vec<u8> bytes;
    // An unknown size skips both tests, and reading starts with an empty, unreserved vector.
    if (too_large(size) || (size.is_some() && bytes.try_reserve_exact(size.value_unchecked()).is_err()))
        return R::err(io::Error::from_kind(io::ErrorKind::OutOfMemory));
    IoResult<usize> r = io::read::default_read_to_end(io::dyn_read(f.value()), &bytes, size);
    if (r.is_err()) return R::err(std::move(r.error()));
    return R::ok(std::move(bytes));
}

IoResult<string::String> read_to_string_inner(path::Path p) {
    using R = IoResult<string::String>;
    IoResult<File> f = open_reading(p);
    if (f.is_err()) return R::err(std::move(f.error()));
    Option<usize> size = size_of(f.value());
    string::String text;
    if (too_large(size) || (size.is_some() && text.try_reserve_exact(size.value_unchecked()).is_err()))
        return R::err(io::Error::from_kind(io::ErrorKind::OutOfMemory));
    IoResult<usize> r = io::read::default_read_to_string(io::dyn_read(f.value()), &text, size);
    if (r.is_err()) return R::err(std::move(r.error()));
    return R::ok(std::move(text));
}

RawIoResult<Unit> write_inner(path::Path p, Bytes contents) {
    IoResult<File> f = OpenOptions().write(true).create(true).truncate(true).open(p);
    if (f.is_err()) return IoResult<Unit>::err(std::move(f.error()));
    const sys::fs::unix_::File& file = f.value().as_inner();
    // With empty contents the loop never runs, yet the open has already truncated the file.
    while (contents.len != 0) {
        IoResult<usize> n = file.write(contents);
        if (n.is_err()) {
            // Nothing was consumed, so the same slice is tried again.
            if (n.error().is_interrupted()) continue;
            return IoResult<Unit>::err(std::move(n.error()));
        }
        // Zero bytes taken from a non-empty slice would repeat forever, so it ends as an error.
        if (n.value() == 0)
            return IoResult<Unit>::err(io::Error::from_simple_message(&io::error::consts::WRITE_ALL_EOF));
        // After a short write of 4 out of 10 bytes, the slice starts 4 further on with 6 left.
        contents = Bytes(contents.ptr + n.value(), contents.len - n.value());
    }
    return io::ok();
}

}  // namespace zel::fs
