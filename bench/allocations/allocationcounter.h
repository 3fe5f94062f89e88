#pragma once

// The number of heap allocations the process has made so far (malloc, calloc and realloc, ours
// and Qt's): a benchmark that links vybenchallocations reads it before and after the work it
// measures.
long allocationCount();
