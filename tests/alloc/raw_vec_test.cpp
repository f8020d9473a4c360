// Growth policy of the growable buffer, observed through an allocator that
// records every call and hands out fake, never-dereferenced addresses, so
// that capacities near the limits can be reached without memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zel/alloc_layer/raw_vec.hpp"

namespace {

using zel::usize;
using zel::alloc::Layout;
using zel::collections::TryReserveError;
using zel::raw_vec::GrowResult;

constexpr usize MAX = SIZE_MAX;
// The first byte size that is too large for any alignment; the exact limit is 2^63 minus the
// alignment.
constexpr usize P63 = usize{1} << 63;

// One allocator call. Fields that a kind does not use hold null or 0, so the defaulted comparison
// can check whole records, including that nothing unexpected was passed.
struct Call {
    enum Kind { Allocate, AllocateZeroed, Reallocate, Deallocate } kind;
    void* ptr;       // the block passed in (reallocate, deallocate)
    usize old_size;  // reallocate
    usize align;
    usize size;  // requested size; reallocate: the new size
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    // Indexed by Kind, so the order must follow the enumerators.
    static const char* names[] = {"allocate", "allocate_zeroed", "reallocate", "deallocate"};
    return os << names[c.kind] << "(ptr=" << c.ptr << " old=" << c.old_size << " align=" << c.align
              << " size=" << c.size << ")";
}

// These four functions build the records, both in Recorder and as expected values in the tests.
// Arguments follow the allocator's order and not the field order: allocate(40, 4) has size 40 and
// align 4.
Call allocate(usize size, usize align) { return {Call::Allocate, nullptr, 0, align, size}; }
Call allocate_zeroed(usize size, usize align) { return {Call::AllocateZeroed, nullptr, 0, align, size}; }
Call reallocate(void* p, usize old_size, usize align, usize size) {
    return {Call::Reallocate, p, old_size, align, size};
}
// The size of the released block goes into size; old_size is used by reallocate alone.
Call deallocate(void* p, usize size, usize align) { return {Call::Deallocate, p, 0, align, size}; }

// The allocator the buffer grows through in these tests.
struct Recorder {
    // The buffer calls its allocator through static functions, so the record has to be static too.
    // It outlives a single test and must be reset before each one.
    static inline std::vector<Call> calls;
    // While set, allocate and reallocate still record the call but return null.
    static inline bool fail = false;
    static inline std::uintptr_t next = 0;

    static void reset() {
        calls.clear();
        fail = false;
        next = 0;
    }
    // Distinct addresses aligned to 1 MiB, far from anything mapped.
    static void* fresh() {
        // Advancing before use gives each block a new address, so a reallocation never returns the
        // old pointer and the tests can tell that the buffer took over the new one. The first
        // address after a reset is 0x700000100000. 1 MiB alignment covers the largest alignment
        // the tests request, 4096.
        next += usize{1} << 20;
        return reinterpret_cast<void*>((std::uintptr_t{0x7000} << 32) + next);
    }

