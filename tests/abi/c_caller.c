/* A plain C program that calls exported functions of libzel.so by their link
 * names, with C structs of the vocabulary types' layouts, and checks what
 * comes back. Each signature means what the C struct signature means on the
 * platform: results of up to two words come back in registers, larger ones
 * through the caller's memory, both ways round (the library also calls the
 * C functions of a writer and a reader table). Expected values come from
 * the kernel, <errno.h>, printf, the C library's case mappings and the bytes
 * themselves. Exits 1 after the first failed check, naming it. */
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

/* ---- the layouts ---- */
typedef struct {
    const char* ptr;
    size_t len;
} Str;
typedef struct {
    const uint8_t* ptr;
    size_t len;
} Bytes;
typedef struct {
    uint8_t* ptr;
    size_t len;
} BytesMut;
/* Option<usize>: the value's place, then the flag. */
typedef struct {
    size_t value;
    bool some;
} OptionUsize;
/* Option of a one-byte enumeration. */
typedef struct {
    uint8_t value;
    bool some;
} OptionU8;
/* Result<usize, io::Error>: the value or the error's word, then "is ok". */
typedef struct {
    size_t value_or_error;
    bool ok;
} ResultUsize;
/* IoResult<Unit>: one word, 0 for success, else the error's word. */
typedef struct {
    size_t error;
} IoResultUnit;
/* Result<&str, Utf8Error>: three words. */
typedef struct {
    union {
        Str ok;
        struct {
            size_t valid_len;
            OptionU8 invalid_len;
        } err;
    } u;
    bool ok;
} ResultStrUtf8Error;
/* A C string: the pointer and the length with the NUL. */
typedef struct {
    const uint8_t* ptr;
    size_t len;
} CStrRef;
/* Result<CStr, FromBytesWithNulError>: the error is a kind byte and the
   position. */
typedef struct {
    union {
        CStrRef ok;
        struct {
            uint8_t kind; /* 0 interior NUL, 1 not terminated */
            size_t position;
        } err;
    } u;
    bool ok;
} ResultCStr;
typedef struct {
    uint8_t* ptr;
    size_t len;
} RawCString;
/* The error's word for an OS code: the code in the high half, tag 2. */
static size_t os_error(int code) { return ((size_t)(uint32_t)code << 32) | 2; }
/* A constant error record: message, kind. */
typedef struct {
    Str message;
    uint8_t kind;
} SimpleMessage;

typedef struct {
    void (*drop)(void*);
    size_t size;
    size_t align;
} VTable;
typedef struct WriteVTable WriteVTable;
typedef struct {
    void* data;
    const WriteVTable* vtable;
} DynWrite;
struct WriteVTable {
    VTable header;
    ResultUsize (*write)(void* self, Bytes buf);
    ResultUsize (*write_vectored)(void* self, const void* bufs, size_t n);
    bool (*is_write_vectored)(const void* self);
    IoResultUnit (*flush)(void* self);
    IoResultUnit (*write_all)(void* self, Bytes buf);
    IoResultUnit (*write_all_vectored)(void* self, void* bufs, size_t n);
    IoResultUnit (*write_fmt)(void* self, const void* args);
};
typedef struct {
    uint8_t* buf;
    size_t capacity;
    size_t filled;
    size_t init;
} BorrowedBuf;
typedef struct {
    BorrowedBuf* buf;
    size_t start;
} BorrowedCursor;
typedef struct ReadVTable ReadVTable;
typedef struct {
    void* data;
    const ReadVTable* vtable;
} DynRead;
typedef struct {
    size_t cap;
    uint8_t* ptr;
    size_t len;
} VecU8;
/* string::RawString: capacity, pointer, length; three words. */
typedef struct {
    size_t cap;
    uint8_t* ptr;
    size_t len;
} RawString;
/* The escapes of a character: ten bytes, start and end (12 bytes, two
 * registers); the Debug decision adds a flag and the unchanged character
 * (20 bytes, through memory); the escape of a byte is six bytes. */
typedef struct {
    uint8_t data[10];
    uint8_t start;
    uint8_t end;
} CharEscape;
typedef struct {
    uint8_t data[10];
    uint8_t start;
    uint8_t end;
    bool is_char;
    uint32_t chr;
} CharEscapeDebug;
typedef struct {
    uint8_t data[4];
    uint8_t start;
    uint8_t end;
} ByteEscape;
struct ReadVTable {
    VTable header;
    ResultUsize (*read)(void* self, BytesMut buf);
    ResultUsize (*read_vectored)(void* self, void* bufs, size_t n);
    bool (*is_read_vectored)(const void* self);
    ResultUsize (*read_to_end)(void* self, VecU8* buf);
    ResultUsize (*read_to_string)(void* self, void* buf);
    IoResultUnit (*read_exact)(void* self, BytesMut buf);
    IoResultUnit (*read_buf)(void* self, BorrowedCursor cursor);
    IoResultUnit (*read_buf_exact)(void* self, BorrowedCursor cursor);
};

