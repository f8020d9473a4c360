// Owned paths: a byte vector with the joining and popping that building
// paths below a directory needs. Generic code, compiled into its users.
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/path/path.hpp"

namespace zel::path {

class PathBuf {
public:
    PathBuf() = default;
    static PathBuf from(Path p) {
        PathBuf b;
        b.bytes_.extend_from_slice(p.as_bytes());
        return b;
    }
    static PathBuf from(Str s) { return from(Path(s)); }
    // Takes over the bytes.
    static PathBuf from_vec(vec::Vec<u8> v) {
        PathBuf b;
        b.bytes_ = std::move(v);
        return b;
    }

    Path as_path() const { return Path(bytes_.as_slice()); }
    Bytes as_bytes() const { return bytes_.as_slice(); }
    usize len() const { return bytes_.len(); }

    // Appends p after a separator; an absolute p replaces the whole path.
    // A separator is added only when the path is not empty and does not
    // end with one, so pushing "" onto "/a" gives "/a/".
    void push(Path p) {
        Bytes add = p.as_bytes();
        if (p.is_absolute()) bytes_.clear();
        else if (bytes_.len() != 0 && bytes_[bytes_.len() - 1] != '/') bytes_.push('/');
        bytes_.extend_from_slice(add);
    }

    // Cuts the path back to its parent; false (and nothing changed) when
    // it has none.
    bool pop() {
        Option<Path> parent = as_path().parent();
        if (parent.is_none()) return false;
        bytes_.truncate(parent.value().as_bytes().len);
        return true;
    }

    PathBuf join(Path p) const {
        PathBuf b = from(as_path());
        b.push(p);
        return b;
    }

private:
    vec::Vec<u8> bytes_;
};

}  // namespace zel::path
