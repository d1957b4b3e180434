// libFuzzer target: the pictures' own readers of untrusted bytes, before and beside libvips:
// the PNM check, each format's estimate of its decoder's memory, the APNG reader's walk
// through chunks, frame controls and compositing (with a stand-in for the PNG decoder that
// gives each frame PNG as many pixels as its header asks for, up to a bound), and the GIF
// player on a GIF taken as a picture. The first byte of the input chooses the reader; the
// rest is the file.
//
// Checks, besides what the sanitizers see: every estimate is of at least 0 bytes; the PNM
// check says why when it refuses; the APNG reader gives frames of the canvas's size,
// delays of at least 0 ms, and a reason with every damaged frame, and a play ends within
// as many frames as its chunks can hold; a GIF taken as a picture gives canvases of its
// screen, within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/pictures/apng_reader.h"
#include "libpanel/loaders/pictures/decode_memory.h"
#include "libpanel/loaders/pictures/pnm_check.h"

namespace {

// The stand-in decodes no data: a frame's PNG gives the pixels its header declares, each
// red and half transparent, so that the compositing runs on every frame.
constexpr long long MOST_FRAME_PIXELS = 1 << 20;
constexpr long long MOST_CANVAS_PIXELS = 1 << 20;
constexpr int MOST_FRAMES = 200;

std::uint32_t be32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

bool stand_in_decode_png(const void* bytes, unsigned long length, DecodedPixels* pixels, DecoderReason* reason) {
    *pixels = {};
    const auto* png = static_cast<const std::uint8_t*>(bytes);
    if (length < 24 || std::memcmp(png + 12, "IHDR", 4) != 0) {
        std::snprintf(reason->text, sizeof reason->text, "no header");
        return false;
    }
    const long long width = be32(png + 16), height = be32(png + 20);
    if (width < 1 || height < 1 || width * height > MOST_FRAME_PIXELS) {
        std::snprintf(reason->text, sizeof reason->text, "too large");
        return false;
    }
    auto* rgba = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width * height * 4)));
    if (rgba == nullptr) fuzz_fail("fuzz_picture_headers: out of memory");
    for (long long i = 0; i < width * height; ++i) {
        rgba[i * 4] = 255;
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(i);
        rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i % 3 == 1 ? 128 : 0);
    }
    *pixels = {rgba, static_cast<int>(width), static_cast<int>(height)};
    return true;
}

void stand_in_release(DecodedPixels* pixels) {
    std::free(pixels->memory);
    *pixels = {};
}

PictureDecoder stand_in() {
    PictureDecoder decoder = {};
    decoder.version = PICTURE_DECODER_VERSION;
    decoder.decode_png = stand_in_decode_png;
    decoder.release_pixels = stand_in_release;
    return decoder;
}

InputFile input_file;

// What the frames' last bytes added up to: read, so that every read is made.
unsigned long long canvas_bytes_seen = 0;

void play_apng(const char* path) {
    static const PictureDecoder decoder = stand_in();
    ApngReader* reader = nullptr;
    int width = 0, height = 0;
    FileDamage damage = {};
    const ApngOpen opened = open_apng(path, decoder, MOST_CANVAS_PIXELS, reader, width, height, damage);
    if (opened != APNG_ANIMATED) {
        if (reader != nullptr) fuzz_fail("fuzz_picture_headers: a reader that did not open");
        if (opened == APNG_DAMAGED && damage.reason[0] == '\0') fuzz_fail("fuzz_picture_headers: damaged, no reason");
        return;
    }
    if (static_cast<long long>(width) * height > MOST_CANVAS_PIXELS) fuzz_fail("fuzz_picture_headers: canvas too large");
    int plays = 0;
    for (int frames = 0; frames < MOST_FRAMES; ++frames) {
        const unsigned char* canvas = nullptr;
        int delay_ms = -1;
        damage = {};
        const AnimationFrameStep step = next_apng_frame(*reader, canvas, delay_ms, damage);
        if (step == ANIMATION_FRAME_DAMAGED) {
            if (damage.reason[0] == '\0') fuzz_fail("fuzz_picture_headers: a damaged frame without a reason");
            break;
        }
        if (step == ANIMATION_FRAMES_OVER) {
            if (++plays == 2 || !rewind_apng(*reader, damage)) break;
            continue;
        }
        if (canvas == nullptr || delay_ms < 0) fuzz_fail("fuzz_picture_headers: a frame without canvas or delay");
        // The canvas's last byte can be read (the sanitizer watches).
        canvas_bytes_seen += canvas[static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 - 1];
    }
    close_apng(reader);
}

// A GIF taken as a picture: the player on the whole screen in the GIF's own colours.
void play_gif_picture(const char* path) {
    GifAnimation* animation = open_gif_animation(InputName{path, path}, GIF_CANVAS_PICTURE);
    if (animation == nullptr) return;
    int width = 0, height = 0;
    gif_animation_size(*animation, width, height);
    if (static_cast<long long>(width) * height > GIF_PICTURE_MAX_PIXELS) fuzz_fail("fuzz_picture_headers: screen too large");
    for (int frames = 0; frames < MOST_FRAMES; ++frames) {
        PicturePixels canvas = {};
        int delay_ms = -1;
        if (next_gif_picture(*animation, canvas, delay_ms) != ANIMATION_FRAME) break;
        if (canvas.width != width || canvas.height != height || delay_ms < 0) {
            fuzz_fail("fuzz_picture_headers: a canvas of %d x %d for a screen of %d x %d", canvas.width, canvas.height,
                      width, height);
        }
        if (width > 0 && height > 0) {
            canvas_bytes_seen += canvas.rgba[static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 - 1];
        }
    }
    close_gif_animation(animation);
}

void estimate(DecodeMemoryEstimate memory_of, std::FILE* file) {
    DecodeMemory memory = {};
    if (memory_of(file, memory) && memory.bytes < 0) fuzz_fail("fuzz_picture_headers: %lld bytes", memory.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    input_file = make_input_file("fuzz_picture_headers");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    store_input(input_file, data + 1, size - 1);
    if (data[0] % 8 == 6) {
        play_apng(input_file.name);
        return 0;
    }
    if (data[0] % 8 == 7) {
        play_gif_picture(input_file.name);
        return 0;
    }
    std::FILE* file = std::fopen(input_file.name, "rb");
    if (file == nullptr) fuzz_fail("fuzz_picture_headers: cannot open the input");
    static constexpr DecodeMemoryEstimate ESTIMATES[] = {jpeg_decode_memory, png_decode_memory, webp_decode_memory,
                                                         tiff_decode_memory, pnm_decode_memory};
    if (data[0] % 8 == 5) {
        FileDamage damage = {};
        if (!pnm_file_is_whole(file, damage) && damage.reason[0] == '\0') fuzz_fail("fuzz_picture_headers: no reason");
    } else {
        estimate(ESTIMATES[data[0] % 8], file);
    }
    std::fclose(file);
    return 0;
}