/* ---- the exported functions, by link name ---- */
size_t count_chars(Str s) __asm__("_ZN3zel3str5count14do_count_charsE");
ResultStrUtf8Error from_utf8(Bytes v) __asm__("_ZN3zel3str8converts9from_utf8E");
ResultUsize fd_write(const int* self, Bytes buf) __asm__("_ZN3zel3sys2fd4unix8FileDesc5writeE");
IoResultUnit fd_set_cloexec(const int* self) __asm__("_ZN3zel3sys2fd4unix8FileDesc11set_cloexecE");
IoResultUnit default_write_all(DynWrite w, Bytes buf) __asm__("_ZN3zel2io5write17default_write_allE");
IoResultUnit default_read_buf(DynRead r, BorrowedCursor cursor) __asm__("_ZN3zel2io4read16default_read_bufE");
ResultUsize default_read_to_end(DynRead r, VecU8* buf,
                                OptionUsize size_hint) __asm__("_ZN3zel2io4read19default_read_to_endE");
OptionU8 get_backtrace_style(void) __asm__("_ZN3zel5panic19get_backtrace_styleE");
void set_backtrace_style(uint8_t style) __asm__("_ZN3zel5panic19set_backtrace_styleE");
void ovel_dealloc(void* ptr, size_t size, size_t align) __asm__("_ZN7__ovelc14__ovel_deallocE");
RawString to_lowercase(Str s) __asm__("_ZN3zel3str12to_lowercaseE");
RawString to_uppercase(Str s) __asm__("_ZN3zel3str12to_uppercaseE");
RawString word_to_titlecase(Str s) __asm__("_ZN3zel3str17word_to_titlecaseE");
RawString to_casefold_unnormalized(Str s) __asm__("_ZN3zel3str24to_casefold_unnormalizedE");
CharEscapeDebug escape_debug_ext(uint32_t c, bool single_quote,
                                 bool double_quote) __asm__("_ZN3zel4char16escape_debug_extE");
CharEscapeDebug escape_debug(uint32_t c) __asm__("_ZN3zel4char12escape_debugE");
CharEscape escape_default(uint32_t c) __asm__("_ZN3zel4char14escape_defaultE");
CharEscape escape_unicode(uint32_t c) __asm__("_ZN3zel4char14escape_unicodeE");
ByteEscape ascii_escape_default(uint8_t b) __asm__("_ZN3zel5ascii14escape_defaultE");
void* ovel_alloc(size_t size, size_t align) __asm__("_ZN7__ovelc12__ovel_allocE");
ResultCStr cstr_from_bytes_with_nul(Bytes v) __asm__("_ZN3zel3ffi5c_str4CStr19from_bytes_with_nulE");
RawCString cstring_from_vec_unchecked(VecU8* v) __asm__("_ZN3zel3ffi5c_str7CString19_from_vec_uncheckedE");
extern const SimpleMessage WRITE_ALL_EOF __asm__("_ZN3zel2io5error6consts13WRITE_ALL_EOFE");
extern const SimpleMessage PATH_NUL __asm__("_ZN3zel2io5error6consts8PATH_NULE");
/* Option<OsString>: the vector, then the flag (four words, in memory). */
typedef struct {
    VecU8 value;
    bool some;
} OptionVecU8;
/* IoResult<PathBuf>: the vector or the error's word, then "is ok". */
typedef struct {
    union {
        VecU8 ok;
        size_t err;
    } u;
    bool ok;
} ResultPathBuf;
OptionVecU8 zel_getenv(Bytes key) __asm__("_ZN3zel3sys3env4unix6getenvE");
IoResultUnit zel_setenv(Bytes key, Bytes value) __asm__("_ZN3zel3sys3env4unix6setenvE");
IoResultUnit zel_unsetenv(Bytes key) __asm__("_ZN3zel3sys3env4unix8unsetenvE");
ResultPathBuf zel_current_dir(void) __asm__("_ZN3zel3env11current_dirE");
VecU8 zel_temp_dir(void) __asm__("_ZN3zel3env8temp_dirE");

