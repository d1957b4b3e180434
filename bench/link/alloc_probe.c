// Preloaded into a program (LD_PRELOAD), counts its calls of malloc, calloc and realloc
// in a file named by LINK_ALLOC_PROBE_FILE, through a shared mapping, so that the count
// survives an end by _exit or a signal. Forwards to the C library's allocator.
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

static volatile unsigned long* shared_count;

__attribute__((constructor)) static void open_count_file(void) {
    const char* name = getenv("LINK_ALLOC_PROBE_FILE");
    if (name == NULL) return;
    int file = open(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return;
    if (ftruncate(file, sizeof *shared_count) == 0) {
        void* mapped = mmap(NULL, sizeof *shared_count, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapped != MAP_FAILED) shared_count = mapped;
    }
    close(file);
}

static void count_call(void) {
    if (shared_count != NULL) __atomic_add_fetch(shared_count, 1, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
    count_call();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    count_call();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    count_call();
    return __libc_realloc(block, size);
}
