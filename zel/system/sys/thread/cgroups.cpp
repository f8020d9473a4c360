// Reading the cgroup CPU quota. The files are small and read once, so each
// read starts with a small buffer: 128 bytes for /proc/self/cgroup, 20 for
// a quota file (a limit and a period), 256 for a line of mountinfo.
#include "zel/system/sys/thread/cgroups.hpp"

#include "zel/alloc_layer/io/buffered/bufreader.hpp"
#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/io/error.hpp"
#include "zel/base/num/parse.hpp"
#include "zel/base/slice/memchr.hpp"
#include "zel/base/str/trim.hpp"
#include "zel/base/str/validations.hpp"
#include "zel/system/sys/fs/unix.hpp"

namespace zel::sys::thread::unix_::cgroups {

namespace {

using path::Path;
using path::PathBuf;
using sys::fs::unix_::File;
using zel::io::IoResult;

// The pieces of bytes between `sep` bytes, empty ones included.
class SplitBytes {
public:
    SplitBytes(Bytes b, u8 sep) : rest_(b), sep_(sep) {}
    Option<Bytes> next() {
        if (done_) return None;
        Option<usize> at = zel::slice::memchr::memchr(sep_, rest_);
        if (at.is_none()) {
            done_ = true;
            return rest_;
        }
        Bytes piece = rest_.sub(0, at.value());
        rest_ = rest_.sub(at.value() + 1, rest_.len);
        return piece;
    }

private:
    Bytes rest_;
    u8 sep_;
    bool done_ = false;
};

bool bytes_eq(Bytes a, Str b) { return a.len == b.len && (a.len == 0 || __builtin_memcmp(a.ptr, b.chars, a.len) == 0); }

// Whether one of the comma-separated items of `list` is exactly `item`.
bool has_item(Bytes list, Str item) {
    SplitBytes items(list, ',');
    for (Option<Bytes> i = items.next(); i.is_some(); i = items.next())
        if (bytes_eq(i.value(), item)) return true;
    return false;
}

// `abs` (an absolute path) below `root`, by concatenation: with root "" or
// "/" it is `abs` itself.
PathBuf below_root(Path root, Bytes abs) {
    Bytes r = root.as_bytes();
    while (r.len != 0 && r[r.len - 1] == '/') --r.len;
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(r.len + abs.len);
    v.extend_from_slice(r);
    v.extend_from_slice(abs);
    return PathBuf::from_vec(std::move(v));
}
PathBuf below_root(Path root, Str abs) { return below_root(root, abs.as_bytes()); }

// An error of the existence test counts as "not there".
bool exists(Path p) {
    IoResult<bool> r = sys::fs::unix_::try_exists(p);
    return r.is_ok() && r.value();
}

// The whole file as text into `text` (cleared first); false when it cannot
// be opened or read or is not UTF-8.
bool read_text(Path p, string::String* text) {
    text->clear();
    IoResult<File> f = File::open_read_only(p);
    if (f.is_err()) return false;
    return f.value().read_to_string(text).is_ok();
}

Option<usize> parse_usize(Str s) {
    Result<usize, num::ParseIntError> r = num::parse<usize>(s);
    if (r.is_err()) return None;
    return r.value();
}

// The text up to the first line feed, without a carriage return before
// it; none for empty text.
Option<Str> first_line(Str s) {
    if (s.len == 0) return None;
    Option<usize> nl = zel::slice::memchr::memchr('\n', s.as_bytes());
    usize end = nl.is_some() ? nl.value() : s.len;
    if (end != 0 && s[end - 1] == '\r') --end;
    return Str(s.chars, end);
}

// Version 2: the smallest limit/period of the cpu.max files from the group
// up to the hierarchy's root. A group without cgroup.controllers is not in
// a version-2 hierarchy at all.
usize quota_v2(Path group_path, Path root) {
    PathBuf base = below_root(root, Str("/sys/fs/cgroup"));
    PathBuf path = base.join(group_path);
    if (!exists(path.join(Path(Str("cgroup.controllers"))).as_path())) return NO_QUOTA;

    usize quota = NO_QUOTA;
    string::String text = string::String::with_capacity(20);
    while (path.as_path().starts_with(base.as_path())) {
        path.push(Path(Str("cpu.max")));
        if (read_text(path.as_path(), &text)) {
            // "max 100000" (no limit) or "LIMIT PERIOD"; a file of another
            // shape ends the walk with what was found below it.
            Option<Str> line = first_line(text.as_str());
            if (line.is_none()) break;
            Bytes l = line.value().as_bytes();
            Option<usize> sp = zel::slice::memchr::memchr(' ', l);
            if (sp.is_none()) break;
            Bytes after = l.sub(sp.value() + 1, l.len);
            Option<usize> sp2 = zel::slice::memchr::memchr(' ', after);
            Bytes period_text = sp2.is_some() ? after.sub(0, sp2.value()) : after;
            Option<usize> limit = parse_usize(Str(l.ptr, sp.value()));
            Option<usize> period = parse_usize(Str(period_text.ptr, period_text.len));
            if (limit.is_some() && period.is_some() && period.value() != 0) {
                usize q = limit.value() / period.value();
                if (q < quota) quota = q;
            }
        }
        // The file name, then one level up.
        if (!path.pop() || !path.pop()) break;
    }
    return quota;
}

// A version-1 quota file: trimmed text as a number, or none.
Option<usize> read_number(Path p, string::String* text) {
    if (!read_text(p, text)) return None;
    return parse_usize(str::trim(text->as_str()));
}

// Version 1: the smallest cfs_quota_us/cfs_period_us from the group up to
// the mount point of the first hierarchy that holds the group. Unlimited
// is "-1", which does not parse and so limits nothing.
usize quota_v1(Path group_path, Path root) {
    usize quota = NO_QUOTA;
    string::String text = string::String::with_capacity(20);
    static constexpr Str FIXED_MOUNTS[] = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};
    for (usize i = 0; i < 3; ++i) {
        PathBuf mount;
        Path group = group_path;
        // Found only when the fixed places do not hold the group; the
        // group path points into it.
        Option<MountPoint> found;
        if (i < 2) {
            mount = below_root(root, FIXED_MOUNTS[i]);
        } else {
            found = find_mountpoint(group_path, root);
            if (found.is_none()) break;
            mount = below_root(root, found.value().mount.as_bytes());
            group = found.value().group_path;
        }
        PathBuf path = mount.join(group);
        if (!exists(path.as_path())) continue;
        while (path.as_path().starts_with(mount.as_path())) {
            Option<usize> q = read_number(path.join(Path(Str("cpu.cfs_quota_us"))).as_path(), &text);
            Option<usize> p = read_number(path.join(Path(Str("cpu.cfs_period_us"))).as_path(), &text);
            if (q.is_some() && p.is_some() && p.value() != 0) {
                usize whole = q.value() / p.value();
                if (whole < quota) quota = whole;
            }
            if (!path.pop()) break;
        }
        break;
    }
    return quota;
}

// The line taken from /proc/self/cgroup so far.
enum class Version : u8 { None, V1, V2 };

}  // namespace

