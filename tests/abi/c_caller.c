/* A plain C program that calls exported functions of libzel.so by their link
 * names, with C structs of the vocabulary types' layouts, and checks what
 * comes back. Each signature means what the C struct signature means on the
 * platform: results of up to two words come back in registers, larger ones
 * through the caller's memory, both ways round (the library also calls the
 * C functions of a writer and a reader table). Expected values come from
 * the kernel, <errno.h> and the bytes themselves. Exits 1 after the first
 * failed check, naming it. */
#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
extern const SimpleMessage WRITE_ALL_EOF __asm__("_ZN3zel2io5error6consts13WRITE_ALL_EOFE");
extern const SimpleMessage COMMAND_NUL __asm__("_ZN3zel2io5error6consts11COMMAND_NULE");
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

static void test_env(void) {
    /* Two slices in four registers, one word back; a four-word option and
     * the three-word path through the caller's memory. */
    IoResultUnit u = zel_setenv(bytes("ZEL_C_CALLER"), bytes("value"));
    CHECK(u.error == 0 && getenv("ZEL_C_CALLER") != NULL && strcmp(getenv("ZEL_C_CALLER"), "value") == 0);
    OptionVecU8 v = zel_getenv(bytes("ZEL_C_CALLER"));
    CHECK(v.some && v.value.len == 5 && memcmp(v.value.ptr, "value", 5) == 0);
    if (v.some && v.value.cap != 0) ovel_dealloc(v.value.ptr, v.value.cap, 1);
    u = zel_setenv((Bytes){(const uint8_t*)"A\0B", 3}, bytes("x"));
    CHECK(u.error == (size_t)&COMMAND_NUL);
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

int main(void) {
    test_str();
    test_fd();
    test_write_all();
    test_read_to_end();
    test_small_option();
    test_env();
    printf("c_caller: %d checks passed\n", checks);
    return 0;
}
