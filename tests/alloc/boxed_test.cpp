// Owning boxes of trait objects. This program defines the shim's dealloc
// itself (recording each call, then freeing as the system allocator does),
// so the tests see exactly which storage a box frees and with what layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "zel/alloc_layer/boxed.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/panic/catch_unwind.hpp"

using namespace zel;

namespace {

struct Freed {
    void* ptr;
    usize size, align;
};
// A fixed array: the recording must not allocate. Only calls made while
// `on` is set are recorded, so the test framework's own frees do not show.
struct FreedLog {
    bool on = false;
    Freed calls[8];
    usize n = 0;
    void clear() { n = 0; }
    bool empty() const { return n == 0; }
    usize size() const { return n; }
    const Freed& operator[](usize i) const { return calls[i]; }
} g_freed;

}  // namespace

void __ovelc::__ovel_dealloc(void* p, usize size, usize align) {
    if (g_freed.on && g_freed.n < 8) g_freed.calls[g_freed.n] = Freed{p, size, align};
    if (g_freed.on) ++g_freed.n;
    std::free(p);
}

namespace {

struct alignas(32) Counted {
    int* drops;
    bool panic_on_drop = false;
    ~Counted() noexcept(false) {
        ++*drops;
        if (panic_on_drop) ZEL_PANIC("drop of the boxed value");
    }
    void operator()() const { ++*drops; }
};

template <typename F> DynFn<void> box_fn(F f) {
    void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(F), alignof(F)});
    return DynFn<void>{new (mem) F(std::move(f)), &FnTableOf<F, void>::table};
}

// Records the frees of what runs inside.
template <typename F> void recording(F f) {
    g_freed.clear();
    g_freed.on = true;
    f();
    g_freed.on = false;
}

}  // namespace

TEST(BoxedDrop, DropsTheValueOnceAndFreesItsStorageWithTheTablesLayout) {
    int drops = 0;
    DynFn<void> raw = box_fn(Counted{&drops});
    drops = 0;  // the temporary moved into the box
    recording([&] {
        auto b = boxed::DynBox<FnVTable<void>>::from_raw(raw);
        auto moved = std::move(b);  // the moved-from box owns nothing
        EXPECT_EQ(moved.get().data, raw.data);
    });
    EXPECT_EQ(drops, 1);
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0].ptr, raw.data);
    EXPECT_EQ(g_freed[0].size, sizeof(Counted));
    EXPECT_EQ(g_freed[0].align, alignof(Counted));
}

TEST(BoxedDrop, ZeroSizeBoxFreesNothingAndValueWithoutDropIsOnlyFreed) {
    // A zero-size value: its table's size is 0, its address is dangling.
    static constexpr VTable zero{nullptr, 0, 1};
    recording([] { boxed::drop_raw(Dyn<VTable>{reinterpret_cast<void*>(alignof(max_align_t)), &zero}); });
    EXPECT_TRUE(g_freed.empty());
    // A trivially destructible value: no drop in its table, storage freed.
    void* mem = alloc::alloc_or_die(alloc::Layout{8, 8});
    static constexpr VTable plain{nullptr, 8, 8};
    recording([&] { boxed::drop_raw(Dyn<VTable>{mem, &plain}); });
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0].ptr, mem);
}

TEST(BoxedDrop, IntoRawGivesUpOwnership) {
    int drops = 0;
    DynFn<void> raw = box_fn(Counted{&drops});
    drops = 0;
    DynFn<void> back;
    recording([&] { back = boxed::DynBox<FnVTable<void>>::from_raw(raw).into_raw(); });
    EXPECT_EQ(back.data, raw.data);
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(g_freed.empty());
    boxed::drop_raw(back);
    EXPECT_EQ(drops, 1);
}

TEST(BoxedDrop, PanicInTheValuesDropReachesTheCaller) {
    int drops = 0;
    DynFn<void> raw = box_fn(Counted{&drops});
    drops = 0;
    static_cast<Counted*>(raw.data)->panic_on_drop = true;
    auto r = catch_unwind([&] { boxed::drop_raw(raw); });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(std::string(r.error().text().chars, r.error().text().len), "drop of the boxed value");
    EXPECT_EQ(drops, 1);
}

TEST(BoxedDrop, CallOnceConsumesTheValueAndFreesOnlyTheStorage) {
    int calls = 0;
    struct Once {
        int* calls;
        int* destroyed;
        bool panics;
        ~Once() { ++*destroyed; }
        void operator()() const {
            ++*calls;
            if (panics) ZEL_PANIC("call of the boxed callable");
        }
    };
    for (bool panics : {false, true}) {
        SCOPED_TRACE(panics ? "the call panics" : "the call returns");
        calls = 0;
        int destroyed = 0;
        DynFn<void> raw = box_fn(Once{&calls, &destroyed, panics});
        destroyed = 0;
        Result<Unit, PanicPayloadBox> r = Result<Unit, PanicPayloadBox>::ok(Unit{});
        recording([&] { r = catch_unwind([&] { boxed::DynBox<FnVTable<void>>::from_raw(raw).call_once(); }); });
        EXPECT_EQ(r.is_err(), panics);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(destroyed, 1);  // by call-once, not again by the box
        // A panic frees its own records too; the box's storage goes once.
        usize frees_of_box = 0;
        for (usize i = 0; i < g_freed.size(); ++i) {
            if (g_freed[i].ptr != raw.data) continue;
            ++frees_of_box;
            EXPECT_EQ(g_freed[i].size, sizeof(Once));
        }
        EXPECT_EQ(frees_of_box, 1u);
        if (!panics) {
            EXPECT_EQ(g_freed.size(), 1u);
        }
    }
}
