// The exported personality routine under real unwinding: compiler-made
// frames whose unwind data names it (frames.cpp), the catch primitive
// (compiled into this program from the library's sources, its unwind data
// pointing at libzel.so's personality through the forwarder below), and
// exception objects laid out as the library's own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frames.hpp"
#include "zel/unwind/exception.hpp"
#include "zel/unwind/try.hpp"
#include "zel_symbols.hpp"

extern "C" _Unwind_Reason_Code ovel_eh_personality(int, _Unwind_Action, zel::u64, _Unwind_Exception*, _Unwind_Context*);

// Inside libzel.so this name is a hidden alias of ovel_eh_personality; here
// try_raw's unwind data reaches the library's routine through it.
_Unwind_Reason_Code zel::unwind::personality(int version, _Unwind_Action actions, u64 cls, _Unwind_Exception* exception,
                                             _Unwind_Context* context) {
    return ovel_eh_personality(version, actions, cls, exception, context);
}

namespace {

using zel::i32;
using zel::u32;
using zel::u64;
using zel::u8;
using zel::usize;
using zel::panic_unwind::imp::Exception;
using zel::panic_unwind::imp::EXCEPTION_CLASS;
using zel::panic_unwind::imp::raise_failure_code;
using zel::unwind::try_raw;

// libzel.so's RUNTIME_CANARY, found from the library's symbol table and the
// address the exported personality was loaded at.
const u8* library_canary() {
    void* personality = reinterpret_cast<void*>(&ovel_eh_personality);
    Dl_info info{};
    EXPECT_NE(dladdr(personality, &info), 0);
    EXPECT_NE(std::string(info.dli_fname ? info.dli_fname : "").find("libzel.so"), std::string::npos);
    return static_cast<const u8*>(personality) - SYM_ovel_eh_personality +
           SYM__ZN3zel12panic_unwind3imp14RUNTIME_CANARYE;
}

int deletions;
_Unwind_Reason_Code deleted_with;
void on_delete(_Unwind_Reason_Code reason, _Unwind_Exception*) {
    ++deletions;
    deleted_with = reason;
}

Exception* new_exception(u64 cls, const u8* canary) {
    auto* e = static_cast<Exception*>(std::aligned_alloc(16, sizeof(Exception)));
    std::memset(e, 0, sizeof *e);
    e->header.exception_class = cls;
    e->header.exception_cleanup = on_delete;
    e->canary = canary;
    return e;
}

// What one raise did. The callbacks that run between the raise and the
// catch keep to plain stores: no frame with cleanups of its own.
struct Raise {
    Exception* exception;
    bool forced = false;
    bool returned = false;
    _Unwind_Reason_Code code = _URC_NO_REASON;
    int events_at_return = -1;
};

_Unwind_Reason_Code keep_going(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*, _Unwind_Context*,
                               void*) {
    return _URC_NO_REASON;
}

void do_raise(void* p) {
    auto* r = static_cast<Raise*>(p);
    r->code = r->forced ? _Unwind_ForcedUnwind(&r->exception->header, keep_going, nullptr)
                        : _Unwind_RaiseException(&r->exception->header);
    r->returned = true;
    r->events_at_return = frames_count();
}

std::vector<int> events() {
    std::vector<int> v;
    for (int i = 0; i < frames_count(); ++i) v.push_back(frames_event(i));
    return v;
}

// try_raw's data for the tests: which chain f runs, what on_panic saw.
struct Catch {
    void (*chain)(Raise*);
    Raise* raise;
    int f_done = 0;
    int panics = 0;
    void* exception = nullptr;
    int events_at_panic = -1;
};

void run_f(void* p) {
    auto* c = static_cast<Catch*>(p);
    c->chain(c->raise);
    c->f_done = 1;
}

void on_panic(void* p, void* exception) {
    auto* c = static_cast<Catch*>(p);
    ++c->panics;
    c->exception = exception;
    c->events_at_panic = frames_count();
}

class Personality : public testing::Test {
protected:
    void SetUp() override {
        frames_reset();
        deletions = 0;
        deleted_with = _URC_NO_REASON;
    }
    Exception* own() { return track(new_exception(EXCEPTION_CLASS, library_canary())); }
    Exception* track(Exception* e) {
        owned_.push_back(e);
        return e;
    }
    void TearDown() override {
        for (Exception* e : owned_) std::free(e);
    }

private:
    std::vector<Exception*> owned_;
};

// ---------------------------------------------------------------- the catch primitive

TEST_F(Personality, TryRawReturnsZeroWhenFReturns) {
    Catch c{[](Raise*) {
                frames_cleanups(
                    2, [](void*) {}, nullptr);
            },
            nullptr};
    EXPECT_EQ(try_raw(run_f, &c, on_panic), 0);
    EXPECT_EQ(c.f_done, 1);
    EXPECT_EQ(c.panics, 0);
    EXPECT_EQ(events(), (std::vector<int>{1, 2}));
}

TEST_F(Personality, TryRawCatchesThroughDestructors) {
    Raise r{own()};
    Catch c{[](Raise* r) { frames_cleanups(4, do_raise, r); }, &r};
    EXPECT_EQ(try_raw(run_f, &c, on_panic), 1);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(c.f_done, 0);
    EXPECT_EQ(c.panics, 1);
    // The very object that was raised, after every destructor, innermost
    // first.
    EXPECT_EQ(c.exception, static_cast<void*>(r.exception));
    EXPECT_EQ(events(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(c.events_at_panic, 4);
    EXPECT_EQ(r.exception->search_failed, 0);
    EXPECT_EQ(deletions, 0);
}

// An unwind out of on_panic leaves the inner try_raw through its second
// call-site record and reaches the outer one.
TEST_F(Personality, RaiseFromOnPanicReachesOuterCatch) {
    struct Nested {
        Raise first;
        Raise second;
        Catch inner;
        Catch outer;
    };
    static Nested n;
    n = Nested{};
    n.first.exception = own();
    n.second.exception = own();
    n.inner.chain = [](Raise* r) { frames_cleanups(1, do_raise, r); };
    n.inner.raise = &n.first;
    n.outer.chain = [](Raise*) {
        try_raw(run_f, &n.inner, [](void* p, void* exception) {
            on_panic(p, exception);
            frames_cleanups(2, do_raise, &n.second);
        });
    };
    EXPECT_EQ(try_raw(run_f, &n.outer, on_panic), 1);
    EXPECT_EQ(n.inner.exception, static_cast<void*>(n.first.exception));
    EXPECT_EQ(n.outer.exception, static_cast<void*>(n.second.exception));
    EXPECT_EQ(n.inner.panics, 1);
    EXPECT_EQ(n.outer.panics, 1);
    EXPECT_FALSE(n.first.returned);
    EXPECT_FALSE(n.second.returned);
    EXPECT_EQ(n.inner.f_done, 0);
    EXPECT_EQ(n.outer.f_done, 0);
    EXPECT_EQ(events(), (std::vector<int>{1, 1, 2}));
}

// ---------------------------------------------------------------- compiler-made LSDAs

TEST_F(Personality, CatchAllFrameCatches) {
    Raise r{own()};
    static int caught;
    caught = -1;
    Catch c{[](Raise* r) { caught = frames_catch_all(do_raise, r); }, &r};
    EXPECT_EQ(try_raw(run_f, &c, on_panic), 0);
    EXPECT_EQ(caught, 1);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(c.panics, 0);
    EXPECT_EQ(events(), (std::vector<int>{1, 2, 10, 99}));
    // The C++ runtime ends its catch of a foreign exception by deleting it.
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(deleted_with, _URC_FOREIGN_EXCEPTION_CAUGHT);
}

// A noexcept frame stops the search phase: the raise returns before any
// destructor ran, and the object says why.
TEST_F(Personality, NoexceptFrameFailsTheSearch) {
    Raise r{own()};
    Catch c{[](Raise* r) { frames_noexcept(do_raise, r); }, &r};
    EXPECT_EQ(try_raw(run_f, &c, on_panic), 0);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.events_at_return, 0);
    EXPECT_EQ(c.panics, 0);
    EXPECT_EQ(r.exception->search_failed, 1);
    EXPECT_EQ(raise_failure_code(r.exception), 3u);
#if defined(__x86_64__)
    // Here the unwinder's own return value is reliable and agrees.
    EXPECT_EQ(r.code, _URC_FATAL_PHASE1_ERROR);
#endif
}

// A failed search is recorded only in this runtime's own objects.
TEST_F(Personality, FailedSearchRecordedOnlyInOwnExceptions) {
    static const u8 other_canary = 0;
    struct Case {
        const char* name;
        u64 cls;
        const u8* canary;
        bool recorded;
    };
    const Case cases[] = {
        {"own", EXCEPTION_CLASS, library_canary(), true},
        {"another runtime copy", EXCEPTION_CLASS, &other_canary, false},
        {"this program's copy of the canary", EXCEPTION_CLASS, &zel::panic_unwind::imp::RUNTIME_CANARY, false},
        {"foreign class", 0x474E5543432B2B00, library_canary(), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        frames_reset();
        Raise r{track(new_exception(k.cls, k.canary))};
        Catch c{[](Raise* r) { frames_noexcept(do_raise, r); }, &r};
        EXPECT_EQ(try_raw(run_f, &c, on_panic), 0);
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.exception->search_failed, k.recorded ? 1 : 0);
        EXPECT_EQ(raise_failure_code(r.exception), k.recorded ? 3u : 5u);
#if defined(__x86_64__)
        EXPECT_EQ(r.code, _URC_FATAL_PHASE1_ERROR);
#endif
    }
}

// With no catch site the search runs off the end of the stack: the raise
// returns, nothing ran, nothing was recorded. In a thread of its own, so
// that no frame of the test framework is on the stack to catch it.
TEST_F(Personality, NoCatcherReachesTheEndOfTheStack) {
    Raise r{own()};
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void* p) -> void* {
                      frames_cleanups(3, do_raise, p);
                      return nullptr;
                  },
                  &r),
              0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.events_at_return, 0);
    EXPECT_EQ(r.exception->search_failed, 0);
    EXPECT_EQ(raise_failure_code(r.exception), 5u);