/* The opening options: six flags, then the custom flags and the mode. */
typedef struct {
    bool read, write, append, truncate, create, create_new;
    int32_t custom_flags;
    uint32_t mode;
} OpenOptions;
/* Result<File, io::Error>: the descriptor or the error's word, then "is ok". */
typedef struct {
    union {
        int32_t fd;
        size_t err;
    } u;
    bool ok;
} ResultFile;
/* io::SeekFrom: the tag byte (Start, End, Current), then the offset. */
typedef struct {
    uint8_t whence;
    uint64_t offset;
} SeekFrom;
ResultFile file_open_c(const char* path, OpenOptions opts) __asm__("_ZN3zel3sys2fs4unix4File6open_cE");
ResultUsize file_seek(const int32_t* self, SeekFrom pos) __asm__("_ZN3zel3sys2fs4unix4File4seekE");

/* The address values: octets in network order, native-endian port, flow
   label and scope id; the unions are the variant, then the tag byte. */
typedef struct {
    uint8_t octets[4];
} Ipv4Addr;
typedef struct {
    uint8_t octets[16];
} Ipv6Addr;
typedef struct {
    union {
        Ipv4Addr v4;
        Ipv6Addr v6;
    } u;
    uint8_t tag; /* 0 V4, 1 V6 */
} IpAddr;
typedef struct {
    Ipv4Addr ip;
    uint16_t port;
} SocketAddrV4;
typedef struct {
    Ipv6Addr ip;
    uint16_t port;
    uint32_t flowinfo;
    uint32_t scope_id;
} SocketAddrV6;
typedef struct {
    union {
        SocketAddrV4 v4;
        SocketAddrV6 v6;
    } u;
    uint8_t tag;
} SocketAddr;
/* Result<T, AddrParseError>: the value or the kind byte, then "is ok". */
typedef struct {
    union {
        Ipv4Addr ok;
        uint8_t kind;
    } u;
    bool ok;
} ResultIpv4Addr;
typedef struct {
    union {
        IpAddr ok;
        uint8_t kind;
    } u;
    bool ok;
} ResultIpAddr;
typedef struct {
    union {
        SocketAddrV4 ok;
        uint8_t kind;
    } u;
    bool ok;
} ResultSocketAddrV4;
typedef struct {
    union {
        SocketAddr ok;
        uint8_t kind;
    } u;
    bool ok;
} ResultSocketAddr;
ResultIpv4Addr ipv4_parse_ascii(Bytes b) __asm__("_ZN3zel3net7ip_addr8Ipv4Addr11parse_asciiE");
ResultIpAddr ip_parse_ascii(Bytes b) __asm__("_ZN3zel3net7ip_addr6IpAddr11parse_asciiE");
ResultSocketAddrV4 socket_v4_parse_ascii(Bytes b) __asm__("_ZN3zel3net11socket_addr12SocketAddrV411parse_asciiE");
ResultSocketAddr socket_parse_ascii(Bytes b) __asm__("_ZN3zel3net11socket_addr10SocketAddr11parse_asciiE");

