// The one error value of every I/O operation: one machine word, never zero,
// whose two low bits tell four representations apart. The base layer can
// neither interpret OS codes nor free heap memory, so it asks an installed
// table for the former and a Custom record carries its own drop functions.
#pragma once

#include "zel/base/fmt/traits.hpp"
#include <atomic>

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::io {

namespace error {

// The portable classification of I/O errors. The values are fixed.
enum class ErrorKind : u8 {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    TooManyOpenFiles,
    InputOutputError,
    Other,
    Uncategorized,
};
inline constexpr usize ERROR_KIND_COUNT = 44;

// A table entry: text address and a one-byte length.
struct KindText {
    const char* text;
    u8 len;
    Str str() const { return Str(text, len); }
};
ZEL_API extern const KindText ERROR_KIND_DESCRIPTIONS[ERROR_KIND_COUNT];
ZEL_API extern const KindText ERROR_KIND_NAMES[ERROR_KIND_COUNT];

inline Str kind_description(ErrorKind k) { return ERROR_KIND_DESCRIPTIONS[static_cast<u8>(k)].str(); }
inline Str kind_name(ErrorKind k) { return ERROR_KIND_NAMES[static_cast<u8>(k)].str(); }

// A constant error: a static record whose address is the error word.
struct alignas(8) SimpleMessage {
    Str message;
    ErrorKind kind;
};

// The table through which the base layer reads OS error codes.
struct OsFunctions {
    fmt::Result (*format)(i32 code, fmt::Formatter* f);
    ErrorKind (*decode_error_kind)(i32 code);
    bool (*is_interrupted)(i32 code);

    // Writes nothing, knows no kind, never interrupted: in force until the
    // system layer installs its own table.
    ZEL_API static const OsFunctions DEFAULT;
};

namespace os_functions {
ZEL_API extern constinit std::atomic<const OsFunctions*> OS_FUNCTIONS;
inline const OsFunctions* get_os_functions() { return OS_FUNCTIONS.load(std::memory_order_relaxed); }
inline void set_functions(const OsFunctions* t) { OS_FUNCTIONS.store(t, std::memory_order_relaxed); }
}  // namespace os_functions

struct Error;

// The payload of a Custom error: a sendable, shareable error object. Its
// table continues the drop/size/alignment header with debug, display,
// source and cause.
struct ErrorVTable;
using DynError = Dyn<ErrorVTable>;
struct ErrorVTable {
    VTable header;
    fmt::Result (*debug)(const void* self, fmt::Formatter* f);
    fmt::Result (*display)(const void* self, fmt::Formatter* f);
    Option<DynError> (*source)(const void* self);
    Option<DynError> (*cause)(const void* self);
};

// A heap error record, allocated with pointer alignment by the allocation
// layer, which also supplies the two drop functions.
struct Custom {
    DynError error;
    void (*payload_drop)(DynError payload);  // runs the payload's drop and frees its storage
    void (*record_drop)(Custom* self);       // runs payload_drop, then frees the record
    ErrorKind kind;
};

// Tags of the two low bits of the word.
inline constexpr usize TAG_SIMPLE_MESSAGE = 0;
inline constexpr usize TAG_CUSTOM = 1;
inline constexpr usize TAG_OS = 2;
inline constexpr usize TAG_SIMPLE = 3;
inline constexpr usize TAG_MASK = 3;

// The error's word as exported signatures carry it: trivially copyable, so
// a result holding it travels in registers like the C struct of the same
// layout. Whoever holds it owns what it refers to (a Custom record); C++
// code turns it back into an Error at once.
struct RawError {
    usize repr;
};

struct Error {
    usize repr;  // never 0

    using Raw = RawError;

    static Error from_simple_message(const SimpleMessage* m) { return Error(reinterpret_cast<usize>(m)); }
    static Error from_os_code(i32 code) { return Error((static_cast<usize>(static_cast<u32>(code)) << 32) | TAG_OS); }
    static Error from_kind(ErrorKind k) { return Error((static_cast<usize>(k) << 32) | TAG_SIMPLE); }
    static Error from_custom(Custom* c) { return Error(reinterpret_cast<usize>(c) + TAG_CUSTOM); }
    // Takes over a raw word (for the one-word result form).
    static Error from_raw(usize word) { return Error(word); }
    static Error from_raw(RawError r) { return Error(r.repr); }
    Error(RawError r) : repr(r.repr) {}
    // These return the raw word, which converts into an Error (the owner).
    // An OS error from a code, or from the calling thread's errno; both
    // make sure the system's table is in force (defined by the system
    // layer, sys/io/error/unix.cpp).
    ZEL_API static RawError from_raw_os_error(i32 code) ZEL_LINK("_ZN3zel2io5error5Error17from_raw_os_errorE");
    ZEL_API static RawError last_os_error() ZEL_LINK("_ZN3zel2io5error5Error13last_os_errorE");
    // Error::new(kind, text): the text is copied into a string of exactly
    // its length and boxed as a StringError (display: the text; debug: the
    // text quoted; no source). Defined by the allocation layer
    // (alloc_layer/io/error.cpp), where new_custom boxes other payloads.
    ZEL_API static RawError new_(ErrorKind kind, Str message) ZEL_LINK("_ZN3zel2io5error5Error3newE");

    Error(Error&& o) : repr(o.repr) { o.repr = from_kind(ErrorKind::Other).repr; }
    Error& operator=(Error&& o) {
        if (this != &o) {
            drop();
            repr = o.repr;
            o.repr = from_kind(ErrorKind::Other).repr;
        }
        return *this;
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { drop(); }

    constexpr usize tag() const { return repr & TAG_MASK; }
    const SimpleMessage* simple_message() const { return reinterpret_cast<const SimpleMessage*>(repr); }
    Custom* custom() const { return reinterpret_cast<Custom*>(repr - TAG_CUSTOM); }
    constexpr i32 code() const { return static_cast<i32>(static_cast<u32>(repr >> 32)); }
    constexpr ErrorKind simple_kind() const { return static_cast<ErrorKind>(static_cast<u8>(repr >> 32)); }

    ZEL_API ErrorKind kind() const ZEL_LINK("_ZN3zel2io5error5Error4kindE");
    Option<i32> raw_os_error() const { return tag() == TAG_OS ? Option<i32>(code()) : None; }
    // What the retry loops ask.
    ZEL_API bool is_interrupted() const ZEL_LINK("_ZN3zel2io5error5Error14is_interruptedE");
    // The payload's own source and cause; nothing for the other forms.
    Option<DynError> source() const;
    Option<DynError> cause() const;
    // The Custom payload, lent; nothing for the other forms.
    Option<DynError> get_ref() const {
        if (tag() != TAG_CUSTOM) return None;
        return custom()->error;
    }
    // Gives the word away: the caller owns what it holds.
    RawError into_raw() {
        usize w = repr;
        repr = from_kind(ErrorKind::Other).repr;
        return RawError{w};
    }
    operator RawError() && { return into_raw(); }

private:
    explicit Error(usize w) : repr(w) {}
    void drop() {
        if (tag() == TAG_CUSTOM) {
            Custom* c = custom();
            c->record_drop(c);
        }
    }
};
static_assert(sizeof(Error) == 8);

inline Option<DynError> Error::source() const {
    if (tag() != TAG_CUSTOM) return None;
    Custom* c = custom();
    return c->error.vtable->source(c->error.data);
}
inline Option<DynError> Error::cause() const {
    if (tag() != TAG_CUSTOM) return None;
    Custom* c = custom();
    return c->error.vtable->cause(c->error.data);
}

// The formatting functions of the error, its kind and the constant records.
ZEL_API fmt::Result display_error(const Error* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io5error69_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..io..error..Error$GT$3fmtE");
ZEL_API fmt::Result debug_error(const Error* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io5error67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..error..Error$GT$3fmtE");
ZEL_API fmt::Result display_error_kind(const ErrorKind* k, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io5error73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..io..error..ErrorKind$GT$3fmtE");
ZEL_API fmt::Result debug_error_kind(const ErrorKind* k, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io5error71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..error..ErrorKind$GT$3fmtE");

// The constant errors the library returns.
namespace consts {
ZEL_API extern const SimpleMessage UNEXPECTED_EOF;       // UnexpectedEof: "failed to fill whole buffer"
ZEL_API extern const SimpleMessage WRITE_ALL_EOF;        // WriteZero: "failed to write whole buffer"
ZEL_API extern const SimpleMessage BUFFERED_WRITE_ZERO;  // WriteZero: "failed to write the buffered data"
ZEL_API extern const SimpleMessage INVALID_UTF8;         // InvalidData: "stream did not contain valid UTF-8"
ZEL_API extern const SimpleMessage PATH_NUL;             // InvalidInput: "file name contained an unexpected NUL byte"
ZEL_API extern const SimpleMessage DATA_NUL;             // InvalidInput: "data provided contains a nul byte"
ZEL_API extern const SimpleMessage COMMAND_NUL;          // InvalidInput: "nul byte found in provided data"
ZEL_API extern const SimpleMessage INVALID_TIMESTAMP;    // InvalidData: "invalid timestamp"
ZEL_API extern const SimpleMessage
    CREATED_UNSUPPORTED_FS;  // Unsupported: "creation time is not available for the filesystem"
ZEL_API extern const SimpleMessage
    CREATED_UNSUPPORTED_PLATFORM;  // Unsupported: "creation time is not available on this platform currently"
ZEL_API extern const SimpleMessage
    COPY_NOT_REGULAR;  // InvalidInput: "the source path is neither a regular file nor a symlink to a regular file"
ZEL_API extern const SimpleMessage NO_PIDFD;                // Uncategorized: "no pidfd was created."
ZEL_API extern const SimpleMessage INVALID_STACK_SIZE;      // InvalidInput: "invalid stack size"
ZEL_API extern const SimpleMessage READ_BUFFER_ALLOC;       // OutOfMemory: "failed to allocate read buffer"
ZEL_API extern const SimpleMessage NO_ERROR_AFTER_POLLHUP;  // Uncategorized: "no error set after POLLHUP"
ZEL_API extern const SimpleMessage CONNECT_TIMED_OUT;       // TimedOut: "connection timed out"
ZEL_API extern const SimpleMessage ZERO_TIMEOUT;            // InvalidInput: "cannot set a 0 duration timeout"
ZEL_API extern const SimpleMessage INVALID_ARGUMENT;        // InvalidInput: "invalid argument"
ZEL_API extern const SimpleMessage INVALID_PORT;            // InvalidInput: "invalid port value"
ZEL_API extern const SimpleMessage INVALID_SOCKET_ADDRESS;  // InvalidInput: "invalid socket address"
ZEL_API extern const SimpleMessage
    NOT_UNIX_SOCKET;  // InvalidInput: "file descriptor did not correspond to a Unix socket"
ZEL_API extern const SimpleMessage SUN_PATH_TOO_LONG;  // InvalidInput: "path must be shorter than SUN_LEN"
ZEL_API extern const SimpleMessage SUN_PATH_NUL;       // InvalidInput: "paths must not contain interior null bytes"
ZEL_API extern const SimpleMessage
    ABSTRACT_NAME_TOO_LONG;  // InvalidInput: "abstract socket name must be shorter than SUN_LEN"
ZEL_API extern const SimpleMessage
    PEER_CRED_LENGTH;  // InvalidData: "peer credentials of an unexpected length"
ZEL_API extern const SimpleMessage NO_PROC_SELF_EXE;  // Uncategorized: "no /proc/self/exe available. Is /proc mounted?"
ZEL_API extern const SimpleMessage
    UNKNOWN_PARALLELISM;  // NotFound: "the number of hardware threads is not known for the target platform"
}  // namespace consts

}  // namespace error

using error::Error;
using error::ErrorKind;
using error::RawError;

}  // namespace zel::io

// Before the results below, whose failed unwrap shows the Debug form.
namespace zel::fmt {
template <> struct Display<io::Error> {
    static constexpr auto fn = &io::error::display_error;
};
template <> struct Debug<io::Error> {
    static constexpr auto fn = &io::error::debug_error;
};
// The raw word formats as the error it holds, lent for the call.
template <> struct Debug<io::RawError> {
    static Result fmt(const io::RawError& e, Formatter& f) {
        io::Error lent = io::Error::from_raw(e);
        Result r = io::error::debug_error(&lent, &f);
        (void)lent.into_raw();
        return r;
    }
};
template <> struct Display<io::ErrorKind> {
    static constexpr auto fn = &io::error::display_error_kind;
};
template <> struct Debug<io::ErrorKind> {
    static constexpr auto fn = &io::error::debug_error_kind;
};
}  // namespace zel::fmt

namespace zel {

// The result of an I/O operation that produces nothing is one word: 0 for
// success, otherwise the error's word (which is never 0). The raw form is
// the same word, trivially copyable, as exported functions return it.
template <> class [[nodiscard]] Result<Unit, io::RawError> {
public:
    static constexpr Result ok(Unit = {}) { return Result(io::RawError{0}); }
    static constexpr Result err(io::RawError e) { return Result(e); }

    constexpr bool is_ok() const { return e_.repr == 0; }
    constexpr bool is_err() const { return e_.repr != 0; }
    constexpr Unit value_unchecked() const { return Unit{}; }
    constexpr io::RawError& error_unchecked() { return e_; }
    constexpr const io::RawError& error_unchecked() const { return e_; }

private:
    constexpr explicit Result(io::RawError e) : e_(e) {}
    io::RawError e_;
};
static_assert(sizeof(Result<Unit, io::RawError>) == 8 && std::is_trivially_copyable_v<Result<Unit, io::RawError>>);

template <> class [[nodiscard]] Result<Unit, io::Error> {
public:
    static Result ok(Unit = {}) { return Result(io::Error::from_raw(0)); }
    static Result err(io::Error e) { return Result(std::move(e)); }

    Result(Result&& o) : e_(std::move(o.e_)) { o.e_ = io::Error::from_raw(0); }
    Result& operator=(Result&& o) {
        if (this != &o) {
            e_ = std::move(o.e_);
            o.e_ = io::Error::from_raw(0);
        }
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    // From the raw form (takes over the word) and into it (gives it away).
    Result(Result<Unit, io::RawError> raw) : e_(io::Error::from_raw(raw.error_unchecked())) {}
    operator Result<Unit, io::RawError>() && {
        return is_ok() ? Result<Unit, io::RawError>::ok() : Result<Unit, io::RawError>::err(into_raw_word());
    }

    bool is_ok() const { return e_.repr == 0; }
    bool is_err() const { return e_.repr != 0; }
    // The error; success panics at the caller.
    Unit value(std::source_location at = std::source_location::current()) const {
        if (is_err()) [[unlikely]]
            result::unwrap_failed_at(e_, at);
        return Unit{};
    }
    io::Error& error(std::source_location at = std::source_location::current()) {
        if (is_ok()) [[unlikely]]
            result::unwrap_err_failed_at(at);
        return e_;
    }
    const io::Error& error(std::source_location at = std::source_location::current()) const {
        if (is_ok()) [[unlikely]]
            result::unwrap_err_failed_at(at);
        return e_;
    }
    Unit value_unchecked() const { return Unit{}; }
    io::Error& error_unchecked() { return e_; }
    const io::Error& error_unchecked() const { return e_; }

private:
    explicit Result(io::Error&& e) : e_(std::move(e)) {}
    io::RawError into_raw_word() {
        io::RawError w{e_.repr};
        e_.repr = 0;
        return w;
    }
    io::Error e_;  // repr 0: success; its drop frees nothing then
};
static_assert(sizeof(Result<Unit, io::Error>) == 8);

}  // namespace zel