#if defined(__x86_64__)
    EXPECT_EQ(r.code, _URC_END_OF_STACK);
#endif
}

// A forced unwind runs the cleanups, passes the frame with a throw(int)
// list and stops at the catch primitive.
TEST_F(Personality, ForcedUnwindThroughFilterFrameIsCaught) {
    Raise r{own()};
    r.forced = true;
    Catch c{[](Raise* r) { frames_filter(do_raise, r); }, &r};
    EXPECT_EQ(try_raw(run_f, &c, on_panic), 1);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(c.exception, static_cast<void*>(r.exception));
    EXPECT_EQ(events(), (std::vector<int>{1}));
    EXPECT_EQ(c.events_at_panic, 1);
}

TEST_F(Personality, RefusesOtherVersions) {
    Exception* e = own();
    for (int version : {0, 2, -1}) {
        // The context is not looked at.
        EXPECT_EQ(ovel_eh_personality(version, _UA_SEARCH_PHASE, EXCEPTION_CLASS, &e->header, nullptr),
                  _URC_FATAL_PHASE1_ERROR);
    }
    EXPECT_EQ(e->search_failed, 0);
}

// ---------------------------------------------------------------- the library's unwind data

// Reads the unwind tables of libzel.so as loaded: every CIE that names a
// personality routine must name ovel_eh_personality, through a word that
// holds its address. There are at least two such words: the one of the C++
// frames and the one of the catch primitive.
struct EhFrameHdr {
    const u8* hdr = nullptr;
};

