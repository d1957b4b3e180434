// libFuzzer target: load_gif_image on arbitrary file contents.
//
// Each input becomes the content of an in-memory file that the reader opens by its
// /proc/self/fd name. A returned image must keep the invariants of every loaded image and
// own a pixel buffer of its full size; no load may leave a descriptor open. The reader's
// progress and failure lines still go through stdio (run.sh sends them to /dev/null with
// -close_fd_mask=3).
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "panelpush/image.h"
#include "panelpush/loaders/gif_reader.h"

namespace {

// The largest image a descriptor can ask for: the width 65535 raised to 65536.
constexpr std::int32_t LARGEST_WIDTH = 65536;
constexpr std::int32_t LARGEST_HEIGHT = 65535;

InputFile input;

[[noreturn]] void fail(const char* what) { fuzz_fail("fuzz_load_gif_image: %s", what); }

// The number the next opened descriptor gets: the lowest free one.
int lowest_free_descriptor() {
    int probe = dup(input.descriptor);
    if (probe < 0) fail("cannot duplicate a descriptor");
    close(probe);
    return probe;
}

void check_image(const PackedImage& image) {
    if (image.width % PIXELS_PER_BYTE != 0) fail("image width is not a multiple of 4");
    if (image.width < 0 || image.width > LARGEST_WIDTH) fail("image width out of range");
    if (image.height < 0 || image.height > LARGEST_HEIGHT) fail("image height out of range");
    if (image.pixels == nullptr) fail("image without pixels");
    std::size_t size = row_bytes(image) * static_cast<std::size_t>(image.height);
    if (size > 0 && __asan_region_is_poisoned(image.pixels, size) != nullptr)
        fail("pixel buffer smaller than width / 4 * height");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    input = make_input_file("fuzz.gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    store_input(input, data, size);
    int free_before = lowest_free_descriptor();
    PackedImage* image = load_gif_image(input.name);
    if (lowest_free_descriptor() != free_before) fail("the load left a file open");
    if (image != nullptr) check_image(*image);
    for (PixelCode code : gif_color_codes)
        if (code > PIXEL_RED_GREEN) fail("colour code table holds a value above 3");
    release_image(image);
    return 0;
}
