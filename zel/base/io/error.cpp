/*
 * Turns an error word into a kind, an interrupted flag or text, and holds the constant data behind
 * those answers. Each query switches on the two low tag bits, then reads a static record, a heap
 * record, or the value in the upper 32 bits. OS codes are passed to the table that OS_FUNCTIONS
 * points at, so the answer for one code changes once another table is installed. Display yields a
 * sentence for users, Debug a structure with kind names. The formatters borrow the error and free
 * nothing.
 */
#include "zel/base/io/error.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/quoted.hpp"

namespace zel::io::error {

// Indexed by the numeric value of ErrorKind with no bounds check, so the rows must stay in enum
// order: WouldBlock is 13 and picks row 13, "operation would block", 21 bytes. Each length is
// counted by hand without the terminating NUL and must fit in a u8. A row left out at the end
// would still compile, as a null text of length 0.
constinit const KindText ERROR_KIND_DESCRIPTIONS[ERROR_KIND_COUNT] = {
    {"entity not found", 16},
    {"permission denied", 17},
    {"connection refused", 18},
    {"connection reset", 16},
    {"host unreachable", 16},
    {"network unreachable", 19},
    {"connection aborted", 18},
    {"not connected", 13},
    {"address in use", 14},
    {"address not available", 21},
    {"network down", 12},
    {"broken pipe", 11},
    {"entity already exists", 21},
    {"operation would block", 21},
    {"not a directory", 15},
    {"is a directory", 14},
    {"directory not empty", 19},
    {"read-only filesystem or storage medium", 38},
    {"filesystem loop or indirection limit (e.g. symlink loop)", 56},
    {"stale network file handle", 25},
    {"invalid input parameter", 23},
    {"invalid data", 12},
    {"timed out", 9},
    {"write zero", 10},
    {"no storage space", 16},
    {"seek on unseekable file", 23},
    {"quota exceeded", 14},
    {"file too large", 14},
    {"resource busy", 13},
    {"executable file busy", 20},
    {"deadlock", 8},
    {"cross-device link or rename", 27},
    {"too many links", 14},
    {"invalid filename", 16},
    {"argument list too long", 22},
    {"operation interrupted", 21},
    {"unsupported", 11},
    {"unexpected end of file", 22},
    {"out of memory", 13},
    {"in progress", 11},
    {"too many open files", 19},
    {"input/output error", 18},
    {"other error", 11},
    {"uncategorized error", 19},
};

// Follows the same order as the descriptions; a new kind needs its row in both tables, at the same
// index, and a higher ERROR_KIND_COUNT.
constinit const KindText ERROR_KIND_NAMES[ERROR_KIND_COUNT] = {
    {"NotFound", 8},
    {"PermissionDenied", 16},
    {"ConnectionRefused", 17},
    {"ConnectionReset", 15},
    {"HostUnreachable", 15},
    {"NetworkUnreachable", 18},
    {"ConnectionAborted", 17},
    {"NotConnected", 12},
    {"AddrInUse", 9},
    {"AddrNotAvailable", 16},
    {"NetworkDown", 11},
    {"BrokenPipe", 10},
    {"AlreadyExists", 13},
    {"WouldBlock", 10},
    {"NotADirectory", 13},
    {"IsADirectory", 12},
    {"DirectoryNotEmpty", 17},
    {"ReadOnlyFilesystem", 18},
    {"FilesystemLoop", 14},
    {"StaleNetworkFileHandle", 22},
    {"InvalidInput", 12},
    {"InvalidData", 11},
    {"TimedOut", 8},
    {"WriteZero", 9},
    {"StorageFull", 11},
    {"NotSeekable", 11},
    {"QuotaExceeded", 13},
    {"FileTooLarge", 12},
    {"ResourceBusy", 12},
    {"ExecutableFileBusy", 18},
    {"Deadlock", 8},
    {"CrossesDevices", 14},
    {"TooManyLinks", 12},
    {"InvalidFilename", 15},
    {"ArgumentListTooLong", 19},
    {"Interrupted", 11},
    {"Unsupported", 11},
    {"UnexpectedEof", 13},
    {"OutOfMemory", 11},
    {"InProgress", 10},
    {"TooManyOpenFiles", 16},
    {"InputOutputError", 16},
    {"Other", 5},
    {"Uncategorized", 13},
};

namespace {
// Reports success although nothing is written, so displaying OS code 2 under this table still
// completes and gives " (os error 2)", with the leading space of the format string.
fmt::Result format_nothing(i32, fmt::Formatter*) { return fmt::OK; }
ErrorKind no_kind(i32) { return ErrorKind::Uncategorized; }
// Under this table no OS code counts as interrupted, whatever its number.
bool never_interrupted(i32) { return false; }
}  // namespace

// The entries follow the member order of OsFunctions. All three must be set, because callers
// invoke them without a null check.
constinit const OsFunctions OsFunctions::DEFAULT{&format_nothing, &no_kind, &never_interrupted};

namespace os_functions {
// Starts at DEFAULT, so a reader gets a usable table even before any installation; constinit puts
// that value in place before dynamic initializers run. Loads and stores are relaxed and order no
// other memory, so a table should be fully built before it is stored, and must stay alive as long
// as errors may be queried.
constinit std::atomic<const OsFunctions*> OS_FUNCTIONS{&OsFunctions::DEFAULT};
}  // namespace os_functions

namespace consts {
// The address of such a record is itself the error word. Its 8-byte alignment leaves the two low
// bits 0, which equals TAG_SIMPLE_MESSAGE, and static storage means that dropping the error has
// nothing to free.
constinit const SimpleMessage UNEXPECTED_EOF{"failed to fill whole buffer", ErrorKind::UnexpectedEof};
constinit const SimpleMessage WRITE_ALL_EOF{"failed to write whole buffer", ErrorKind::WriteZero};
// Shares the kind WriteZero with WRITE_ALL_EOF, so a caller that checks just the kind can't tell
// the two apart; the text does.
constinit const SimpleMessage BUFFERED_WRITE_ZERO{"failed to write the buffered data", ErrorKind::WriteZero};
constinit const SimpleMessage INVALID_UTF8{"stream did not contain valid UTF-8", ErrorKind::InvalidData};
constinit const SimpleMessage PATH_NUL{"file name contained an unexpected NUL byte", ErrorKind::InvalidInput};
constinit const SimpleMessage DATA_NUL{"data provided contains a nul byte", ErrorKind::InvalidInput};
constinit const SimpleMessage COMMAND_NUL{"nul byte found in provided data", ErrorKind::InvalidInput};
constinit const SimpleMessage INVALID_TIMESTAMP{"invalid timestamp", ErrorKind::InvalidData};
constinit const SimpleMessage CREATED_UNSUPPORTED_FS{"creation time is not available for the filesystem",
                                                     ErrorKind::Unsupported};
constinit const SimpleMessage CREATED_UNSUPPORTED_PLATFORM{"creation time is not available on this platform currently",
                                                           ErrorKind::Unsupported};
constinit const SimpleMessage COPY_NOT_REGULAR{
    "the source path is neither a regular file nor a symlink to a regular file", ErrorKind::InvalidInput};
constinit const SimpleMessage NO_PIDFD{"no pidfd was created.", ErrorKind::Uncategorized};
constinit const SimpleMessage INVALID_STACK_SIZE{"invalid stack size", ErrorKind::InvalidInput};
constinit const SimpleMessage READ_BUFFER_ALLOC{"failed to allocate read buffer", ErrorKind::OutOfMemory};
constinit const SimpleMessage NO_ERROR_AFTER_POLLHUP{"no error set after POLLHUP", ErrorKind::Uncategorized};
constinit const SimpleMessage CONNECT_TIMED_OUT{"connection timed out", ErrorKind::TimedOut};
constinit const SimpleMessage ZERO_TIMEOUT{"cannot set a 0 duration timeout", ErrorKind::InvalidInput};
constinit const SimpleMessage INVALID_ARGUMENT{"invalid argument", ErrorKind::InvalidInput};
constinit const SimpleMessage INVALID_PORT{"invalid port value", ErrorKind::InvalidInput};
constinit const SimpleMessage INVALID_SOCKET_ADDRESS{"invalid socket address", ErrorKind::InvalidInput};
constinit const SimpleMessage NOT_UNIX_SOCKET{"file descriptor did not correspond to a Unix socket",
                                              ErrorKind::InvalidInput};
constinit const SimpleMessage SUN_PATH_TOO_LONG{"path must be shorter than SUN_LEN", ErrorKind::InvalidInput};
constinit const SimpleMessage SUN_PATH_NUL{"paths must not contain interior null bytes", ErrorKind::InvalidInput};
constinit const SimpleMessage ABSTRACT_NAME_TOO_LONG{"abstract socket name must be shorter than SUN_LEN",
                                                     ErrorKind::InvalidInput};
constinit const SimpleMessage PEER_CRED_LENGTH{"peer credentials of an unexpected length", ErrorKind::InvalidData};
constinit const SimpleMessage NO_PROC_SELF_EXE{"no /proc/self/exe available. Is /proc mounted?",
                                               ErrorKind::Uncategorized};
constinit const SimpleMessage UNKNOWN_PARALLELISM{"the number of hardware threads is not known for the target platform",
                                                  ErrorKind::NotFound};
}  // namespace consts

// The tag must be checked before an accessor is used, since simple_message() and custom() merely
// reinterpret the word as a pointer.
ErrorKind Error::kind() const {
    switch (tag()) {
        case TAG_SIMPLE_MESSAGE: return simple_message()->kind;
        case TAG_CUSTOM: return custom()->kind;
        // The kind of an OS error isn't stored; it is decoded anew on each call.
        case TAG_OS: return os_functions::get_os_functions()->decode_error_kind(code());
        // Two tag bits allow four values, so this is TAG_SIMPLE. For example TimedOut, value 22,
        // is stored as 0x1600000003: the low bits give 3 and the shift by 32 gives 22 back.
        default: return simple_kind();
    }
}

bool Error::is_interrupted() const {
    // OS codes ask the table's own predicate and skip decode_error_kind. The other forms compare
    // their stored kind, so a Custom error made with kind Interrupted counts as well.
    if (tag() == TAG_OS) return os_functions::get_os_functions()->is_interrupted(code());
    return kind() == ErrorKind::Interrupted;
}

namespace {

// The OS message of a code, as the installed table writes it.
struct OsMessage {
    // A type of its own, so that "{}" selects the message text and not the decimal number.
    i32 code;
};
// The OS message of *code, as a formatting function over the code's address.
fmt::Result write_os_message(const void* code, fmt::Formatter* f) {
    // The pointer must refer to a live i32; the type is lost in the const void* signature that
    // QuotedOutput is given here.
    return os_functions::get_os_functions()->format(*static_cast<const i32*>(code), f);
}
// A kind shown by its name.
struct KindName {
    ErrorKind kind;
};
// A Custom payload shown by its own debug operation.
struct PayloadDebug {
    // Refers to the payload without taking it over; the Custom record still owns it and frees it
    // through record_drop.
    DynError e;
};

}  // namespace

}  // namespace zel::io::error