    static void* allocate(usize size, usize align, bool zeroed) {
        // The :: is needed because the member function hides the free function of the same name.
        // Zeroed requests get their own kind, so losing the flag shows up as a mismatch.
        calls.push_back(zeroed ? allocate_zeroed(size, align) : ::allocate(size, align));
        return fail ? nullptr : fresh();
    }
    static void* reallocate(void* p, usize old_size, usize align, usize new_size) {
        // Recorded before the failure check, so a refused request can be inspected as well.
        calls.push_back(::reallocate(p, old_size, align, new_size));
        return fail ? nullptr : fresh();
    }
    static void deallocate(void* p, usize size, usize align) { calls.push_back(::deallocate(p, size, align)); }
};

using Inner = zel::raw_vec::RawVecInner<Recorder>;

enum class Op { GrowOne, Reserve, ReserveExact };

const char* op_name(Op op) {
    switch (op) {
        case Op::GrowOne: return "grow_one";
        case Op::Reserve: return "reserve";
        case Op::ReserveExact: return "reserve_exact";
    }
    return "?";
}

// Applies a growth operation; grow_one has only the infallible form and is
// used only where it succeeds.
GrowResult apply(Inner& v, Op op, usize len, usize additional, usize s, usize a) {
    switch (op) {
        // Ignores len and additional: the buffer is taken as full and one more element is wanted.
        // Failure would end the process, so coming back at all counts as success.
        case Op::GrowOne: v.grow_one(s, a); return GrowResult::ok({});
        case Op::Reserve: return v.try_reserve(len, additional, s, a);
        case Op::ReserveExact: return v.try_reserve_exact(len, additional, s, a);
    }
    return GrowResult::ok({});
}

// A buffer of exactly `cap` elements, established through exact growth.
Inner with_cap(usize cap, usize s, usize a) {
    Inner v = Inner::new_empty(a);
    if (cap != 0) {
        // Amortized growth would not do here: asking it for 5 one-byte elements gives a capacity
        // of 8, while the tests need exactly 5.
        GrowResult r = v.try_reserve_exact(0, cap, s, a);
        EXPECT_TRUE(r.is_ok()) << "setting up capacity " << cap;
    }
    // Forgets the setup call, so that afterwards the record holds only what the tested operation
    // did.
    Recorder::calls.clear();
    return v;
}

std::string text(const TryReserveError& e) {
    // The message comes in two pieces, a fixed head and a clause that depends on the error. Both
    // carry a length, so the strings are built from pointer and length.
    zel::Str head = zel::alloc::ALLOC_ERROR_TEXT, clause = e.reason();
    return std::string(head.chars, head.len) + std::string(clause.chars, clause.len);
}

const std::string OVERFLOW_TEXT =
    "memory allocation failed because the computed capacity exceeded the collection's maximum";
const std::string ALLOC_ERROR_TEXT = "memory allocation failed because the memory allocator returned an error";

class RawVecGrowth : public ::testing::Test {
protected:
    // The recorder's state is shared by the whole process; without this a test could start with
    // fail still set by an earlier one.
    void SetUp() override { Recorder::reset(); }
};

// An empty buffer owns no block, yet its pointer has to be non-null and aligned. The alignment
// itself, taken as an address, is both.
TEST_F(RawVecGrowth, EmptyBufferHoldsAlignmentAsPlaceholder) {
    for (usize a : {1, 2, 8, 64, 4096}) {
        Inner v = Inner::new_empty(a);
        EXPECT_EQ(v.cap, 0u);
        EXPECT_EQ(reinterpret_cast<usize>(v.ptr), a);
    }
    // Releasing an empty buffer passes nothing to the allocator.
    Inner v = Inner::new_empty(8);
    // A capacity of 0 is what marks the pointer as a placeholder; passing it to the allocator
    // would free an address that was never allocated.
    v.deallocate(8, 8);
    EXPECT_TRUE(Recorder::calls.empty());
}

// The first amortized growth takes the larger of the need and a minimum that depends on element
// size: 8 elements for size 1, 4 up to size 1024, and 1 above that. So +5 one-byte elements give 8
// and +9 give 9, and the minimum drops from 4 to 1 between sizes 1024 and 1025. Exact growth has
// no minimum: +5 gives 5.
TEST_F(RawVecGrowth, FirstAllocationCapacity) {
    struct Case {
        Op op;
        usize s, a, additional;
        usize cap;
    } cases[] = {
        {Op::GrowOne, 1, 1, 1, 8},       {Op::GrowOne, 2, 2, 1, 4},      {Op::GrowOne, 24, 8, 1, 4},
        {Op::GrowOne, 1024, 8, 1, 4},    {Op::GrowOne, 1025, 1, 1, 1},   {Op::GrowOne, 2000, 8, 1, 1},
        {Op::Reserve, 1, 1, 5, 8},       {Op::Reserve, 1, 1, 8, 8},      {Op::Reserve, 1, 1, 9, 9},
        {Op::Reserve, 4, 4, 3, 4},       {Op::Reserve, 24, 8, 10, 10},   {Op::Reserve, 2000, 16, 3, 3},
        {Op::ReserveExact, 1, 1, 5, 5},  {Op::ReserveExact, 1, 1, 1, 1}, {Op::ReserveExact, 4, 4, 1, 1},
        {Op::ReserveExact, 24, 8, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << op_name(c.op) << " s=" << c.s << " a=" << c.a << " +" << c.additional);
        Recorder::reset();
        Inner v = Inner::new_empty(c.a);
        ASSERT_TRUE(apply(v, c.op, 0, c.additional, c.s, c.a).is_ok());
        EXPECT_EQ(v.cap, c.cap);
        ASSERT_EQ(Recorder::calls.size(), 1u);
        // The size is that of the capacity and not of the request: one 24-byte element asks for 4
        // * 24 = 96 bytes.
        EXPECT_EQ(Recorder::calls[0], allocate(c.s * c.cap, c.a));
        // The placeholder must have been replaced by the allocated address.
        EXPECT_NE(reinterpret_cast<usize>(v.ptr), c.a);
    }
}

// With a block already held, the need is len + additional. For capacity 4, length 2 and +20, that
// is 22, which beats the doubled 8; for capacity 8, length 6 and +3, the need is 9 and doubling
// wins with 16.
TEST_F(RawVecGrowth, GrowingAnAllocatedBufferReallocates) {
    struct Case {
        Op op;
        usize s, a, cap, len, additional;
        usize new_cap;
    } cases[] = {
        // A push into a full buffer doubles it.
        {Op::GrowOne, 1, 1, 8, 8, 1, 16},
        {Op::GrowOne, 1, 1, 5, 5, 1, 10},
        {Op::GrowOne, 24, 8, 4, 4, 1, 8},
        {Op::GrowOne, 2000, 8, 1, 1, 1, 2},
        {Op::GrowOne, 2000, 8, 3, 3, 1, 6},
        // Amortized growth takes the larger of twice the capacity and what is needed.
        {Op::Reserve, 1, 1, 8, 8, 1, 16},
        {Op::Reserve, 1, 1, 8, 6, 3, 16},
        {Op::Reserve, 4, 4, 4, 4, 4, 8},
        {Op::Reserve, 4, 4, 4, 4, 5, 9},
        {Op::Reserve, 4, 4, 4, 2, 20, 22},
        // Exact growth takes what is needed.
        {Op::ReserveExact, 1, 1, 8, 8, 1, 9},
        {Op::ReserveExact, 24, 8, 4, 3, 7, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << op_name(c.op) << " s=" << c.s << " cap=" << c.cap << " len=" << c.len << " +"
                                        << c.additional);
        Recorder::reset();
        Inner v = with_cap(c.cap, c.s, c.a);
        // Kept because the allocator must be given back the very block it handed out.
        void* old = v.ptr;
        ASSERT_TRUE(apply(v, c.op, c.len, c.additional, c.s, c.a).is_ok());
        EXPECT_EQ(v.cap, c.new_cap);
        ASSERT_EQ(Recorder::calls.size(), 1u);
        // The old size has to be the one the block was allocated with, s * cap, whatever part of
        // it is in use.
        EXPECT_EQ(Recorder::calls[0], reallocate(old, c.s * c.cap, c.a, c.s * c.new_cap));
        // The recorder never returns the same address twice, so an equal pointer would mean the
        // new block was dropped.
        EXPECT_NE(v.ptr, old);
    }
}

// Growth happens when the length reaches 0, 4, 8, 16, 32 and 64, which makes six allocator calls;
// the last capacity, 128, holds all 70 elements.
TEST_F(RawVecGrowth, SuccessivePushesDoubleFromTheMinimum) {
    Inner v = Inner::new_empty(8);
    std::vector<usize> caps;
    for (usize len = 0; len < 70; ++len) {
        if (len == v.cap) v.grow_one(24, 8);
        // Notes a capacity only when it changed, so the list shows the growth steps.
        if (caps.empty() || caps.back() != v.cap) caps.push_back(v.cap);
    }
    EXPECT_EQ(caps, (std::vector<usize>{4, 8, 16, 32, 64, 128}));
    EXPECT_EQ(Recorder::calls.size(), 6u);
    void* last = v.ptr;
    v.deallocate(24, 8);
    ASSERT_EQ(Recorder::calls.size(), 7u);
    // The release passes the size of the full capacity, 24 * 128 = 3072 bytes, not that of the 70
    // elements.
    EXPECT_EQ(Recorder::calls.back(), deallocate(last, 24 * 128, 8));
    // Releasing returns the buffer to the empty state, with the placeholder in place of the freed
    // address, so a second release would have nothing to free.
    EXPECT_EQ(v.cap, 0u);
    EXPECT_EQ(reinterpret_cast<usize>(v.ptr), 8u);
}

// Nothing happens while additional is at most cap - len. The row 8, 3, 5 fills the buffer to the
// last element. In the row 5, 1, 1 only 2 elements are needed, and even exact reservation keeps
// the 5 instead of shrinking.
TEST_F(RawVecGrowth, ReserveWithinSpareCapacityDoesNothing) {
    struct Case {
        usize cap, len, additional;
    } cases[] = {{8, 0, 8}, {8, 3, 5}, {8, 8, 0}, {0, 0, 0}, {5, 1, 1}};
    for (const Case& c : cases) {
        for (Op op : {Op::Reserve, Op::ReserveExact}) {
            SCOPED_TRACE(testing::Message()
                         << op_name(op) << " cap=" << c.cap << " len=" << c.len << " +" << c.additional);
            Recorder::reset();
            Inner v = with_cap(c.cap, 4, 4);
            // A snapshot of pointer and capacity for the comparison below.
            Inner before = v;
            ASSERT_TRUE(apply(v, op, c.len, c.additional, 4, 4).is_ok());
            EXPECT_TRUE(Recorder::calls.empty());
            EXPECT_EQ(v.cap, before.cap);
            EXPECT_EQ(v.ptr, before.ptr);
        }
    }
}

// Each row must be rejected before the allocator is asked. A byte size may be at most 2^63 -
// alignment, so 2^63 - 4 bytes is too much at alignment 8. The wrapping rows would look harmless
// if unchecked: (2^62 + 1) * 4 wraps to 4 bytes, and a length of 4 plus SIZE_MAX wraps to 3, below
// the capacity of 4.
TEST_F(RawVecGrowth, ImpossibleSizesAreCapacityOverflow) {
    struct Case {
        const char* what;
        Op op;
        usize s, a, cap, len, additional;
    } cases[] = {
        {"byte size 2^63 with alignment 1", Op::ReserveExact, 1, 1, 0, 0, P63},
        {"byte size 2^63 - 4 with alignment 8", Op::ReserveExact, 4, 8, 0, 0, (P63 - 4) / 4},
        {"byte size 2^63 with alignment 8", Op::ReserveExact, 8, 8, 0, 0, P63 / 8},
        {"byte size 2^63 - 8 with alignment 16", Op::ReserveExact, 8, 16, 0, 0, (P63 - 8) / 8},
        {"amortized byte size above 2^63 - 1", Op::Reserve, 1, 1, 0, 0, P63 + 1},
        {"multiplication wraps to 0", Op::ReserveExact, 2, 2, 0, 0, P63},
        {"multiplication wraps to a small size", Op::ReserveExact, 4, 4, 0, 0, (usize{1} << 62) + 1},
        {"multiplication far beyond", Op::Reserve, 24, 8, 0, 0, MAX / 8},
        {"multiplication of the whole range", Op::Reserve, 3, 1, 0, 0, MAX},
        {"len + additional wraps to 0", Op::Reserve, 1, 1, 8, 3, MAX - 2},
        {"len + additional wraps to 0, exact", Op::ReserveExact, 1, 1, 8, 3, MAX - 2},
        {"len + additional wraps", Op::Reserve, 16, 8, 4, 4, MAX},
        {"len + additional wraps, exact", Op::ReserveExact, 16, 8, 4, 4, MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::reset();
        Inner v = with_cap(c.cap, c.s, c.a);
        Inner before = v;
        GrowResult r = apply(v, c.op, c.len, c.additional, c.s, c.a);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
        EXPECT_EQ(text(r.error()), OVERFLOW_TEXT);
        // The message reads calls[0], which is fine because it is evaluated only when the check
        // fails, and then there is at least one call.
        EXPECT_TRUE(Recorder::calls.empty())
            << Recorder::calls.size() << " allocator calls, first " << Recorder::calls[0];
        // A rejected request leaves the buffer as it was, so its contents stay usable.
        EXPECT_EQ(v.cap, before.cap);
        EXPECT_EQ(v.ptr, before.ptr);
    }
}

TEST_F(RawVecGrowth, LargestSizesReachTheAllocator) {
    // Just below the limit of 2^63 - alignment the request is passed on.
    struct Case {
        usize s, a, additional;
    } cases[] = {
        {1, 1, P63 - 1},
        {8, 8, (P63 - 8) / 8},
        {16, 16, (P63 - 16) / 16},
        {4096, 4096, (P63 - 4096) / 4096},
    };
    // Each row asks for exactly 2^63 - alignment bytes. With 4096-byte elements that is 2^51 - 1
    // elements. The addresses are fake, so no memory is needed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s=" << c.s << " +" << c.additional);
        Recorder::reset();
        Inner v = Inner::new_empty(c.a);
        ASSERT_TRUE(v.try_reserve_exact(0, c.additional, c.s, c.a).is_ok());
        EXPECT_EQ(v.cap, c.additional);
        ASSERT_EQ(Recorder::calls.size(), 1u);
        // The size arrives unrounded and in a single call.
        EXPECT_EQ(Recorder::calls[0], allocate(c.s * c.additional, c.a));
    }
}

TEST_F(RawVecGrowth, DoublingPastTheLimitOverflowsWhereExactGrowthFits) {
    // Capacity 2^62 bytes: doubling reaches 2^63, beyond the limit, although
    // one more element would fit.
    Inner v = with_cap(usize{1} << 62, 1, 1);
    void* old = v.ptr;
    // Length equals capacity, so the spare room is 0 and the one extra element forces growth.
    GrowResult r = v.try_reserve(usize{1} << 62, 1, 1, 1);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
    // The size check comes first, so the oversized request never reaches the allocator, and there
    // is no fallback to a smaller one.
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_EQ(v.cap, usize{1} << 62);

    // Goes on with the same buffer, which works only because the failed attempt left pointer and
    // capacity alone.
    ASSERT_TRUE(v.try_reserve_exact(usize{1} << 62, 1, 1, 1).is_ok());
    EXPECT_EQ(v.cap, (usize{1} << 62) + 1);
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0], reallocate(old, usize{1} << 62, 1, (usize{1} << 62) + 1));
}

