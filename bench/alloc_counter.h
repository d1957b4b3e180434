// Counts the heap calls of the process while switched on: malloc, calloc, realloc and
// aligned_alloc are replaced (alloc_counter.c) and forward to the C library's allocator.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AllocCounts {
    unsigned long calls;   // malloc, calloc, realloc and aligned_alloc calls while counting
    size_t peak_bytes;     // most bytes held at once from the start of counting on
};

// Starts counting from zero; blocks held before the start do not count.
void alloc_counter_start(void);
// Stops counting and gives what was counted.
struct AllocCounts alloc_counter_stop(void);

#ifdef __cplusplus
}
#endif