static int checks;
#define CHECK(cond)                                                                \
    do {                                                                           \
        ++checks;                                                                  \
        if (!(cond)) {                                                             \
            fprintf(stderr, "c_caller.c:%d: check failed: %s\n", __LINE__, #cond); \
            exit(1);                                                               \
        }                                                                          \
    } while (0)

static Bytes bytes(const char* s) { return (Bytes){(const uint8_t*)s, strlen(s)}; }
static void unexpected(void) {
    fprintf(stderr, "c_caller.c: the library called an operation it does not need\n");
    exit(1);
}

/* ---- a writer in C: takes at most three bytes a call, or fails as told ---- */
typedef struct {
    char got[64];
    size_t len;
    int calls;
    int interrupt_first; /* answer the first call with EINTR */
    int zero_after;      /* accept nothing from this many bytes on (-1: never) */
    int fail_code;       /* answer every call with this OS code (0: never) */
} Sink;

static ResultUsize sink_write(void* self, Bytes buf) {
    Sink* s = self;
    s->calls++;
    if (s->fail_code != 0) return (ResultUsize){os_error(s->fail_code), false};
    if (s->interrupt_first && s->calls == 1) return (ResultUsize){os_error(EINTR), false};
    if (s->zero_after >= 0 && s->len >= (size_t)s->zero_after) return (ResultUsize){0, true};
    size_t n = buf.len < 3 ? buf.len : 3;
    memcpy(s->got + s->len, buf.ptr, n);
    s->len += n;
    return (ResultUsize){n, true};
}
static ResultUsize sink_write_vectored(void* self, const void* bufs, size_t n) {
    (void)self, (void)bufs, (void)n;
    unexpected();
    return (ResultUsize){0, true};
}
static bool sink_is_write_vectored(const void* self) {
    (void)self;
    return false;
}
static IoResultUnit sink_flush(void* self) {
    (void)self;
    return (IoResultUnit){0};
}
static IoResultUnit sink_unit_bytes(void* self, Bytes b) {
    (void)self, (void)b;
    unexpected();
    return (IoResultUnit){0};
}
static IoResultUnit sink_unit_slices(void* self, void* b, size_t n) {
    (void)self, (void)b, (void)n;
    unexpected();
    return (IoResultUnit){0};
}
static IoResultUnit sink_unit_fmt(void* self, const void* a) {
    (void)self, (void)a;
    unexpected();
    return (IoResultUnit){0};
}
static const WriteVTable SINK_TABLE = {
    {NULL, sizeof(Sink), _Alignof(Sink)},
    sink_write,
    sink_write_vectored,
    sink_is_write_vectored,
    sink_flush,
    sink_unit_bytes,
    sink_unit_slices,
    sink_unit_fmt,
};

/* ---- a reader in C: serves a text four bytes a call, then fails or ends ---- */
typedef struct {
    const char* text;
    size_t pos;
    int fail_code; /* at the end of the text: this OS code (0: end of input) */
} Source;
static const ReadVTable SOURCE_TABLE;

static ResultUsize source_read(void* self, BytesMut buf) {
    Source* s = self;
    size_t left = strlen(s->text) - s->pos;
    if (left == 0 && s->fail_code != 0) return (ResultUsize){os_error(s->fail_code), false};
    size_t n = left < 4 ? left : 4;
    if (n > buf.len) n = buf.len;
    memcpy(buf.ptr, s->text + s->pos, n);
    s->pos += n;
    return (ResultUsize){n, true};
}
/* The library's default, through this same table. */
static IoResultUnit source_read_buf(void* self, BorrowedCursor c) {
    return default_read_buf((DynRead){self, &SOURCE_TABLE}, c);
}
static ResultUsize source_read_slices(void* self, void* b, size_t n) {
    (void)self, (void)b, (void)n;
    unexpected();
    return (ResultUsize){0, true};
}
static bool source_is_read_vectored(const void* self) {
    (void)self;
    return false;
}
static ResultUsize source_read_to_end(void* self, VecU8* v) {
    (void)self, (void)v;
    unexpected();
    return (ResultUsize){0, true};
}
static ResultUsize source_read_to_string(void* self, void* v) {
    (void)self, (void)v;
    unexpected();
    return (ResultUsize){0, true};
}
static IoResultUnit source_read_exact(void* self, BytesMut b) {
    (void)self, (void)b;
    unexpected();
    return (IoResultUnit){0};
}
static IoResultUnit source_read_buf_exact(void* self, BorrowedCursor c) {
    (void)self, (void)c;
    unexpected();
    return (IoResultUnit){0};
}
static const ReadVTable SOURCE_TABLE = {
    {NULL, sizeof(Source), _Alignof(Source)},
    source_read,
    source_read_slices,
    source_is_read_vectored,
    source_read_to_end,
    source_read_to_string,
    source_read_exact,
    source_read_buf,
    source_read_buf_exact,
};

static void test_str(void) {
    /* Str in, usize out. */
    static const struct {
        const char* text;
        size_t chars;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"h\xc3\xa9llo", 5},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", 2},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        CHECK(count_chars((Str){cases[i].text, strlen(cases[i].text)}) == cases[i].chars);

    /* Bytes in, a three-word Result holding a Str out (through memory). */
    const char* good = "gr\xc3\xbc\xc3\x9f";
    ResultStrUtf8Error r = from_utf8(bytes(good));
    CHECK(r.ok && r.u.ok.ptr == good && r.u.ok.len == strlen(good));
    const char* bad = "ab\xc3("; /* a two-byte sequence cut short after one byte */
    r = from_utf8(bytes(bad));
    CHECK(!r.ok && r.u.err.valid_len == 2 && r.u.err.invalid_len.some && r.u.err.invalid_len.value == 1);
    const char* cut = "abc\xe2\x82"; /* incomplete at the end: no invalid length */
    r = from_utf8(bytes(cut));
    CHECK(!r.ok && r.u.err.valid_len == 3 && !r.u.err.invalid_len.some);
}

static void test_fd(void) {
    int p[2];
    CHECK(pipe(p) == 0);
    /* Result<usize, io::Error> out, in two registers. */
    ResultUsize w = fd_write(&p[1], bytes("ping"));
    CHECK(w.ok && w.value_or_error == 4);
    char back[8] = {0};
    CHECK(read(p[0], back, sizeof back) == 4 && memcmp(back, "ping", 4) == 0);
    /* IoResult<Unit> out, in one register. */
    CHECK(fcntl(p[1], F_SETFD, 0) == 0);
    IoResultUnit u = fd_set_cloexec(&p[1]);
    CHECK(u.error == 0 && (fcntl(p[1], F_GETFD) & FD_CLOEXEC) != 0);
    close(p[0]);
    close(p[1]);
    /* The same on a closed descriptor: the kernel's EBADF as the error word. */
    w = fd_write(&p[1], bytes("x"));
    CHECK(!w.ok && w.value_or_error == os_error(EBADF));
    u = fd_set_cloexec(&p[1]);
    CHECK(u.error == os_error(EBADF));
}

static void test_write_all(void) {
    /* DynWrite and Bytes in, IoResult<Unit> out; the library calls the C
     * writer's write, which returns Result<usize, io::Error> in registers. */
    Sink s = {.zero_after = -1};
    IoResultUnit u = default_write_all((DynWrite){&s, &SINK_TABLE}, bytes("hello, world"));
    CHECK(u.error == 0 && s.len == 12 && memcmp(s.got, "hello, world", 12) == 0 && s.calls == 4);

    Sink i = {.zero_after = -1, .interrupt_first = 1}; /* interrupted: retried */
    u = default_write_all((DynWrite){&i, &SINK_TABLE}, bytes("abcd"));
    CHECK(u.error == 0 && i.len == 4 && i.calls == 3);

    Sink z = {.zero_after = 5}; /* a write of 0 bytes: the constant WriteZero error */
    u = default_write_all((DynWrite){&z, &SINK_TABLE}, bytes("0123456789"));
    CHECK(u.error == (size_t)&WRITE_ALL_EOF && z.len == 6);
    CHECK(WRITE_ALL_EOF.message.len == strlen("failed to write whole buffer") &&
          memcmp(WRITE_ALL_EOF.message.ptr, "failed to write whole buffer", WRITE_ALL_EOF.message.len) == 0);

    Sink f = {.zero_after = -1, .fail_code = EPIPE}; /* the writer's own error, unchanged */
    u = default_write_all((DynWrite){&f, &SINK_TABLE}, bytes("x"));
    CHECK(u.error == os_error(EPIPE) && f.calls == 1);
}

static void test_read_to_end(void) {
    /* Option<usize> in (two registers), the vector by pointer, Result out;
     * the library grows the vector with its allocator and reads through the
     * C table (read_buf back into the library, read in C). */
    static const char text[] = "the quick brown fox";
    const OptionUsize hints[] = {{0, false}, {sizeof text - 1, true}, {3, true}};
    for (size_t h = 0; h < sizeof hints / sizeof hints[0]; ++h) {
        Source src = {text, 0, 0};
        VecU8 v = {0, (uint8_t*)1, 0};
        ResultUsize r = default_read_to_end((DynRead){&src, &SOURCE_TABLE}, &v, hints[h]);
        CHECK(r.ok && r.value_or_error == sizeof text - 1);
        CHECK(v.len == sizeof text - 1 && v.cap >= v.len && memcmp(v.ptr, text, v.len) == 0);
        if (v.cap != 0) ovel_dealloc(v.ptr, v.cap, 1);
    }
    /* A failing reader: its error comes back, the bytes read so far stay. */
    Source bad = {"abcdef", 0, EIO};
    VecU8 v = {0, (uint8_t*)1, 0};
    ResultUsize r = default_read_to_end((DynRead){&bad, &SOURCE_TABLE}, &v, (OptionUsize){0, false});
    CHECK(!r.ok && r.value_or_error == os_error(EIO));
    CHECK(v.len == 6 && memcmp(v.ptr, "abcdef", 6) == 0);
    if (v.cap != 0) ovel_dealloc(v.ptr, v.cap, 1);
}

static void test_small_option(void) {
    /* Option of a one-byte enumeration: two bytes in one register. */
    setenv("OVEL_BACKTRACE", "full", 1);
    OptionU8 s = get_backtrace_style();
    CHECK(s.some && s.value == 1);
    set_backtrace_style(2);
    s = get_backtrace_style();
    CHECK(s.some && s.value == 2);
}

/* ---- case conversion: a three-word String out, through memory ---- */
typedef RawString (*Conversion)(Str);

/* Checks one result against the expected bytes and frees it. */
static int same_string(RawString r, const char* want, size_t want_len, const char* input) {
    int ok = r.len == want_len && r.cap >= r.len && (r.len == 0 || memcmp(r.ptr, want, r.len) == 0) &&
             (r.cap == 0 || (const char*)r.ptr != input);
    if (r.cap != 0) ovel_dealloc(r.ptr, r.cap, 1);
    return ok;
}

/* The simple case mapping of C.UTF-8 (towlower/towupper), character by
 * character; for the characters used here the full mapping is the same. */
static size_t map_with_glibc(const char* in, char* out, wint_t (*map)(wint_t)) {
    mbstate_t from, to;
    memset(&from, 0, sizeof from);
    memset(&to, 0, sizeof to);
    size_t n = 0, len = strlen(in);
    for (size_t i = 0; i < len;) {
        wchar_t w;
        size_t k = mbrtowc(&w, in + i, len - i, &from);
        CHECK(k != 0 && k <= 4);
        i += k;
        size_t m = wcrtomb(out + n, (wchar_t)map((wint_t)w), &to);
        CHECK(m != (size_t)-1);
        n += m;
    }
    return n;
}

static void test_case_conversion(void) {
    /* ASCII, longer than a 16-byte block: converted by hand. */
    char ascii[200], want[200];
    for (int i = 0; i < 150; ++i) ascii[i] = (char)(0x20 + (i * 37) % 95);
    ascii[150] = 0;
    Str a = {ascii, 150};
    for (int i = 0; i < 150; ++i) want[i] = (ascii[i] >= 'A' && ascii[i] <= 'Z') ? ascii[i] | 0x20 : ascii[i];
    CHECK(same_string(to_lowercase(a), want, 150, ascii));
    CHECK(same_string(to_casefold_unnormalized(a), want, 150, ascii));
    for (int i = 0; i < 150; ++i) want[i] = (ascii[i] >= 'a' && ascii[i] <= 'z') ? ascii[i] & ~0x20 : ascii[i];
    CHECK(same_string(to_uppercase(a), want, 150, ascii));

    /* Title case of a word: what precedes the first letter unchanged, the
     * letter upper-cased, the rest lower-cased. */
    const char* word = "12 hELLO wORLD";
    size_t wl = strlen(word);
    int seen = 0;
    for (size_t i = 0; i < wl; ++i) {
        char c = word[i];
        int letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        want[i] = !letter ? c : !seen ? (char)(c & ~0x20) : (char)(c | 0x20);
        seen |= letter;
    }
    CHECK(same_string(word_to_titlecase((Str){word, wl}), want, wl, word));

    /* Multi-byte text against glibc, including mappings that lengthen the
     * text (U+023A to U+2C65, U+0250 to U+2C6F: two bytes to three), so the
     * result grows past its first allocation, and one that shortens it
     * (U+2126 to U+03C9). */
    CHECK(setlocale(LC_CTYPE, "C.UTF-8") != NULL);
    static const char* texts[] = {
        "\xc3\x80\xc3\x89\xc3\x8e\xc3\x95\xc3\x9c \xce\x91\xce\x92\xce\x93 \xd0\x90\xd0\x91\xd0\x92 hello",
        "\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xc8\xba\xe2\x84\xa6",
        "\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90\xc9\x90 x",
        "",
    };
    for (size_t t = 0; t < sizeof texts / sizeof texts[0]; ++t) {
        char expect[256];
        Str s = {texts[t], strlen(texts[t])};
        size_t n = map_with_glibc(texts[t], expect, towlower);
        CHECK(same_string(to_lowercase(s), expect, n, texts[t]));
        n = map_with_glibc(texts[t], expect, towupper);
        CHECK(same_string(to_uppercase(s), expect, n, texts[t]));
    }
    /* An empty text allocates nothing. */
    RawString e = to_uppercase((Str){"", 0});
    CHECK(e.len == 0 && e.cap == 0);
}

/* ---- escapes: two registers, through memory, one register ---- */
static int same_escape(const uint8_t* data, uint8_t start, uint8_t end, size_t cap, const char* want) {
    return start <= end && end <= cap && (size_t)(end - start) == strlen(want) &&
           memcmp(data + start, want, end - start) == 0;
}

static void test_escapes(void) {
    char want[16];
    /* The Unicode escape, against printf's lower-case hex. */
    for (uint32_t c = 0; c <= 0x10FFFF; c += 0x1003) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        snprintf(want, sizeof want, "\\u{%x}", (unsigned)c);
        CharEscape u = escape_unicode(c);
        CHECK(same_escape(u.data, u.start, u.end, 10, want));
    }
    CharEscape d = escape_default('\t');
    CHECK(same_escape(d.data, d.start, d.end, 10, "\\t"));
    d = escape_default('a');
    CHECK(same_escape(d.data, d.start, d.end, 10, "a"));
    d = escape_default(0xE9);
    CHECK(same_escape(d.data, d.start, d.end, 10, "\\u{e9}"));

    /* The Debug decision: an escape, or the character itself. */
    CharEscapeDebug g = escape_debug_ext('"', false, true);
    CHECK(!g.is_char && same_escape(g.data, g.start, g.end, 10, "\\\""));
    g = escape_debug_ext('"', true, false);
    CHECK(g.is_char && g.chr == '"');
    g = escape_debug_ext(0x200B, false, false); /* zero-width space */
    CHECK(!g.is_char && same_escape(g.data, g.start, g.end, 10, "\\u{200b}"));
    g = escape_debug(0x10FFFF);
    CHECK(!g.is_char && same_escape(g.data, g.start, g.end, 10, "\\u{10ffff}"));
    g = escape_debug(0xE9);
    CHECK(g.is_char && g.chr == 0xE9);
    g = escape_debug('\'');
    CHECK(!g.is_char && same_escape(g.data, g.start, g.end, 10, "\\'"));

    /* The escape of every byte: printf's \xNN outside printable ASCII. */
    for (unsigned b = 0; b < 256; ++b) {
        ByteEscape e = ascii_escape_default((uint8_t)b);
        if (b == '\t' || b == '\n' || b == '\r' || b == '"' || b == '\'' || b == '\\') {
            CHECK(e.end - e.start == 2 && e.data[e.start] == '\\');
        } else if (b >= 0x20 && b < 0x7F) {
            want[0] = (char)b;
            want[1] = 0;
            CHECK(same_escape(e.data, e.start, e.end, 4, want));
        } else {
            snprintf(want, sizeof want, "\\x%02x", b);
            CHECK(same_escape(e.data, e.start, e.end, 4, want));
        }
    }
}