Option<MountPoint> find_mountpoint(Path group_path, Path root) {
    IoResult<File> f = File::open_read_only(below_root(root, Str("/proc/self/mountinfo")).as_path());
    if (f.is_err()) return None;
    zel::io::buffered::BufReader<File> reader(std::move(f.value()));
    string::String line = string::String::with_capacity(256);
    for (;;) {
        line.clear();
        IoResult<usize> n = reader.read_line(&line);
        if (n.is_err() || n.value() == 0) return None;
        Bytes l = str::trim(line.as_str()).as_bytes();

        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        usize count = 0;
        {
            SplitBytes fields(l, ' ');
            while (fields.next().is_some()) ++count;
        }
        if (count < 5) continue;
        Bytes sub_root, mount_point, fs_type, super_opts;
        {
            SplitBytes fields(l, ' ');
            usize i = 0;
            for (Option<Bytes> fld = fields.next(); fld.is_some(); fld = fields.next(), ++i) {
                if (i == 3) sub_root = fld.value();
                if (i == 4) mount_point = fld.value();
                if (i == count - 3) fs_type = fld.value();
                if (i == count - 1) super_opts = fld.value();
            }
        }
        if (!bytes_eq(fs_type, "cgroup") || !has_item(super_opts, "cpu")) continue;
        Result<Path, path::StripPrefixError> sub = Path(sub_root).strip_prefix(Path(Str("/")));
        if (sub.is_err()) return None;
        Result<Path, path::StripPrefixError> below = group_path.strip_prefix(sub.value());
        if (below.is_err()) continue;
        string::String mount = string::String::with_capacity(mount_point.len);
        mount.push_str(Str(mount_point.ptr, mount_point.len));
        return MountPoint{std::move(mount), below.value()};
    }
}

usize quota_with_root(Path root) {
    vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(128);
    {
        IoResult<File> f = File::open_read_only(below_root(root, Str("/proc/self/cgroup")).as_path());
        if (f.is_err() || f.value().read_to_end(&buf).is_err()) return NO_QUOTA;
    }

    // HIERARCHY-ID:CONTROLLERS:PATH lines. Version 2 has empty
    // controllers; a version-1 "cpu" hierarchy, where there is one, is the
    // one that limits the process.
    Version version = Version::None;
    Bytes third;
    SplitBytes lines(buf.as_slice(), '\n');
    for (Option<Bytes> line = lines.next(); line.is_some(); line = lines.next()) {
        SplitBytes fields(line.value(), ':');
        fields.next();  // the hierarchy ID
        Option<Bytes> controllers = fields.next();
        if (controllers.is_none()) continue;
        Version v;
        if (controllers.value().len == 0) {
            v = Version::V2;
        } else {
            if (str::from_utf8(controllers.value()).is_err() || !has_item(controllers.value(), "cpu")) continue;
            v = Version::V1;
        }
        if (v == Version::V2 && version != Version::None) continue;
        // The third field is the rest of the line, colons included.
        Bytes rest = line.value().sub(
            static_cast<usize>(controllers.value().ptr - line.value().ptr) + controllers.value().len, line.value().len);
        if (rest.len == 0) {
            version = Version::None;
            continue;
        }
        version = v;
        third = rest.sub(1, rest.len);
    }
    if (version == Version::None) return NO_QUOTA;
    // The kernel writes the path with a leading '/', which the joins below
    // must not see; an empty field names no group at all.
    if (third.len == 0) return NO_QUOTA;
    Path group_path(third.sub(1, third.len));
    return version == Version::V2 ? quota_v2(group_path, root) : quota_v1(group_path, root);
}

usize quota() { return quota_with_root(Path(Str(""))); }

}  // namespace zel::sys::thread::unix_::cgroups