int find_library_hdr(dl_phdr_info* info, size_t, void* p) {
    auto* out = static_cast<EhFrameHdr*>(p);
    auto target = reinterpret_cast<ElfW(Addr)>(&ovel_eh_personality);
    bool contains = false;
    const u8* hdr = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && target >= start && target < start + ph.p_memsz) contains = true;
        if (ph.p_type == PT_GNU_EH_FRAME) hdr = reinterpret_cast<const u8*>(start);
    }
    if (contains) out->hdr = hdr;
    return contains;
}

u64 uleb(const u8*& p) {
    u64 v = 0;
    int shift = 0;
    u8 b;
    do {
        b = *p++;
        v |= u64(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    return v;
}

TEST(LibraryUnwindData, EveryPersonalityIsTheLibrarys) {
    EhFrameHdr found;
    dl_iterate_phdr(find_library_hdr, &found);
    ASSERT_NE(found.hdr, nullptr);
    const u8* hdr = found.hdr;
    // version 1, then the encodings of the frame pointer, the count and the
    // table: the linker writes pcrel sdata4, udata4 and datarel sdata4.
    ASSERT_EQ(hdr[0], 1);
    ASSERT_EQ(hdr[1], 0x1B);
    ASSERT_EQ(hdr[2], 0x03);
    ASSERT_EQ(hdr[3], 0x3B);
    u32 count;
    std::memcpy(&count, hdr + 8, 4);
    ASSERT_GT(count, 0u);
    std::set<const u8*> cies;
    std::set<usize> words;
    int with_lsda = 0;
    for (u32 i = 0; i < count; ++i) {
        i32 fde_rel;
        std::memcpy(&fde_rel, hdr + 12 + 8 * i + 4, 4);
        const u8* fde = hdr + fde_rel;
        u32 cie_ptr;
        std::memcpy(&cie_ptr, fde + 4, 4);
        const u8* cie = fde + 4 - cie_ptr;
        if (!cies.insert(cie).second) continue;
        const u8* p = cie + 9;  // length, id, version
        const char* aug = reinterpret_cast<const char*>(p);
        p += std::strlen(aug) + 1;
        if (aug[0] != 'z') continue;
        uleb(p);  // code alignment
        uleb(p);  // data alignment (its sign does not matter here)
        if (cie[8] == 1) ++p;
        else uleb(p);  // return address column
        uleb(p);       // augmentation length
        for (const char* a = aug + 1; *a; ++a) {
            if (*a == 'P') {
                ASSERT_EQ(*p, 0x9B) << "personality encoding";
                i32 rel;
                std::memcpy(&rel, p + 1, 4);
                const u8* word = p + 1 + rel;
                usize target;
                std::memcpy(&target, word, sizeof target);
                Dl_info info{};
                ASSERT_NE(dladdr(reinterpret_cast<void*>(target), &info), 0);
                EXPECT_STREQ(info.dli_sname, "ovel_eh_personality");
                EXPECT_EQ(target, reinterpret_cast<usize>(&ovel_eh_personality));
                words.insert(reinterpret_cast<usize>(word));
                p += 5;
            } else if (*a == 'L') {
                ++with_lsda;
                ++p;
            } else if (*a == 'R') {
                ++p;
            } else {
                break;  // 'S', 'B': nothing after them that matters
            }
        }
    }
    EXPECT_GE(words.size(), 2u);
    EXPECT_GE(with_lsda, 2);
    // The C++ name stays the C++ runtime's for the program.
    void* cxx = dlsym(RTLD_DEFAULT, "__gxx_personality_v0");
    ASSERT_NE(cxx, nullptr);
    EXPECT_NE(cxx, reinterpret_cast<void*>(&ovel_eh_personality));
}

}  // namespace