static void test_c_str(void) {
    /* Bytes in, a Result of two words and an error of two through memory. */
    static const uint8_t ok[] = {'h', 'i', 0}, interior[] = {'a', 0, 'b', 0}, open_[] = {'a', 'b'};
    ResultCStr r = cstr_from_bytes_with_nul((Bytes){ok, 3});
    CHECK(r.ok && r.u.ok.ptr == ok && r.u.ok.len == 3);
    r = cstr_from_bytes_with_nul((Bytes){interior, 4});
    CHECK(!r.ok && r.u.err.kind == 0 && r.u.err.position == 1);
    r = cstr_from_bytes_with_nul((Bytes){open_, 2});
    CHECK(!r.ok && r.u.err.kind == 1);

    /* A vector by address in (taken, left empty), the owned string's two
       words out in registers: a full vector grows by exactly one byte. */
    uint8_t* p = ovel_alloc(3, 1);
    memcpy(p, "abc", 3);
    VecU8 v = {3, p, 3};
    RawCString c = cstring_from_vec_unchecked(&v);
    CHECK(c.len == 4 && memcmp(c.ptr, "abc", 4) == 0);
    CHECK(v.cap == 0 && v.len == 0);
    ovel_dealloc(c.ptr, c.len, 1);
}

static void test_env(void) {
    /* Two slices in four registers, one word back; a four-word option and
     * the three-word path through the caller's memory. */
    IoResultUnit u = zel_setenv(bytes("ZEL_C_CALLER"), bytes("value"));
    CHECK(u.error == 0 && getenv("ZEL_C_CALLER") != NULL && strcmp(getenv("ZEL_C_CALLER"), "value") == 0);
    OptionVecU8 v = zel_getenv(bytes("ZEL_C_CALLER"));
    CHECK(v.some && v.value.len == 5 && memcmp(v.value.ptr, "value", 5) == 0);
    if (v.some && v.value.cap != 0) ovel_dealloc(v.value.ptr, v.value.cap, 1);
    u = zel_setenv((Bytes){(const uint8_t*)"A\0B", 3}, bytes("x"));
    CHECK(u.error == (size_t)&PATH_NUL);
    u = zel_setenv(bytes(""), bytes("x"));
    CHECK(u.error == os_error(EINVAL));
    u = zel_unsetenv(bytes("ZEL_C_CALLER"));
    CHECK(u.error == 0 && getenv("ZEL_C_CALLER") == NULL);
    v = zel_getenv(bytes("ZEL_C_CALLER"));
    CHECK(!v.some);

    char cwd[4096];
    CHECK(getcwd(cwd, sizeof cwd) != NULL);
    ResultPathBuf d = zel_current_dir();
    CHECK(d.ok && d.u.ok.len == strlen(cwd) && memcmp(d.u.ok.ptr, cwd, d.u.ok.len) == 0);
    if (d.ok && d.u.ok.cap != 0) ovel_dealloc(d.u.ok.ptr, d.u.ok.cap, 1);
    setenv("TMPDIR", "/from/c", 1);
    VecU8 t = zel_temp_dir();
    CHECK(t.len == 7 && memcmp(t.ptr, "/from/c", 7) == 0);
    if (t.cap != 0) ovel_dealloc(t.ptr, t.cap, 1);
}

