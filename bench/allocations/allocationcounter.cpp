#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> allocations { 0 };
std::atomic<long> largeAllocations { 0 };
// No allocation is this large until a benchmark says otherwise.
std::atomic<std::size_t> largeSize { ~std::size_t(0) };

void count(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= largeSize.load(std::memory_order_relaxed))
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

long allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

long largeAllocationCount()
{
    return largeAllocations.load(std::memory_order_relaxed);
}

void setLargeAllocationSize(std::size_t bytes)
{
    largeSize.store(bytes, std::memory_order_relaxed);
}

std::size_t largeAllocationSize()
{
    return largeSize.load(std::memory_order_relaxed);
}

// Qt allocates with malloc and realloc; interposing them here counts every heap allocation of the
// process, ours and Qt's.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);

void *malloc(std::size_t size)
{
    count(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t n, std::size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}

void *realloc(void *p, std::size_t size)
{
    count(size);
    return __libc_realloc(p, size);
}
}
