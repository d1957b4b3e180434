#include "libpanel/pictures_out/png_picture.h"

#include <png.h>

#include <csetjmp>
#include <new>

#include "libpanel/pictures_out/board_palette.h"
#include "libpanel/report/report.h"

namespace {

// Two bits a pixel, the leftmost in the high bits: PackedImage's own packing.
constexpr int PNG_BIT_DEPTH = 2;
static_assert(PIXELS_PER_BYTE * PNG_BIT_DEPTH == 8);

// libpng's output: appended to the std::string it was given. A string that cannot grow is
// libpng's error, raised once no C++ frame of ours is left in between.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    bool appended = true;
    try {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

// libpng's errors end the picture with one line; its warnings say nothing the user can act on.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    report(REPORT_ERROR, "Cannot make the PNG picture: %s.\n", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the head, the board's palette and every row of image. False after libpng's error.
// libpng comes back here by longjmp: nothing in this frame has a destructor.
bool write_rows(png_structp png, png_infop info, const PackedImage& image) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 PNG_BIT_DEPTH, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[BOARD_PALETTE_SIZE];
    for (int i = 0; i < BOARD_PALETTE_SIZE; ++i) {
        palette[i] = {BOARD_PALETTE[i].red, BOARD_PALETTE[i].green, BOARD_PALETTE[i].blue};
    }
    png_set_PLTE(png, info, palette, BOARD_PALETTE_SIZE);
    // Filters do not help indexed pictures (the PNG standard advises none).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < image.height; ++y) {
        png_write_row(png, image.pixels + static_cast<std::size_t>(y) * row_bytes(image));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool build_writes_png() { return true; }

bool encode_png(const PackedImage& image, std::string& png) {
    png.clear();
    if (image.width <= 0 || image.height <= 0) {
        report(REPORT_ERROR, "Cannot make the PNG picture: it would be %d x %d pixels.\n", image.width, image.height);
        return false;
    }
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&writer, nullptr);
        report_out_of_memory();
        return false;
    }
    png_set_write_fn(writer, &png, append_bytes, flush_nothing);
    const bool written = write_rows(writer, info, image);
    png_destroy_write_struct(&writer, &info);
    if (!written) png.clear();
    return written;
}

bool write_png(std::FILE* stream, const PackedImage& image) {
    std::string png;
    if (!encode_png(image, png)) return false;
    std::fwrite(png.data(), 1, png.size(), stream);
    return true;
}