static void test_files(void) {
    /* Two 16-byte records by value, in registers both ways. */
    OpenOptions o = {false, false, false, false, false, false, 0, 0666};
    ResultFile bad = file_open_c("/dev/null", o); /* no access: a boxed message (kept) */
    CHECK(!bad.ok && (bad.u.err & 3) == 1);
    o.read = o.write = true;
    o.custom_flags = O_NONBLOCK | O_WRONLY; /* the access bits are dropped */
    ResultFile f = file_open_c("/dev/null", o);
    CHECK(f.ok && f.u.fd >= 0);
    CHECK((fcntl(f.u.fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK)) == (O_RDWR | O_NONBLOCK));
    CHECK((fcntl(f.u.fd, F_GETFD) & FD_CLOEXEC) != 0);
    ResultUsize pos = file_seek(&f.u.fd, (SeekFrom){0, 5});
    CHECK(pos.ok && pos.value_or_error == 0); /* /dev/null seeks to 0 */
    close(f.u.fd);
    int32_t closed = f.u.fd;
    pos = file_seek(&closed, (SeekFrom){2, 0});
    CHECK(!pos.ok && pos.value_or_error == os_error(EBADF));
    ResultFile missing = file_open_c("/nonexistent/zel", o);
    CHECK(!missing.ok && missing.u.err == os_error(ENOENT));
}