namespace zel::fmt {
using zel::io::error::KindName;
using zel::io::error::OsMessage;
using zel::io::error::PayloadDebug;
// These specializations sit between the wrapper types and the formatters because C++ requires a
// specialization to be declared before the first use that would instantiate it.
template <> struct Display<OsMessage> {
    static Result fmt(const OsMessage& m, Formatter& f) {
        return io::error::os_functions::get_os_functions()->format(m.code, &f);
    }
};
template <> struct Debug<KindName> {
    static Result fmt(const KindName& k, Formatter& f) { return f.write_str(io::error::kind_name(k.kind)); }
};
template <> struct Debug<PayloadDebug> {
    static Result fmt(const PayloadDebug& p, Formatter& f) { return p.e.vtable->debug(p.e.data, &f); }
};
}  // namespace zel::fmt

namespace zel::io::error {

// A Custom error shows its payload alone; the kind kept in the record doesn't appear in this form.
fmt::Result display_error(const Error* e, fmt::Formatter* f) {
    switch (e->tag()) {
        case TAG_SIMPLE_MESSAGE: return f->pad(e->simple_message()->message);
        case TAG_CUSTOM: {
            DynError p = e->custom()->error;
            return p.vtable->display(p.data, f);
        }
        case TAG_OS: {
            OsMessage m{e->code()};
            i32 code = e->code();
            // Code 4 with a table that writes "Interrupted system call" gives "Interrupted system
            // call (os error 4)".
            return zel::fmt::write_to<"{} (os error {})">(f->buf, m, code);
        }
        default: return f->write_str(kind_description(e->simple_kind()));
    }
}

// The outer name tells the representation: Error for a constant record, Custom for a heap record,
// Os for a system code and Kind for a bare kind, as in Kind(TimedOut).
fmt::Result debug_error(const Error* e, fmt::Formatter* f) {
    using fmt::debug_value;
    switch (e->tag()) {
        case TAG_SIMPLE_MESSAGE: {
            KindName k{e->simple_message()->kind};
            fmt::Quoted m{e->simple_message()->message};
            return f->debug_struct_field2_finish("Error", "kind", debug_value(k), "message", debug_value(m));
        }
        case TAG_CUSTOM: {
            KindName k{e->custom()->kind};
            PayloadDebug p{e->custom()->error};
            return f->debug_struct_field2_finish("Custom", "kind", debug_value(k), "error", debug_value(p));
        }
        case TAG_OS: {
            i32 code = e->code();
            // Goes through kind() because the word holds just the code; simple_kind() would
            // misread the low byte of the code as a kind.
            KindName k{e->kind()};
            // Keeps the address of the local code, which must therefore live until the finish call
            // below has returned.
            fmt::QuotedOutput m{&write_os_message, &code};
            return f->debug_struct_field3_finish("Os", "code", debug_value(code), "kind", debug_value(k), "message",
                                                 debug_value(m));
        }
        default: {
            KindName k{e->simple_kind()};
            return f->debug_tuple_field1_finish("Kind", debug_value(k));
        }
    }
}

// For TimedOut this writes "timed out", while the debug form below writes "TimedOut". Both index a
// table with *k, so the value must be a declared enumerator.
fmt::Result display_error_kind(const ErrorKind* k, fmt::Formatter* f) { return f->write_str(kind_description(*k)); }
fmt::Result debug_error_kind(const ErrorKind* k, fmt::Formatter* f) { return f->write_str(kind_name(*k)); }

}  // namespace zel::io::error
