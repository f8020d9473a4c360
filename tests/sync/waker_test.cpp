// The waker tables of wakers made from a plain function: the library's own
// exported objects, their size and their four operations.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>

#include "zel/base/task/wake.hpp"

using namespace zel::task::wake;

namespace {

int calls = 0;
void bump() { ++calls; }

TEST(Waker, FromFnPtrTablesAreTheLibrarysExports) {
    struct Case {
        const RawWakerVTable* table;
        const char* name;
    } cases[] = {
        {&WAKER_FROM_FN_PTR_VTABLE, "_ZN3zel4task4wake5Waker11from_fn_ptr6VTABLEE"},
        {&LOCAL_WAKER_FROM_FN_PTR_VTABLE, "_ZN3zel4task4wake10LocalWaker11from_fn_ptr6VTABLEE"},
    };
    // The library's own definitions: a program may hold copies of them
    // (copy relocations), so look in libzel.so itself.
    void* lib = dlopen("libzel.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    for (const Case& c : cases) {
        void* own = dlsym(lib, c.name);
        ASSERT_NE(own, nullptr) << c.name;
        EXPECT_EQ(memcmp(own, c.table, sizeof(RawWakerVTable)), 0) << c.name;  // what programs see
        Dl_info info;
        const ElfW(Sym)* sym = nullptr;
        ASSERT_NE(dladdr1(own, &info, reinterpret_cast<void**>(const_cast<ElfW(Sym)**>(&sym)), RTLD_DL_SYMENT), 0)
            << c.name;
        EXPECT_STREQ(info.dli_sname, c.name);
        EXPECT_NE(std::string(info.dli_fname).find("libzel.so"), std::string::npos) << info.dli_fname;
        ASSERT_NE(sym, nullptr);
        EXPECT_EQ(sym->st_size, 32u);
    }
    dlclose(lib);
    EXPECT_NE(&WAKER_FROM_FN_PTR_VTABLE, &LOCAL_WAKER_FROM_FN_PTR_VTABLE);
}

template <typename W> void exercise(const RawWakerVTable* table) {
    calls = 0;
    W w = W::from_fn_ptr(&bump);
    EXPECT_EQ(w.as_raw().data, reinterpret_cast<const void*>(&bump));
    EXPECT_EQ(w.as_raw().vtable, table);
    RawWaker c = table->clone(w.as_raw().data);  // the same pointer and table
    EXPECT_EQ(c.data, w.as_raw().data);
    EXPECT_EQ(c.vtable, table);
    w.wake_by_ref();
    W copy = w;  // through clone
    EXPECT_EQ(copy.as_raw().vtable, table);
    std::move(copy).wake();
    table->wake(w.as_raw().data);
    table->drop(w.as_raw().data);  // does nothing: the function stays callable
    EXPECT_EQ(calls, 3);
}

TEST(Waker, OperationsCallTheFunction) {
    exercise<Waker>(&WAKER_FROM_FN_PTR_VTABLE);
    exercise<LocalWaker>(&LOCAL_WAKER_FROM_FN_PTR_VTABLE);
}

}  // namespace
