/*
 * Reads whole files into growing buffers and formats file metadata and lock errors. Both readers
 * size their buffer from the bytes left in the file, then hand the loop to the shared default
 * readers.
 */
#include "zel/system/fs/fs.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::fs {

RawIoResult<sys::fs::unix_::File> OpenOptions::_open(path::Path p) const {
    return sys::fs::unix_::File::open(p, inner);
}

// Failure to get the size or position only means no hint: the readers then skip the reservation
// and let the read itself report any error.
Option<usize> buffer_capacity_required(const File* file) {
    IoResult<sys::fs::unix_::FileAttr> a = file->as_inner().file_attr();
    if (a.is_err()) return None;
    IoResult<u64> pos = file->stream_position();
    if (pos.is_err()) return None;
    u64 size = a.value().size();
    // Counts from the current position: size 100 at position 30 leaves 70. A position past the
    // end, say 120, gives 0 instead of wrapping round.
    u64 rest = size > pos.value() ? size - pos.value() : 0;
    if (rest > static_cast<u64>(~usize{0})) return None;
    return Option<usize>(static_cast<usize>(rest));
}

// The hint reserved first (growth as the vector grows), then the reads
// bounded by it.
RawIoResult<usize> File::read_to_end(vec::Vec<u8>* buf) const {
    Option<usize> hint = buffer_capacity_required(this);
    // A failed reservation returns before the first read, so no file data is consumed.
    if (hint.is_some() && buf->try_reserve(hint.value_unchecked()).is_err())
        return IoResult<usize>::err(io::Error::from_kind(io::ErrorKind::OutOfMemory));
    File& self = const_cast<File&>(*this);
    return io::read::default_read_to_end(io::dyn_read(self), buf, hint);
}

RawIoResult<usize> File::read_to_string(string::String* buf) const {
    Option<usize> hint = buffer_capacity_required(this);
    if (hint.is_some() && buf->try_reserve(hint.value_unchecked()).is_err())
        return IoResult<usize>::err(io::Error::from_kind(io::ErrorKind::OutOfMemory));
    File& self = const_cast<File&>(*this);
    return io::read::default_read_to_string(io::dyn_read(self), buf, hint);
}

// A socket, pipe or device shows all three as false, so the output is marked as incomplete.
fmt::Result debug_file_type(const FileType* t, fmt::Formatter* f) {
    bool is_file = t->is_file(), is_dir = t->is_dir(), is_symlink = t->is_symlink();
    auto s = f->debug_struct("FileType");
    s.field("is_file", fmt::debug_value(is_file));
    s.field("is_dir", fmt::debug_value(is_dir));
    s.field("is_symlink", fmt::debug_value(is_symlink));
    return s.finish_non_exhaustive();
}

fmt::Result debug_permissions(const Permissions* p, fmt::Formatter* f) {
    return f->debug_tuple_field1_finish("Permissions", fmt::debug_value(p->inner));
}

fmt::Result debug_metadata(const Metadata* m, fmt::Formatter* f) {
    FileType type = m->file_type();
    Permissions perm = m->permissions();
    u64 len = m->len();
    auto s = f->debug_struct("Metadata");
    s.field("file_type", fmt::debug_value(type));
    s.field("permissions", fmt::debug_value(perm));
    s.field("len", fmt::debug_value(len));
    IoResult<time::SystemTime> modified = m->modified();
    // A time that can't be obtained is left out of the output, and the formatting goes on; the
    // same holds for the two below.
    if (modified.is_ok()) s.field("modified", fmt::debug_value(modified.value()));
    IoResult<time::SystemTime> accessed = m->accessed();
    if (accessed.is_ok()) s.field("accessed", fmt::debug_value(accessed.value()));
    IoResult<time::SystemTime> created = m->created();
    if (created.is_ok()) s.field("created", fmt::debug_value(created.value()));
    return s.finish_non_exhaustive();
}

// The text leaves out the underlying I/O error, which stays available through io_error().
fmt::Result display_try_lock_error(const TryLockError* e, fmt::Formatter* f) {
    if (e->is_would_block()) return f->write_str("lock acquisition failed because the operation would block");
    return f->write_str("lock acquisition failed due to I/O error");
}

fmt::Result debug_try_lock_error(const TryLockError* e, fmt::Formatter* f) {
    if (e->is_would_block()) {
        Str name("WouldBlock");
        return fmt::debug_str(&name, f);
    }
    // The I/O error is printed in its own Debug form with no wrapper name, and is read only once
    // the would-block case is ruled out.
    return fmt::compile::call<fmt::Debug, io::Error>(&e->io_error(), f);
}

}  // namespace zel::fs