// The error must name the layout that was refused, after rounding up. One more 24-byte element
// beyond 4 asks for 8 * 24 = 192 bytes amortized but 5 * 24 = 120 exact. For 64-byte elements, 1 +
// 5 = 6 beats the doubled 4, giving 384.
TEST_F(RawVecGrowth, AllocatorFailureIsReportedWithTheLayoutAndChangesNothing) {
    struct Case {
        Op op;
        usize s, a, cap, len, additional;
        Layout refused;
    } cases[] = {
        {Op::Reserve, 1, 1, 0, 0, 5, {8, 1}},
        {Op::ReserveExact, 1, 1, 0, 0, 5, {5, 1}},
        {Op::Reserve, 24, 8, 0, 0, 1, {96, 8}},
        {Op::Reserve, 24, 8, 4, 4, 1, {192, 8}},
        {Op::ReserveExact, 24, 8, 4, 4, 1, {120, 8}},
        {Op::Reserve, 64, 64, 2, 1, 5, {384, 64}},
        {Op::ReserveExact, 1, 1, 0, 0, P63 - 1, {P63 - 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << op_name(c.op) << " s=" << c.s << " cap=" << c.cap << " +" << c.additional);
        Recorder::reset();
        Inner v = with_cap(c.cap, c.s, c.a);
        Inner before = v;
        // Set only after with_cap, whose own allocation has to succeed; the reset at the top of
        // the next round clears it.
        Recorder::fail = true;
        GrowResult r = apply(v, c.op, c.len, c.additional, c.s, c.a);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().kind, TryReserveError::Kind::AllocError);
        EXPECT_EQ(r.error().layout, c.refused);
        EXPECT_EQ(text(r.error()), ALLOC_ERROR_TEXT);
        // One call means that a refused amortized size is not tried again with a smaller one.
        ASSERT_EQ(Recorder::calls.size(), 1u);
        EXPECT_EQ(Recorder::calls[0].size, c.refused.size);
        // An empty buffer has no block to resize, so it must go through allocate; handing the
        // placeholder to reallocate would be invalid.
        EXPECT_EQ(Recorder::calls[0].kind, c.cap == 0 ? Call::Allocate : Call::Reallocate);
        // Pointer and capacity may change only after the allocator has succeeded. Otherwise the
        // old block would be lost or its size misstated.
        EXPECT_EQ(v.cap, before.cap);
        EXPECT_EQ(v.ptr, before.ptr);
    }
}

