// The animation player's heap: fixed at open whatever the logical screen and the number of
// images, nothing allocated per frame. Every allocation of this test binary is counted:
// through the sanitizer's allocation hooks in a sanitizer build, else by taking the place
// of malloc, calloc, realloc, the aligned allocations and free in front of the C
// library's own.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "libpanel/loaders/gif/gif_animation.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/gif_pictures.h"
#include "tests/support/run_program.h"
#include "tests/support/under_asan.h"

namespace {

// Single-threaded: the player and this test run on one thread.
struct HeapCount {
    std::size_t allocations;   // calls that obtained a block
    long long live_bytes;      // usable bytes of the blocks held now
    long long peak_bytes;      // the most live_bytes has been
};
HeapCount heap = {};

void count_allocation(std::size_t size) {
    ++heap.allocations;
    heap.live_bytes += static_cast<long long>(size);
    heap.peak_bytes = std::max(heap.peak_bytes, heap.live_bytes);
}

void count_release(std::size_t size) { heap.live_bytes -= static_cast<long long>(size); }

}  // namespace

#if PANEL_TEST_UNDER_ASAN

// The sanitizer runtime's allocator interface (sanitizer/allocator_interface.h, which
// GCC's packages do not install).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}

namespace {

void on_malloc(const volatile void*, std::size_t size) { count_allocation(size); }
void on_free(const volatile void* block) { count_release(__sanitizer_get_allocated_size(block)); }

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    if (block != nullptr) count_allocation(malloc_usable_size(block));
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    if (block != nullptr) count_allocation(malloc_usable_size(block));
    return block;
}

void* realloc(void* block, std::size_t size) {
    const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) count_release(before);
    if (moved != nullptr) count_allocation(malloc_usable_size(moved));
    return moved;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (block != nullptr) count_allocation(malloc_usable_size(block));
    return block;
}

void* memalign(std::size_t alignment, std::size_t size) { return aligned_alloc(alignment, size); }

int posix_memalign(void** into, std::size_t alignment, std::size_t size) {
    void* block = aligned_alloc(alignment, size);
    if (block == nullptr) return ENOMEM;
    *into = block;
    return 0;
}

void free(void* block) {
    if (block != nullptr) count_release(malloc_usable_size(block));
    __libc_free(block);
}
}

namespace {
const bool hooks_installed = true;
}  // namespace

#endif

namespace {

const std::vector<Rgb> FOUR = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};

// A file of a 65535 x 65535 logical screen and `images` small images (8 x 4, of stripes in
// the four colours) all over it, most far outside the shown window and some inside, with
// every disposal and transparency, played twice (loop count 1); the last image is the
// quadrants picture over the whole window.
std::string huge_animation(int images) {
    std::string gif = gif_header(65535, 65535, FOUR) + loop_extension(1);
    for (int i = 0; i < images - 1; ++i) {
        std::vector<int> indices;
        for (int p = 0; p < 8 * 4; ++p) indices.push_back((p / 3 + i) % 4);
        const bool in_window = i % 5 == 0;
        const int left = in_window ? i % 76 : 80 + (i * 7919) % 65400;
        const int top = in_window ? i % 30 : 32 + (i * 104729) % 65400;
        gif += graphic_control(i % 8, i % 3, i % 3 == 0 ? 1 : -1) + image_descriptor_at(left, top, 8, 4) +
               encoded_data(indices, 2);
    }
    std::vector<int> indices;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) indices.push_back(gif_pictures::quadrants(x, y));
    }
    return gif + graphic_control(0, 5) + image_descriptor(FRAME_WIDTH, FRAME_HEIGHT) + encoded_data(indices, 2) + ";";
}

TEST(GifAnimationHeap, HugeScreenAndTenThousandImagesInFixedMemory) {
    ASSERT_TRUE(hooks_installed);
    constexpr int IMAGES = 10000;
    TempDir dir;
    const std::string name = dir.file("huge.gif");
    write_file(name, huge_animation(IMAGES));

    const HeapCount before_open = heap;
    heap.peak_bytes = heap.live_bytes;
    GifAnimation* animation = open_gif_animation(name.c_str());
    ASSERT_NE(animation, nullptr);
    const HeapCount opened = heap;
    heap.peak_bytes = heap.live_bytes;

    DisplayFrame window;
    int frames = 0;
    int delay_ms = 0;
    AnimationStep step = ANIMATION_FRAME;
    DisplayFrame last = {};   // on the stack: the test allocates nothing while it plays
    // Two plays; a bound in case the player never ends.
    while (frames <= 2 * IMAGES && (step = next_gif_frame(*animation, window, delay_ms)) == ANIMATION_FRAME) {
        ++frames;
        if (frames % IMAGES == 0) last = window;
    }
    const HeapCount played = heap;
    close_gif_animation(animation);
    const HeapCount closed = heap;

    EXPECT_EQ(step, ANIMATION_END);
    EXPECT_EQ(frames, 2 * IMAGES);
    EXPECT_EQ(std::string(last.begin(), last.end()), gif_pictures::frame_of(gif_pictures::quadrants))
        << "the last image of a play";
    EXPECT_EQ(played.allocations, opened.allocations) << "nothing is allocated per frame";
    EXPECT_EQ(closed.live_bytes, before_open.live_bytes) << "close gives everything back";
    const long long held = opened.live_bytes - before_open.live_bytes;
    const long long open_peak = opened.peak_bytes - before_open.live_bytes;
    EXPECT_EQ(played.peak_bytes, opened.live_bytes) << "the heap never grows past what open took";
    EXPECT_LE(open_peak, 384 * 1024) << "a few hundred KiB at most";
    std::printf("heap held by the player: %lld bytes in %zu blocks (%lld at most while opening), the same "
                "through %d frames of a 65535 x 65535 screen%s\n",
                held, opened.allocations - before_open.allocations, open_peak, frames,
                PANEL_TEST_UNDER_ASAN ? " (sanitizer's allocator)" : "");
    RecordProperty("player_heap_bytes", static_cast<int>(held));
}

}  // namespace
