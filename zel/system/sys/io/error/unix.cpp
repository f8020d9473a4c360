/*
 * Turns Linux error numbers into message text and portable error kinds, and connects both to the
 * generic I/O error type through a table of function pointers. Kinds come from an array built at
 * compile time out of a list of pairs, so decoding is a range check and one load.
 * from_raw_os_error installs the function table before it builds an error, and last_os_error takes
 * the same route with the current errno.
 */
#include "zel/system/sys/io/error/unix.hpp"

#include <cerrno>
#include <cstring>

#include "zel/base/panicking.hpp"
#include "zel/base/str/lossy.hpp"

// The XSI form: returns 0 or an error number and always fills the buffer.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace zel::sys::io::error::unix_ {

using zel::io::ErrorKind;

fmt::Result format_error(i32 code, fmt::Formatter* f) {
    char buf[128];
    ::memset(buf, 0, sizeof buf);
    // An unknown code is no failure: the C library writes a generic text
    // for it (and returns EINVAL); only a negative return is.
    if (::__xpg_strerror_r(code, buf, sizeof buf) < 0) panicking::panic("strerror_r failure", ZEL_HERE());
    // The bounded scan cannot run past the buffer even if the text filled all 128 bytes without a
    // NUL.
    Bytes text(reinterpret_cast<const u8*>(buf), ::strnlen(buf, sizeof buf));
    // As a C string is displayed: valid text as it is, U+FFFD for each
    // invalid sequence.
    str::lossy::Utf8Chunks chunks(text);
    // Each chunk is a run of valid text and the invalid bytes that ended it. The bytes "ab", 0xFF,
    // "cd" come out as "ab", U+FFFD, "cd"; a chunk without an invalid part gets no replacement
    // character.
    for (Option<str::lossy::Utf8Chunk> c = chunks.next(); c.is_some(); c = chunks.next()) {
        if (is_err(f->write_str(c.value().valid()))) return fmt::ERR;
        if (!c.value().invalid().is_empty() && is_err(f->write_char(U'\uFFFD'))) return fmt::ERR;
    }
    return fmt::OK;
}

namespace {

struct KindOf {
    int code;
    ErrorKind kind;
};

// By name: what binds is the pairing of error names with kinds.
constexpr KindOf KINDS[] = {
    {EPERM, ErrorKind::PermissionDenied},
    {ENOENT, ErrorKind::NotFound},
    {EINTR, ErrorKind::Interrupted},
    {EIO, ErrorKind::InputOutputError},
    {E2BIG, ErrorKind::ArgumentListTooLong},
    {EAGAIN, ErrorKind::WouldBlock},
    {ENOMEM, ErrorKind::OutOfMemory},
    {EACCES, ErrorKind::PermissionDenied},
    {EBUSY, ErrorKind::ResourceBusy},
    {EEXIST, ErrorKind::AlreadyExists},
    {EXDEV, ErrorKind::CrossesDevices},
    {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},
    {EINVAL, ErrorKind::InvalidInput},
    {ENFILE, ErrorKind::TooManyOpenFiles},
    {EMFILE, ErrorKind::TooManyOpenFiles},
    {ETXTBSY, ErrorKind::ExecutableFileBusy},
    {EFBIG, ErrorKind::FileTooLarge},
    {ENOSPC, ErrorKind::StorageFull},
    {ESPIPE, ErrorKind::NotSeekable},
    {EROFS, ErrorKind::ReadOnlyFilesystem},
    {EMLINK, ErrorKind::TooManyLinks},
    {EPIPE, ErrorKind::BrokenPipe},
    {EDEADLK, ErrorKind::Deadlock},
    {ENAMETOOLONG, ErrorKind::InvalidFilename},
    {ENOSYS, ErrorKind::Unsupported},
    {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {ELOOP, ErrorKind::FilesystemLoop},
    {EOPNOTSUPP, ErrorKind::Unsupported},
    {EADDRINUSE, ErrorKind::AddrInUse},
    {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable},
    {ENETDOWN, ErrorKind::NetworkDown},
    {ENETUNREACH, ErrorKind::NetworkUnreachable},
    {ECONNABORTED, ErrorKind::ConnectionAborted},
    {ECONNRESET, ErrorKind::ConnectionReset},
    {ENOTCONN, ErrorKind::NotConnected},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {EHOSTUNREACH, ErrorKind::HostUnreachable},
    {EINPROGRESS, ErrorKind::InProgress},
    {ESTALE, ErrorKind::StaleNetworkFileHandle},
    {EDQUOT, ErrorKind::QuotaExceeded},
};

constexpr int MAX_CODE = 122;
static_assert(EDQUOT == MAX_CODE, "the table covers codes 1 to EDQUOT");

struct KindTable {
    ErrorKind kinds[MAX_CODE + 1];
};
// Every slot starts as Uncategorized, so a code without a pair, such as ENOTBLK, keeps that kind.
// If a code were listed twice, the later pair would win.
constexpr KindTable make_table() {
    KindTable t{};
    for (auto& k : t.kinds) k = ErrorKind::Uncategorized;
    for (const KindOf& k : KINDS) t.kinds[k.code] = k.kind;
    return t;
}
constexpr KindTable TABLE = make_table();

}  // namespace

ErrorKind decode_error_kind(i32 code) {
    // This check must precede the array access: zero, negative codes and codes above 122 have no
    // slot of their own to read.
    if (code < 1 || code > MAX_CODE) return ErrorKind::Uncategorized;
    return TABLE.kinds[code];
}

bool is_interrupted(i32 code) { return code == EINTR; }

constinit const zel::io::error::OsFunctions SYSTEM_FUNCTIONS{&format_error, &decode_error_kind, &is_interrupted};

void install() {
    // The comparison leaves the registered pointer alone when this table is already in place,
    // which matters because install runs for each OS error constructed here.
    if (zel::io::error::os_functions::get_os_functions() != &SYSTEM_FUNCTIONS)
        zel::io::error::os_functions::set_functions(&SYSTEM_FUNCTIONS);
}

}  // namespace zel::sys::io::error::unix_

namespace zel::io::error {

RawError Error::from_raw_os_error(i32 code) {
    sys::io::error::unix_::install();
    return from_os_code(code);
}

// errno is read as the argument, before install runs, so nothing in the installation can change
// the reported code.
RawError Error::last_os_error() { return from_raw_os_error(errno); }

}  // namespace zel::io::error
