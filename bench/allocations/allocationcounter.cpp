#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> allocations { 0 };

} // namespace

long allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

// Qt allocates with malloc and realloc; interposing them here counts every heap allocation of the
// process, ours and Qt's.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);

void *malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(std::size_t n, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void *realloc(void *p, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}
