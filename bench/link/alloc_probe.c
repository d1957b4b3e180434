// Preloaded into a program (LD_PRELOAD), counts its calls of malloc, calloc, realloc and
// of the aligned allocators (aligned_alloc, posix_memalign, memalign),
// and the most heap bytes it held at once, in a file named by LINK_ALLOC_PROBE_FILE,
// through a shared mapping, so that the figures survive an end by _exit or a signal.
// The file holds two unsigned longs: the calls, then the peak bytes (block sizes as
// malloc_usable_size gives them, so that a release takes off what its block added).
// Forwards to the C library's allocator.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

enum { CALLS, PEAK_BYTES, FIGURES };

static volatile unsigned long* shared_figures;
static size_t held;   // bytes of the blocks obtained since the mapping was made, not yet freed

__attribute__((constructor)) static void open_count_file(void) {
    const char* name = getenv("LINK_ALLOC_PROBE_FILE");
    if (name == NULL) return;
    int file = open(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return;
    const size_t size = FIGURES * sizeof *shared_figures;
    if (ftruncate(file, (off_t)size) == 0) {
        void* mapped = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapped != MAP_FAILED) shared_figures = mapped;
    }
    close(file);
}

static void count_call(void) {
    if (shared_figures != NULL) ++shared_figures[CALLS];
}

static void note_obtained(void* block) {
    if (shared_figures == NULL || block == NULL) return;
    held += malloc_usable_size(block);
    if (held > shared_figures[PEAK_BYTES]) shared_figures[PEAK_BYTES] = held;
}

// A block from before the mapping may be freed; held then stays at zero, not below.
static void note_released(void* block) {
    if (shared_figures == NULL || block == NULL) return;
    size_t size = malloc_usable_size(block);
    held = size > held ? 0 : held - size;
}

void* malloc(size_t size) {
    count_call();
    void* block = __libc_malloc(size);
    note_obtained(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    count_call();
    void* block = __libc_calloc(count, size);
    note_obtained(block);
    return block;
}

void* realloc(void* block, size_t size) {
    count_call();
    note_released(block);
    void* moved = __libc_realloc(block, size);
    note_obtained(moved != NULL ? moved : (size != 0 ? block : NULL));
    return moved;
}

void free(void* block) {
    note_released(block);
    __libc_free(block);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count_call();
    void* block = __libc_memalign(alignment, size);
    note_obtained(block);
    return block;
}

void* memalign(size_t alignment, size_t size) {
    count_call();
    void* block = __libc_memalign(alignment, size);
    note_obtained(block);
    return block;
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    count_call();
    // The C library's own test: a power of two and a multiple of the size of a pointer.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* obtained = __libc_memalign(alignment, size);
    if (obtained == NULL) return ENOMEM;
    note_obtained(obtained);
    *block = obtained;
    return 0;
}
