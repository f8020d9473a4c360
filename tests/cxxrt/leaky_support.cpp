// A shared object that makes the mistake the object check exists for: it
// exports its own operator new/delete and a C++ ABI support function.
#include <cstdlib>
#include <new>

void* operator new(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
extern "C" void __cxa_pure_virtual() { std::abort(); }
