// Replaces the C library's malloc family and aligned_alloc (which glibc allows) to count calls and the
// peak of bytes held while counting is on. Sizes are taken with malloc_usable_size, so
// the same measure is added at allocation and subtracted at release.
#include "alloc_counter.h"

#include <malloc.h>
#include <stdbool.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

static bool counting;
static unsigned long calls;
static size_t held;        // bytes of the blocks obtained while counting, not yet freed
static size_t peak;

static void note_obtained(void* block) {
    if (!counting || block == NULL) return;
    held += malloc_usable_size(block);
    if (held > peak) peak = held;
}

// Only blocks obtained while counting were added; a block from before may be freed
// during the count, and then held would go below zero.
static void note_released(void* block) {
    if (!counting || block == NULL) return;
    size_t size = malloc_usable_size(block);
    held = size > held ? 0 : held - size;
}

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    if (counting) ++calls;
    note_obtained(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    if (counting) ++calls;
    note_obtained(block);
    return block;
}

void* realloc(void* block, size_t size) {
    note_released(block);
    void* moved = __libc_realloc(block, size);
    if (counting) ++calls;
    note_obtained(moved != NULL ? moved : (size != 0 ? block : NULL));
    return moved;
}

void* aligned_alloc(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (counting) ++calls;
    note_obtained(block);
    return block;
}

void free(void* block) {
    note_released(block);
    __libc_free(block);
}

void alloc_counter_start(void) {
    calls = 0;
    held = 0;
    peak = 0;
    counting = true;
}

struct AllocCounts alloc_counter_stop(void) {
    counting = false;
    struct AllocCounts counts = {calls, peak};
    return counts;
}
