#include "libpanel/pictures_out/gif_picture.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>

#include "libpanel/pictures_out/board_palette.h"
#include "libpanel/report/report.h"

namespace {

constexpr int GIF_COLOUR_BITS = 2;   // the four colours: the codes are 2 bits wide
static_assert(1 << GIF_COLOUR_BITS == BOARD_PALETTE_SIZE);
// The loop extension (Netscape's application extension) before its count, little-endian,
// and the block terminator after it.
constexpr unsigned char LOOP_EXTENSION_HEAD[] = {0x21, 0xff, 0x0b, 'N', 'E', 'T', 'S', 'C',
                                                 'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};
constexpr long GIF_MAX_LOOPS = 65535;

// The giflib error that ended the GIF, or the size it would pass.
void report_gif_failure(const GifPicture& gif, int error) {
    if (gif.too_large) {
        report(REPORT_ERROR, "Cannot make the GIF picture: it would be larger than %zu MiB.\n", GIF_MAX_BYTES >> 20);
    } else {
        const char* reason = GifErrorString(error);
        report(REPORT_ERROR, "Cannot make the GIF picture: %s.\n", reason != nullptr ? reason : "giflib failed");
    }
}

// giflib's output: appended to gif.bytes up to GIF_MAX_BYTES. A refused write is giflib's
// write error.
int append_bytes(GifFileType* encoder, const GifByteType* data, int length) {
    GifPicture& gif = *static_cast<GifPicture*>(encoder->UserData);
    if (length < 0 || static_cast<std::size_t>(length) > GIF_MAX_BYTES - gif.bytes.size()) {
        gif.too_large = true;
        return 0;
    }
    try {
        gif.bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        gif.too_large = true;   // memory ran out below the bound; said the same way
        return 0;
    }
    return length;
}

// One image of the whole screen, shown delay_cs (0 to GIF_MAX_DELAY_CS), the pixels of
// each row handed to giflib as colour indices.
bool write_image(GifPicture& gif, const std::uint8_t* pixels, long delay_cs) {
    const GraphicsControlBlock control = {DISPOSE_DO_NOT, false, static_cast<int>(delay_cs), NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif.encoder, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
        EGifPutImageDesc(gif.encoder, 0, 0, gif.width, gif.height, false, nullptr) == GIF_ERROR) {
        report_gif_failure(gif, gif.encoder->Error);
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(gif.width) / PIXELS_PER_BYTE;
    std::vector<GifPixelType> line(static_cast<std::size_t>(gif.width));
    for (std::int32_t y = 0; y < gif.height; ++y) {
        const std::uint8_t* packed = pixels + static_cast<std::size_t>(y) * row;
        for (std::size_t x = 0; x < line.size(); ++x) line[x] = packed_pixel(packed, x);
        if (EGifPutLine(gif.encoder, line.data(), gif.width) == GIF_ERROR) {
            report_gif_failure(gif, gif.encoder->Error);
            return false;
        }
    }
    ++gif.frames_written;
    return true;
}

// The frame held back, for its delay in hundredths: again for each GIF_MAX_DELAY_CS past the first.
bool write_held(GifPicture& gif) {
    std::uint64_t delay_cs = (gif.held_ms + 5) / 10;
    do {
        const long piece = static_cast<long>(std::min<std::uint64_t>(delay_cs, GIF_MAX_DELAY_CS));
        if (!write_image(gif, gif.held.data(), piece)) return false;
        delay_cs -= static_cast<std::uint64_t>(piece);
    } while (delay_cs > 0);
    return true;
}

// The loop extension after the colour table: plays - 1 loops, 0 for ever; none for one play.
void insert_loop_extension(GifPicture& gif, long plays) {
    if (plays == 1) return;
    const long loops = plays <= 0 ? 0 : std::min(plays - 1, GIF_MAX_LOOPS);
    std::string extension(reinterpret_cast<const char*>(LOOP_EXTENSION_HEAD), sizeof LOOP_EXTENSION_HEAD);
    extension += static_cast<char>(loops & 0xff);
    extension += static_cast<char>(loops >> 8);
    extension += '\0';
    gif.bytes.insert(gif.screen_end, extension);
}

}  // namespace

bool build_writes_gif() { return true; }

bool begin_gif(GifPicture& gif, std::int32_t width, std::int32_t height) {
    gif = GifPicture{};
    if (width < PIXELS_PER_BYTE || width > GIF_MAX_SIDE || width % PIXELS_PER_BYTE != 0 || height < 1 ||
        height > GIF_MAX_SIDE) {
        report(REPORT_ERROR, "Cannot make the GIF picture: it would be %d x %d pixels.\n", width, height);
        return false;
    }
    int error = 0;
    gif.encoder = EGifOpen(&gif, append_bytes, &error);
    if (gif.encoder == nullptr) {
        report_gif_failure(gif, error);
        return false;
    }
    gif.width = width;
    gif.height = height;
    EGifSetGifVersion(gif.encoder, true);
    GifColorType colours[BOARD_PALETTE_SIZE];
    for (int i = 0; i < BOARD_PALETTE_SIZE; ++i) {
        colours[i] = {BOARD_PALETTE[i].red, BOARD_PALETTE[i].green, BOARD_PALETTE[i].blue};
    }
    ColorMapObject* table = GifMakeMapObject(BOARD_PALETTE_SIZE, colours);
    const bool described =
        table != nullptr && EGifPutScreenDesc(gif.encoder, width, height, GIF_COLOUR_BITS, 0, table) != GIF_ERROR;
    GifFreeMapObject(table);
    if (!described) {
        report_gif_failure(gif, table == nullptr ? E_GIF_ERR_NOT_ENOUGH_MEM : gif.encoder->Error);
        abandon_gif(gif);
        return false;
    }
    gif.screen_end = gif.bytes.size();
    try {
        gif.held.assign(static_cast<std::size_t>(width) / PIXELS_PER_BYTE * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        report_out_of_memory();
        abandon_gif(gif);
        return false;
    }
    return true;
}

bool add_gif_frame(GifPicture& gif, const std::uint8_t* pixels, long delay_ms) {
    const std::uint64_t delay = static_cast<std::uint64_t>(std::max(delay_ms, 0L));
    if (gif.holding && std::equal(gif.held.begin(), gif.held.end(), pixels)) {
        gif.held_ms += delay;
        return true;
    }
    if (gif.holding && !write_held(gif)) return false;
    std::copy(pixels, pixels + gif.held.size(), gif.held.begin());
    gif.held_ms = delay;
    gif.holding = true;
    return true;
}

bool end_gif(GifPicture& gif, long plays) {
    if (gif.holding && !write_held(gif)) return false;
    gif.holding = false;
    insert_loop_extension(gif, plays);
    int error = 0;
    // The trailer; giflib gives the encoder back whatever the write does.
    const bool closed = EGifCloseFile(gif.encoder, &error) != GIF_ERROR;
    gif.encoder = nullptr;
    if (!closed) report_gif_failure(gif, error);
    return closed;
}

void abandon_gif(GifPicture& gif) {
    if (gif.encoder != nullptr) {
        int ignored = 0;
        EGifCloseFile(gif.encoder, &ignored);
    }
    gif.encoder = nullptr;
    gif.bytes.clear();
    gif.screen_end = 0;
    gif.too_large = false;
    gif.width = gif.height = 0;
    gif.held.clear();
    gif.held_ms = 0;
    gif.holding = false;
    gif.frames_written = 0;
}

bool encode_gif(const PackedImage& image, std::string& bytes) {
    GifPicture gif = {};
    const bool made =
        begin_gif(gif, image.width, image.height) && add_gif_frame(gif, image.pixels, 0) && end_gif(gif, 1);
    bytes = made ? std::move(gif.bytes) : std::string();
    abandon_gif(gif);
    return made;
}