// Creation takes the capacity as given, without rounding up. The zeroed flag decides which kind of
// request is made, and a capacity of 0 makes none.
TEST_F(RawVecGrowth, WithCapacity) {
    struct Case {
        usize cap, s, a;
        bool zeroed;
        std::vector<Call> calls;
    } cases[] = {
        {10, 4, 4, false, {allocate(40, 4)}},
        {10, 4, 4, true, {allocate_zeroed(40, 4)}},
        {1, 1, 1, false, {allocate(1, 1)}},  // no minimum capacity here
        {3, 2000, 16, true, {allocate_zeroed(6000, 16)}},
        {0, 8, 8, false, {}},
        {0, 8, 8, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cap=" << c.cap << " s=" << c.s << " zeroed=" << c.zeroed);
        Recorder::reset();
        auto r = Inner::try_with_capacity(c.cap, c.s, c.a, c.zeroed);
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().cap, c.cap);
        // Comparing the whole list checks the number of calls as well as their arguments.
        EXPECT_EQ(Recorder::calls, c.calls);
        if (c.cap == 0) {
            EXPECT_EQ(reinterpret_cast<usize>(r.value().ptr), c.a);
        }
    }

    // Failures: the allocator refuses, or the size is impossible.
    Recorder::reset();
    Recorder::fail = true;
    auto refused = Inner::try_with_capacity(7, 8, 8, true);
    ASSERT_TRUE(refused.is_err());
    // 7 elements of 8 bytes make the refused layout 56 bytes at alignment 8.
    EXPECT_EQ(refused.error(), TryReserveError::alloc_error(Layout{56, 8}));
    EXPECT_EQ(Recorder::calls, std::vector<Call>{allocate_zeroed(56, 8)});

    // Clears fail, so the errors below can come only from the size check.
    Recorder::reset();
    // With 2-byte elements, 2^63 of them wrap to 0 bytes and SIZE_MAX of them wrap to 2^64 - 2.
    for (usize cap : {P63, MAX / 2 + 1, MAX}) {
        auto r = Inner::try_with_capacity(cap, 2, 2, false);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
    }
    EXPECT_TRUE(Recorder::calls.empty());
}

