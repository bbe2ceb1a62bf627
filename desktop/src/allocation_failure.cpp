// Running out of memory ends the process at once, with the standard report.

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void out_of_memory(std::size_t size) {
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}

// Size 0 asks malloc for 1 byte, so new of zero bytes still gets its own pointer.
void* allocate(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    out_of_memory(size);
}

}  // namespace

// These replace the global forms: a failed allocation aborts through out_of_memory and never
// throws std::bad_alloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Every delete form goes to free, matching the malloc in allocate.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