static void test_net_addr(void) {
    /* Five and eight bytes back in a register, 18 and 36 through memory. */
    ResultIpv4Addr a = ipv4_parse_ascii(bytes("192.0.2.1"));
    CHECK(a.ok && memcmp(a.u.ok.octets, "\xc0\x00\x02\x01", 4) == 0);
    a = ipv4_parse_ascii(bytes("192.0.2.01"));
    CHECK(!a.ok && a.u.kind == 1);
    ResultSocketAddrV4 s4 = socket_v4_parse_ascii(bytes("10.0.0.1:8080"));
    CHECK(s4.ok && s4.u.ok.port == 8080 && s4.u.ok.ip.octets[0] == 10 && s4.u.ok.ip.octets[3] == 1);
    s4 = socket_v4_parse_ascii(bytes("10.0.0.1:65536"));
    CHECK(!s4.ok && s4.u.kind == 4);
    ResultIpAddr ip = ip_parse_ascii(bytes("2001:db8::ff"));
    CHECK(ip.ok && ip.u.ok.tag == 1 && ip.u.ok.u.v6.octets[1] == 0x01 && ip.u.ok.u.v6.octets[3] == 0xb8 &&
          ip.u.ok.u.v6.octets[15] == 0xff);
    ip = ip_parse_ascii(bytes("127.0.0.1"));
    CHECK(ip.ok && ip.u.ok.tag == 0 && ip.u.ok.u.v4.octets[0] == 127);
    ip = ip_parse_ascii(bytes("1.2.3.4:80"));
    CHECK(!ip.ok && ip.u.kind == 0);
    ResultSocketAddr s = socket_parse_ascii(bytes("[fe80::1%7]:443"));
    CHECK(s.ok && s.u.ok.tag == 1 && s.u.ok.u.v6.port == 443 && s.u.ok.u.v6.scope_id == 7 &&
          s.u.ok.u.v6.flowinfo == 0 && s.u.ok.u.v6.ip.octets[0] == 0xfe && s.u.ok.u.v6.ip.octets[15] == 1);
    s = socket_parse_ascii(bytes("1.2.3.4:5"));
    CHECK(s.ok && s.u.ok.tag == 0 && s.u.ok.u.v4.port == 5 && s.u.ok.u.v4.ip.octets[2] == 3);
    s = socket_parse_ascii(bytes("[::1]"));
    CHECK(!s.ok && s.u.kind == 3);
    CHECK(sizeof(IpAddr) == 17 && sizeof(SocketAddrV6) == 28 && sizeof(SocketAddr) == 32);
}

int main(void) {
    test_str();
    test_c_str();
    test_fd();
    test_write_all();
    test_read_to_end();
    test_small_option();
    test_case_conversion();
    test_escapes();
    test_env();
    test_files();
    test_net_addr();
    printf("c_caller: %d checks passed\n", checks);
    return 0;
}