// sizeof(Empty) is 1 in C++, yet the typed buffer is expected to treat it as having no size.
struct Empty {};

TEST_F(RawVecGrowth, ZeroSizeElementsNeverAllocate) {
    using ZstVec = zel::raw_vec::RawVec<Empty, Recorder>;
    ZstVec v;
    // Elements without size take no storage, so the capacity is unlimited from the start and the
    // pointer stays a placeholder.
    EXPECT_EQ(v.capacity(), MAX);
    EXPECT_EQ(reinterpret_cast<usize>(v.ptr()), alignof(Empty));

    // Any amount fits while len + additional stays in range.
    EXPECT_TRUE(v.try_reserve(0, MAX).is_ok());
    // The sum is exactly SIZE_MAX, the largest that still fits.
    EXPECT_TRUE(v.try_reserve_exact(12345, MAX - 12345).is_ok());
    // The infallible forms end the process on overflow, so merely getting past these two lines is
    // the check.
    v.reserve(7, 1000);
    v.reserve_exact(MAX, 0);

    // Beyond that it is a capacity overflow.
    struct Case {
        // Only the sum can overflow here, since there is no byte size to exceed. 1 + SIZE_MAX and
        // twice 2^63 both wrap to 0.
        usize len, additional;
        bool exact;
    } cases[] = {{1, MAX, false}, {1, MAX, true}, {MAX, 1, false}, {MAX, 1, true}, {MAX / 2 + 1, MAX / 2 + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "len=" << c.len << " +" << c.additional << " exact=" << c.exact);
        GrowResult r = c.exact ? v.try_reserve_exact(c.len, c.additional) : v.try_reserve(c.len, c.additional);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().kind, TryReserveError::Kind::CapacityOverflow);
        EXPECT_EQ(text(r.error()), OVERFLOW_TEXT);
    }

    // Creating one with a capacity and releasing it need no allocator either.
    auto w = Inner::try_with_capacity(1000, 0, 1, true);
    ASSERT_TRUE(w.is_ok());
    // The untyped buffer does not know its element size and has to be told. With size 0 it answers
    // SIZE_MAX, not the 1000 asked for.
    EXPECT_EQ(w.value().capacity(0), MAX);
    w.value().deallocate(0, 1);
    v.deallocate();
    EXPECT_EQ(reinterpret_cast<usize>(v.ptr()), alignof(Empty));
    // Checked last, so it covers the reservations, the rejected ones, the creation and both
    // releases.
    EXPECT_TRUE(Recorder::calls.empty());
}

