#pragma once

#include <cstddef>

// The number of heap allocations the process has made so far (malloc, calloc and realloc, ours
// and Qt's): a benchmark that links vybenchallocations reads it before and after the work it
// measures.
long allocationCount();

// The number of those allocations of at least largeAllocationSize() bytes (a realloc counts with
// its new size): a benchmark sets the size to that of a body it must never allocate, and checks
// that the count stays put.
long largeAllocationCount();
void setLargeAllocationSize(std::size_t bytes);
std::size_t largeAllocationSize();