TEST_F(RawVecGrowth, TypedBufferUsesElementSizeAndAlignment) {
    // 96 bytes is a multiple of 32, so the size has no padding and differs from the alignment;
    // swapping the two would be noticed.
    struct alignas(32) Wide {
        char bytes[96];
    };
    zel::raw_vec::RawVec<Wide, Recorder> v;
    EXPECT_EQ(reinterpret_cast<usize>(v.ptr()), 32u);
    // The minimum of 4 elements applies, so 4 * 96 = 384 bytes are requested.
    v.grow_one();
    EXPECT_EQ(v.capacity(), 4u);
    // 5 elements are needed, but doubling gives 8, or 768 bytes.
    ASSERT_TRUE(v.try_reserve(4, 1).is_ok());
    EXPECT_EQ(v.capacity(), 8u);
    ASSERT_EQ(Recorder::calls.size(), 2u);
    EXPECT_EQ(Recorder::calls[0], allocate(384, 32));
    // Compared field by field because the address of the first block was not kept.
    EXPECT_EQ(Recorder::calls[1].kind, Call::Reallocate);
    EXPECT_EQ(Recorder::calls[1].old_size, 384u);
    EXPECT_EQ(Recorder::calls[1].size, 768u);
    EXPECT_EQ(Recorder::calls[1].align, 32u);
}

// The same policy through the real global allocator: memory is usable,
// aligned, and keeps its contents across growth.
TEST(RawVecGlobal, GrowthKeepsContentsAndAlignment) {
    // 24 bytes of data padded to 64, which is also an alignment stricter than the one for plain
    // 64-bit words.
    struct alignas(64) Block {
        zel::u64 v[3];
    };
    zel::raw_vec::RawVec<zel::u64> words;
    zel::raw_vec::RawVec<Block> blocks;
    // Both buffers grow at the same lengths: first to 4, then doubling eight times to 1024.
    for (usize len = 0; len < 1000; ++len) {
        if (len == words.capacity()) {
            words.grow_one();
            // Checked after each growth, since any reallocation may move the block.
            ASSERT_EQ(reinterpret_cast<usize>(words.ptr()) % alignof(zel::u64), 0u);
        }
        if (len == blocks.capacity()) {
            blocks.grow_one();
            ASSERT_EQ(reinterpret_cast<usize>(blocks.ptr()) % 64, 0u);
        }
        // The pointer is fetched again on each write because growth may have moved the block. The
        // multiplier is odd, so each index gets a different value and a misplaced element is
        // detected.
        words.ptr()[len] = len * 0x9E3779B97F4A7C15ull;
        blocks.ptr()[len] = Block{{len, ~len, len * 3}};
    }
    EXPECT_EQ(words.capacity(), 1024u);
    EXPECT_EQ(blocks.capacity(), 1024u);
    // Read back only after the last growth, so the early elements have been through every
    // reallocation.
    for (usize i = 0; i < 1000; ++i) {
        ASSERT_EQ(words.ptr()[i], i * 0x9E3779B97F4A7C15ull) << i;
        ASSERT_EQ(blocks.ptr()[i].v[1], ~i) << i;
        ASSERT_EQ(blocks.ptr()[i].v[2], i * 3) << i;
    }
    words.deallocate();
    blocks.deallocate();
    EXPECT_EQ(words.capacity(), 0u);

    // Here the zeroed flag is checked by its effect: each of the 4096 bytes must read as 0, not
    // merely be requested so.
    auto zeroed = zel::raw_vec::RawVecInner<>::try_with_capacity(4096, 1, 1, true);
    ASSERT_TRUE(zeroed.is_ok());
    const unsigned char* bytes = static_cast<const unsigned char*>(zeroed.value().ptr);
    for (usize i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The element size and alignment must repeat those given at creation, since the untyped buffer
    // is told them on each call.
    zeroed.value().deallocate(1, 1);
}

// A layout is valid when the alignment is a power of two and the size is at most 2^63 - alignment.
// At alignment 8 the largest size is 2^63 - 8, so 2^63 - 7 fails. Alignment 2^63 leaves room for
// size 0 only. Alignments 0, 3 and 24 fail whatever the size.
TEST(Layout, Validity) {
    struct Case {
        usize size, align;
        bool valid;
    } cases[] = {
        {0, 1, true},       {8, 8, true},        {1, 4096, true},          {P63 - 1, 1, true},        {P63, 1, false},
        {P63 - 8, 8, true}, {P63 - 7, 8, false}, {P63 - 4096, 4096, true}, {P63 - 4095, 4096, false}, {0, 0, false},
        {8, 3, false},      {8, 24, false},      {0, P63, true},           {1, P63, false},           {MAX, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size=" << c.size << " align=" << c.align);
        EXPECT_EQ(Layout::is_valid(c.size, c.align), c.valid);
        auto l = Layout::from_size_align(c.size, c.align);
        // Both ways of checking must agree for each row. The assertion also guards the value()
        // below, which is read only when there is one.
        ASSERT_EQ(l.is_some(), c.valid);
        if (c.valid) {
            EXPECT_EQ(l.value(), (Layout{c.size, c.align}));
        }
    }
}

}  // namespace
