// libFuzzer target: the animation player (open_gif_animation, next_gif_frame,
// close_gif_animation) on arbitrary file contents.
//
// Input: the content of a GIF file, nothing else, cut to its first MAX_INPUT_BYTES bytes
// (run.sh asks libFuzzer for no longer ones). It becomes the content of an in-memory file
// that the player opens by its /proc/self/fd name.
//
// Before the play the target reads the input itself: it walks the blocks of the first
// play (header, global table, extensions, images, stray bytes, trailer), takes each
// image's graphic control extension (disposal, delay, transparent index) and the first
// loop extension, decodes each image's data with lzw_decode and composites the images
// onto its own canvas of the window (the top-left 80 x 32 of the logical screen; pixels
// outside the screen stay dark) with the disposals of the GIF89a standard: 0, 1 and 4 to 7
// leave the image, 2 darkens its rectangle, 3 puts back what was under it; the first
// image grows the screen to hold it, as the still reader shows it whole. Colours map with
// classify_gif_color over the run's colour codes, which start dark for each input: each
// table sets its entries (a file without a global table has its size field's count of
// black ones) and an index past it keeps the code an earlier table of the file gave it;
// the transparent index keeps the canvas; each play starts again from the codes the run
// had when the file was opened, so that every play shows the first play's frames. Rows
// that the data never deliver keep the canvas as it was, rows beyond the height are
// dropped (the decode is told so, as the player tells it), an interlaced image's rows
// land at their places in the picture. An
// image whose data decode to their end is shown even when the file ends before their
// terminator; the play then ends there, as at a trailer. When giflib's DGifSlurp reads the
// whole file and the first image lies within the declared screen (giflib does not grow
// it), the same compositing is done a second time from giflib's rasters, for the images
// whose code stream is well formed (every code defined or the one being defined, the
// first after a clear a root), so that the player's decoding is compared with another
// decoder's as well.
//
// Then it plays the file and checks:
//   - open_gif_animation gives an animation exactly when the file has a GIF header, its
//     global table and a first image that can be read; no open leaves a descriptor open,
//     nor does close; the heap the
//     open takes is the same for every file and no call of next_gif_frame changes it;
//   - every step is the expected one: the frames of the first play, then as many further
//     plays as the loop extension asks for (none without one, n more for a count of n,
//     for ever for 0; none for a file of one image), then ANIMATION_END; or ANIMATION_FAILED at the first image that
//     cannot be read (cut, damaged, a code size outside 2 to 9), or at a file that ends
//     once the next image has begun (its graphic control extension read); a file that
//     ends after a complete image before that ends its play there, as at its trailer;
//   - every frame equals the target's composite (and giflib's, where there is one), and
//     each frame of a later play equals the frame of the first play at that place;
//   - delay_ms is the image's delay (10 ms a centisecond), and at least 100 ms when the
//     delay is 0 or 1 centisecond or the image has no graphic control extension;
//   - ANIMATION_END leaves the window as it was, and after ANIMATION_END or
//     ANIMATION_FAILED two further calls give the same step and leave the window alone.
// Every run is bounded: at most MAX_FRAME_CALLS frames, and once the second play has
// begun, no further frames when the images shown so far delivered more than PIXEL_BUDGET
// pixels or their decodes read more than DATA_BUDGET bytes. The bytes count apart from the
// pixels because damaged data cost more than any pixel count shows: each code may name a
// string whose chain the decoder walks through to its root, up to 4096 steps, also once
// the image has all its rows. In this build that is about 27 ms a KiB for the two decodes
// of the first play (the target's and the player's): a 1 x 1 image with 500 KB of such
// codes took 10 s, a looping file of two such images of 30 KB each 20 s for its 64
// frames. The input's cut bounds the first play, DATA_BUDGET the later ones.
// The target keeps only the window, so a logical screen of 65535 x 65535 costs no more
// than one of 80 x 32; giflib is only asked to read files whose images hold at most
// GIFLIB_PIXELS pixels in all.
// The player's progress lines go to standard output and its failure lines to standard
// error (run.sh sends both to /dev/null with -close_fd_mask=3).
#include <gif_lib.h>
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/gif/lzw_decoder.h"

namespace {

constexpr int MAX_FRAME_CALLS = 64;
constexpr int CALLS_AFTER_THE_END = 2;
constexpr int MAX_IMAGES = MAX_FRAME_CALLS;   // of the first play: more are never shown
constexpr std::int64_t PIXEL_BUDGET = std::int64_t{1} << 24;
constexpr std::int64_t DATA_BUDGET = std::int64_t{1} << 17;
// About 1.8 s for an input of damaged codes walked in full, both decodes of the first
// play; the later plays' DATA_BUDGET adds at most about as much again.
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{1} << 16;
constexpr std::int64_t GIFLIB_PIXELS = std::int64_t{1} << 24;

constexpr int TABLE_ENTRIES = 256;
constexpr PixelCode KEEP = 0xFF;   // a transparent index: the canvas stays

constexpr int SHORTEST_DELAY_MS = 100;
constexpr std::uint8_t WINDOW_FILL = 0xA5;   // bytes a frame must overwrite

InputFile input;

[[noreturn]] void fail(const char* what) { fuzz_fail("fuzz_gif_animation: %s", what); }

// --- Reading the input ------------------------------------------------------------------

int le16(const std::uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// --- What the file says -------------------------------------------------------------------

struct Control {
    int disposal;
    int delay_cs;
    bool transparent;
    std::uint8_t transparent_index;
    bool present;   // a graphic control extension said so: the next image has begun
};

struct Descriptor {
    int left, top, width, height;
    bool interlaced;
};

struct ImageRecord {
    Descriptor descriptor;
    Control control;                // all zero without a graphic control extension
    PixelCode codes[TABLE_ENTRIES];   // per index: a pixel code or KEEP
    std::size_t data;               // offset of the code-size byte
    std::int64_t delivered_pixels;  // indices the decode handed over
    std::int64_t data_read;         // bytes the decode read, from the code-size byte on
};

// How the first play ends, as far as the target read it.
enum class PlayEnd {
    TRAILER,   // after image_count images (at least one)
    FAILED,    // image image_count + 1 cannot be read, or no image before the trailer
    UNSEEN,    // MAX_IMAGES images were read; the run shows no more
};

struct Play {
    const std::uint8_t* data;   // the input
    std::size_t size;
    bool opens;
    int screen_width, screen_height;   // grown at the first image to hold it
    bool screen_grown;                 // the first image reached past the declared screen
    int visible_width, visible_height;
    bool has_global_table;
    int global_count;
    const std::uint8_t* global_rgb;
    int image_count;
    ImageRecord images[MAX_IMAGES];
    PlayEnd end;
    bool loop_known;
    int loop_count;
    bool empty_extension;                     // an extension ends at its first sub-block
    DisplayFrame frames[MAX_IMAGES];          // composited from lzw_decode's rows
    int giflib_frame_count;                   // frames composited from giflib's rasters
    DisplayFrame giflib_frames[MAX_IMAGES];
};

Play play;

// The run's colour codes as the player keeps them for this input.
PixelCode run_codes[TABLE_ENTRIES];
// The colours of a file without a global table.
constexpr std::uint8_t BLACK_TABLE[TABLE_ENTRIES * 3] = {};

// --- The canvas ---------------------------------------------------------------------------

struct Rect {
    int left, top, right, bottom;
};

struct Canvas {
    PixelCode now[FRAME_HEIGHT][FRAME_WIDTH];
    PixelCode saved[FRAME_HEIGHT][FRAME_WIDTH];
    int owed_disposal;   // of the image shown last
    Rect owed_rect;
};

Canvas canvas;

void start_canvas() {
    std::memset(&canvas, 0, sizeof canvas);
}

Rect window_rect(const Descriptor& d) {
    return {std::min(d.left, play.visible_width), std::min(d.top, play.visible_height),
            std::min(d.left + d.width, play.visible_width), std::min(d.top + d.height, play.visible_height)};
}

// The disposal the image before owes, then the copy that a disposal 3 of this one restores.
void begin_image(const ImageRecord& image) {
    const Rect& r = canvas.owed_rect;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (canvas.owed_disposal == 2) canvas.now[y][x] = PIXEL_DARK;
            if (canvas.owed_disposal == 3) canvas.now[y][x] = canvas.saved[y][x];
        }
    }
    canvas.owed_disposal = 0;
    if (image.control.disposal == 3) std::memcpy(canvas.saved, canvas.now, sizeof canvas.now);
}

// Draws the image's picture row `row`, `count` indices of it, where it lands in the window.
void draw_row(const ImageRecord& image, std::int64_t row, const std::uint8_t* indices, std::int64_t count) {
    const Descriptor& d = image.descriptor;
    const std::int64_t y = d.top + row;
    if (row < 0 || row >= d.height || y >= play.visible_height) return;
    for (std::int64_t i = 0; i < std::min<std::int64_t>(count, d.width); ++i) {
        const std::int64_t x = d.left + i;
        if (x >= play.visible_width) break;
        const PixelCode code = image.codes[indices[i]];
        if (code != KEEP) canvas.now[y][x] = code;
    }
}

void pack_window(DisplayFrame& frame) {
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int b = 0; b < FRAME_ROW_BYTES; ++b) {
            const PixelCode* p = &canvas.now[y][b * PIXELS_PER_BYTE];
            frame[static_cast<std::size_t>(y * FRAME_ROW_BYTES + b)] =
                static_cast<std::uint8_t>(p[0] << 6 | p[1] << 4 | p[2] << 2 | p[3]);
        }
    }
}

void finish_image(const ImageRecord& image, DisplayFrame& frame) {
    pack_window(frame);
    canvas.owed_disposal = image.control.disposal;
    canvas.owed_rect = window_rect(image.descriptor);
}

// --- Decoding an image with lzw_decode ----------------------------------------------------

// The delivered rows that land in the window, by the picture row they hold: the sink
// looks each delivery up here (at most FRAME_HEIGHT rows).
struct RowPlaces {
    int count;
    std::int64_t delivery[FRAME_HEIGHT];   // of picture row i, for i below count
};

struct Decode {
    Cursor cursor;
    const ImageRecord* image;
    RowPlaces places;
    std::int64_t delivered_rows;
    std::int64_t delivered_pixels;
};

Decode decode;

void find_row_places(const Descriptor& d) {
    RowPlaces& places = decode.places;
    places.count = 0;
    for (std::int64_t row = 0; row < d.height && d.top + row < play.visible_height; ++row) {
        places.delivery[places.count++] = d.interlaced ? interlaced_delivery(row, d.height) : row;
    }
}

int read_data_byte() {
    std::uint8_t byte = 0;
    return take_byte(decode.cursor, byte) ? byte : -1;
}

int draw_delivered_row(const std::uint8_t* indices, int count) {
    const std::int64_t delivery = decode.delivered_rows++;
    decode.delivered_pixels += count;
    for (int i = 0; i < decode.places.count; ++i)
        if (decode.places.delivery[i] == delivery) draw_row(*decode.image, i, indices, count);
    return decode.delivered_rows >= decode.image->descriptor.height ? LZW_ROWS_DONE : 0;
}

// Decodes the image's data onto the canvas; true when they decode to their end.
bool decode_onto_canvas(ImageRecord& image) {
    decode.cursor = Cursor{play.data, play.size, image.data};
    decode.image = &image;
    decode.delivered_rows = 0;
    decode.delivered_pixels = 0;
    find_row_places(image.descriptor);
    const int result = lzw_decode(image.descriptor.width, read_data_byte, draw_delivered_row);
    image.delivered_pixels = decode.delivered_pixels;
    image.data_read = static_cast<std::int64_t>(decode.cursor.next - image.data);
    return result == LZW_OK;
}

// --- The first play, as the target reads it ----------------------------------------------

constexpr int CONTROL_LABEL = 0xF9;
constexpr int APPLICATION_LABEL = 0xFF;
constexpr std::size_t APPLICATION_ID_BYTES = 11;

bool is_loop_application(const std::uint8_t* id, std::size_t length) {
    return length == APPLICATION_ID_BYTES && (std::memcmp(id, "NETSCAPE2.0", APPLICATION_ID_BYTES) == 0 ||
                                              std::memcmp(id, "ANIMEXTS1.0", APPLICATION_ID_BYTES) == 0);
}

// Reads an extension after its introducer: a graphic control extension (its first
// sub-block of at least 4 bytes) sets control; the first loop count of the file (a
// sub-block of id 1 in a NETSCAPE2.0 or ANIMEXTS1.0 extension) is kept. False when the
// input ends first.
bool read_extension(Cursor& cursor, Control& control) {
    std::uint8_t label = 0;
    if (!take_byte(cursor, label)) return false;
    bool loop_application = false;
    // Each pass takes at least the length byte, so the end of the input ends the loop.
    for (int index = 0;; ++index) {
        std::uint8_t length = 0;
        const std::uint8_t* block = nullptr;
        if (!take_byte(cursor, length) || !take(cursor, length, &block)) return false;
        if (length == 0 && index == 0) play.empty_extension = true;
        if (length == 0) return true;
        if (label == CONTROL_LABEL && index == 0 && length >= 4) {
            control = Control{block[0] >> 2 & 7, le16(block + 1), (block[0] & 1) != 0, block[3], true};
        }
        if (label == APPLICATION_LABEL && index == 0) {
            loop_application = is_loop_application(block, length);
        } else if (loop_application && length >= 3 && block[0] == 1 && !play.loop_known) {
            play.loop_known = true;
            play.loop_count = le16(block + 1);
        }
    }
}

PixelCode code_of_color(const std::uint8_t* rgb) {
    const int code = classify_gif_color(rgb[0], rgb[1], rgb[2]);
    return code == GIF_COLOR_OUT_OF_RANGE ? PIXEL_DARK : static_cast<PixelCode>(code);
}

void map_codes(ImageRecord& image, const std::uint8_t* rgb, int count) {
    for (int i = 0; i < count; ++i) run_codes[i] = code_of_color(rgb + 3 * i);
    std::memcpy(image.codes, run_codes, sizeof image.codes);
    if (image.control.transparent) image.codes[image.control.transparent_index] = KEEP;
}

void set_screen(int width, int height) {
    play.screen_width = width;
    play.screen_height = height;
    play.visible_width = std::min(width, FRAME_WIDTH);
    play.visible_height = std::min(height, FRAME_HEIGHT);
}

// How far an image could be read.
enum class ImageRead {
    WHOLE,        // and its data to their terminator
    DATA_ONLY,    // its data decode to their end, but the input ends before their terminator
    UNREADABLE,
};

// Reads the image whose introducer was taken and draws it onto the canvas.
ImageRead read_image(Cursor& cursor, ImageRecord& image) {
    const std::uint8_t* d = nullptr;
    if (!take(cursor, 9, &d)) return ImageRead::UNREADABLE;
    image.descriptor = Descriptor{le16(d), le16(d + 2), le16(d + 4), le16(d + 6), (d[8] & 0x40) != 0};
    const Descriptor& placed = image.descriptor;
    if (play.image_count == 0) {
        play.screen_grown = placed.left + placed.width > play.screen_width || placed.top + placed.height > play.screen_height;
        set_screen(std::max(play.screen_width, placed.left + placed.width),
                   std::max(play.screen_height, placed.top + placed.height));
    }
    const std::uint8_t* rgb = play.has_global_table ? play.global_rgb : BLACK_TABLE;
    int count = play.global_count;
    if ((d[8] & 0x80) != 0) {
        count = 2 << (d[8] & 7);
        if (!take(cursor, static_cast<std::size_t>(count) * 3, &rgb)) return ImageRead::UNREADABLE;
    }
    map_codes(image, rgb, count);
    image.data = cursor.next;
    begin_image(image);
    if (!decode_onto_canvas(image)) return ImageRead::UNREADABLE;
    // The data run to their zero-length sub-block, wherever the decode stopped in them.
    std::uint8_t code_size = 0;
    return take_byte(cursor, code_size) && skip_sub_blocks(cursor) ? ImageRead::WHOLE : ImageRead::DATA_ONLY;
}

bool read_screen(Cursor& cursor) {
    const std::uint8_t* header = nullptr;
    if (!take(cursor, 13, &header) || std::memcmp(header, "GIF", 3) != 0) return false;
    set_screen(le16(header + 6), le16(header + 8));
    play.has_global_table = (header[10] & 0x80) != 0;
    play.global_count = 2 << (header[10] & 7);
    return !play.has_global_table || take(cursor, static_cast<std::size_t>(play.global_count) * 3, &play.global_rgb);
}

// The images of the first play after the screen and global table.
void walk_images(Cursor& cursor) {
    Control control{};
    // Each pass takes at least one byte or ends the walk.
    for (;;) {
        std::uint8_t introducer = 0;
        if (!take_byte(cursor, introducer)) {
            // The input ends after a complete image and before the next has begun: the
            // play ends there, as at the trailer.
            play.end = play.image_count == 0 || control.present ? PlayEnd::FAILED : PlayEnd::TRAILER;
            return;
        }
        if (introducer == 0x3B) {
            play.end = play.image_count == 0 ? PlayEnd::FAILED : PlayEnd::TRAILER;
            return;
        }
        if (introducer == 0x21) {
            if (!read_extension(cursor, control)) {
                play.end = PlayEnd::FAILED;
                return;
            }
            continue;
        }
        if (introducer != 0x2C) continue;   // a stray byte
        if (play.image_count == MAX_IMAGES) {
            play.end = PlayEnd::UNSEEN;
            return;
        }
        ImageRecord& image = play.images[play.image_count];
        image.control = control;
        control = Control{};
        const ImageRead read = read_image(cursor, image);
        if (read == ImageRead::UNREADABLE) {
            play.end = PlayEnd::FAILED;
            return;
        }
        finish_image(image, play.frames[play.image_count++]);
        if (read == ImageRead::DATA_ONLY) {
            play.end = PlayEnd::TRAILER;   // the image is whole; the input ends after it
            return;
        }
    }
}

// The blocks of the first play, up to its trailer, the first image that cannot be read
// or MAX_IMAGES images; the frames composited as the images come.
void walk_first_play() {
    Cursor cursor{play.data, play.size, 0};
    std::memset(run_codes, PIXEL_DARK, sizeof run_codes);
    if (!read_screen(cursor)) return;
    start_canvas();
    walk_images(cursor);
    play.opens = play.image_count > 0;
}

// --- giflib's reading of the same file ---------------------------------------------------

// Pixels of all images that giflib would allocate, walking the blocks as far as giflib
// reads them: to the trailer, the end of the input or a byte that introduces nothing.
std::int64_t declared_pixels() {
    Cursor cursor{play.data, play.size, 0};
    if (!read_screen(cursor)) return 0;
    std::int64_t total = 0;
    // Each pass takes at least one byte or ends the walk.
    for (;;) {
        std::uint8_t introducer = 0, label = 0, code_size = 0;
        const std::uint8_t* d = nullptr;
        if (!take_byte(cursor, introducer)) return total;
        if (introducer == 0x21) {
            if (!take_byte(cursor, label) || !skip_sub_blocks(cursor)) return total;
        } else if (introducer == 0x2C) {
            if (!take(cursor, 9, &d)) return total;
            total += static_cast<std::int64_t>(le16(d + 4)) * le16(d + 6);
            const std::uint8_t* table = nullptr;
            const std::size_t table_bytes = (d[8] & 0x80) != 0 ? std::size_t{3} << ((d[8] & 7) + 1) : 0;
            if (!take(cursor, table_bytes, &table) || !take_byte(cursor, code_size) || !skip_sub_blocks(cursor))
                return total;
        } else {
            return total;
        }
    }
}

// The codes of an image's data, read at the widths a GIF decoder reads them.
struct CodeReader {
    Cursor cursor;
    std::uint8_t block_left;
    std::uint32_t bits;
    int bit_count;
};

bool next_code(CodeReader& reader, int width, int& code) {
    while (reader.bit_count < width) {
        std::uint8_t byte = 0;
        if (reader.block_left == 0 && (!take_byte(reader.cursor, reader.block_left) || reader.block_left == 0))
            return false;
        if (!take_byte(reader.cursor, byte)) return false;
        --reader.block_left;
        reader.bits |= static_cast<std::uint32_t>(byte) << reader.bit_count;
        reader.bit_count += 8;
    }
    code = static_cast<int>(reader.bits & ((1u << width) - 1));
    reader.bits >>= width;
    reader.bit_count -= width;
    return true;
}

// Whether the image's code stream is well formed up to the code that completes its
// pixels: a code size of 2 to 8, every code a root, a clear code, a defined code or the
// one being defined, the first after a clear a root. On such a stream every decoder must
// give the same pixels; past them the player reads on to the end code and giflib does not.
bool well_formed_stream(const ImageRecord& image) {
    CodeReader reader{Cursor{play.data, play.size, image.data}, 0, 0, 0};
    std::uint8_t min_size = 0;
    if (!take_byte(reader.cursor, min_size) || min_size < 2 || min_size > 8) return false;
    const int clear = 1 << min_size;
    static std::int64_t length[4096];   // of each code's string
    for (int i = 0; i < clear; ++i) length[i] = 1;
    int width = min_size + 1, next = clear + 2, previous = -1;
    const std::int64_t pixels = static_cast<std::int64_t>(image.descriptor.width) * image.descriptor.height;
    // Each pass takes a code of at least three bits from the input or ends the scan.
    for (std::int64_t produced = 0; produced < pixels;) {
        int code = 0;
        if (!next_code(reader, width, code)) return false;
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        std::int64_t string_length = 0;
        if (code < clear) string_length = 1;
        else if (previous < 0 || code == clear + 1 || code > next) return false;
        else string_length = code == next ? length[previous] + 1 : length[code];
        if (previous >= 0 && next < 4096) {
            length[next++] = length[previous] + 1;
            if (next == 1 << width && width < 12) ++width;
        }
        produced += string_length;
        previous = code;
    }
    return true;
}

struct GiflibInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;
};

int read_for_giflib(GifFileType* gif, GifByteType* into, int count) {
    auto& source = *static_cast<GiflibInput*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), source.size - source.next);
    std::memcpy(into, source.data + source.next, n);
    source.next += n;
    return static_cast<int>(n);
}

bool same_descriptor(const Descriptor& d, const GifImageDesc& g) {
    return d.left == g.Left && d.top == g.Top && d.width == g.Width && d.height == g.Height &&
           d.interlaced == g.Interlace;
}

// The frames again, from giflib's rasters (rows in picture order), up to the first image
// whose code stream is not well formed.
void composite_rasters(const GifFileType& gif) {
    if (play.end == PlayEnd::TRAILER && gif.ImageCount != play.image_count) {
        fuzz_fail("fuzz_gif_animation: internal: giflib read %d images, the target %d", gif.ImageCount,
                  play.image_count);
    }
    start_canvas();
    const int shown = std::min(play.image_count, gif.ImageCount);
    for (int k = 0; k < shown; ++k) {
        const ImageRecord& image = play.images[k];
        const SavedImage& saved = gif.SavedImages[k];
        const Descriptor& d = image.descriptor;
        if (!same_descriptor(d, saved.ImageDesc))
            fuzz_fail("fuzz_gif_animation: internal: giflib's image %d has another descriptor", k + 1);
        if (!well_formed_stream(image)) return;
        begin_image(image);
        for (std::int64_t row = 0; row < d.height && d.top + row < play.visible_height; ++row)
            draw_row(image, row, saved.RasterBits + row * d.width, d.width);
        finish_image(image, play.giflib_frames[k]);
        play.giflib_frame_count = k + 1;
    }
}

// giflib keeps the declared screen, which the player grows to hold the first image, and it
// reads the byte after an extension's empty first sub-block as the length of a second one,
// so that it reads on past the terminator into what follows: such files are compared with
// the target's own composite only.
void composite_with_giflib() {
    if (!play.opens || play.screen_grown || play.empty_extension || declared_pixels() > GIFLIB_PIXELS) return;
    GiflibInput source{play.data, play.size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_for_giflib, &error);
    if (gif == nullptr) return;
    if (DGifSlurp(gif) == GIF_OK) composite_rasters(*gif);
    DGifCloseFile(gif, &error);
}

// --- The play -------------------------------------------------------------------------------

const char* step_name(AnimationStep step) {
    switch (step) {
    case ANIMATION_FRAME: return "ANIMATION_FRAME";
    case ANIMATION_END: return "ANIMATION_END";
    case ANIMATION_FAILED: return "ANIMATION_FAILED";
    }
    return "a step that does not exist";
}

const char* end_name(PlayEnd end) {
    switch (end) {
    case PlayEnd::TRAILER: return "its trailer";
    case PlayEnd::FAILED: return "a failure";
    case PlayEnd::UNSEEN: return "nothing seen";
    }
    return "?";
}

// The step that call `call` (from 0) should give, and for a frame the image it shows.
AnimationStep expected_step(int call, int& image) {
    const int n = play.image_count;
    image = n > 0 ? call % n : 0;
    switch (play.end) {
    case PlayEnd::UNSEEN: return ANIMATION_FRAME;
    case PlayEnd::FAILED: return call < n ? ANIMATION_FRAME : ANIMATION_FAILED;
    case PlayEnd::TRAILER: break;
    }
    // A file of one image plays once, whatever its loop count.
    if (n == 1) return call < 1 ? ANIMATION_FRAME : ANIMATION_END;
    if (play.loop_known && play.loop_count == 0) return ANIMATION_FRAME;
    const std::int64_t plays = play.loop_known ? play.loop_count + 1 : 1;
    return call < plays * n ? ANIMATION_FRAME : ANIMATION_END;
}

int expected_delay_ms(const Control& control) { return (control.delay_cs < 2 ? 10 : control.delay_cs) * 10; }

struct Run {
    GifAnimation* animation;
    std::size_t heap_in_play;   // allocated bytes with the animation open
    DisplayFrame window;
    DisplayFrame shown[MAX_IMAGES];   // the player's frames of the first play
};

Run run;

[[noreturn]] void fail_frame(const char* what, int call, int image, const DisplayFrame& expected) {
    std::size_t at = 0;
    while (at < FRAME_BYTES && run.window[at] == expected[at]) ++at;
    fuzz_fail("fuzz_gif_animation: frame %d (image %d of its play, %d images in the first play) %s: first at "
              "row %d, pixels %d to %d: 0x%02x, expected 0x%02x",
              call + 1, image + 1, play.image_count, what, static_cast<int>(at / FRAME_ROW_BYTES),
              static_cast<int>(at % FRAME_ROW_BYTES) * PIXELS_PER_BYTE,
              static_cast<int>(at % FRAME_ROW_BYTES) * PIXELS_PER_BYTE + 3, run.window[at], expected[at]);
}

void check_frame(int call, int image, int delay_ms) {
    if (run.window != play.frames[image]) fail_frame("differs from the composite", call, image, play.frames[image]);
    if (image < play.giflib_frame_count && run.window != play.giflib_frames[image])
        fail_frame("differs from the composite of giflib's rasters", call, image, play.giflib_frames[image]);
    if (call < play.image_count) {
        run.shown[image] = run.window;
    } else if (run.window != run.shown[image]) {
        fail_frame("of a later play differs from the first play's", call, image, run.shown[image]);
    }
    const Control& control = play.images[image].control;
    if (control.delay_cs < 2 && delay_ms < SHORTEST_DELAY_MS) {
        fuzz_fail("fuzz_gif_animation: frame %d has a delay of %d ms for %d centiseconds, below %d ms", call + 1,
                  delay_ms, control.delay_cs, SHORTEST_DELAY_MS);
    }
    if (delay_ms != expected_delay_ms(control)) {
        fuzz_fail("fuzz_gif_animation: frame %d has a delay of %d ms, its graphic control extension %d cs", call + 1,
                  delay_ms, control.delay_cs);
    }
}

void check_heap(int call) {
    const std::size_t heap = __sanitizer_get_current_allocated_bytes();
    if (heap != run.heap_in_play) {
        fuzz_fail("fuzz_gif_animation: call %d of next_gif_frame left %zu bytes of heap in use, %zu before", call + 1,
                  heap, run.heap_in_play);
    }
}

bool window_untouched() {
    return std::all_of(run.window.begin(), run.window.end(), [](std::uint8_t b) { return b == WINDOW_FILL; });
}

AnimationStep call_player(int call, int& delay_ms) {
    run.window.fill(WINDOW_FILL);
    const AnimationStep step = next_gif_frame(*run.animation, FrameSpan{run.window}, delay_ms);
    check_heap(call);
    return step;
}

// After ANIMATION_END or ANIMATION_FAILED: the same step again, the window alone.
void check_ended(int call, AnimationStep ended) {
    if (ended == ANIMATION_END && !window_untouched()) fail("ANIMATION_END changed the window");
    for (int again = 1; again <= CALLS_AFTER_THE_END; ++again) {
        int delay_ms = 0;
        const AnimationStep step = call_player(call + again, delay_ms);
        if (step != ended) {
            fuzz_fail("fuzz_gif_animation: call %d after %s gave %s", again, step_name(ended), step_name(step));
        }
        if (!window_untouched()) fuzz_fail("fuzz_gif_animation: call %d after %s changed the window", again,
                                           step_name(ended));
    }
}

// What the images shown so far cost to decode.
struct Spent {
    std::int64_t pixels;   // delivered
    std::int64_t data;     // bytes read
};

// Whether call `call`, a frame, is still made: never past MAX_FRAME_CALLS, and once the
// second play has shown its first frame only while the decoded pixels and data stay in
// budget.
bool within_bounds(int call, const Spent& spent) {
    return call < MAX_FRAME_CALLS &&
           (call <= play.image_count || (spent.pixels <= PIXEL_BUDGET && spent.data <= DATA_BUDGET));
}

void play_and_check() {
    Spent spent{};
    // Each pass is a frame call, at most MAX_FRAME_CALLS of them, or ends the play.
    for (int call = 0;; ++call) {
        int image = 0;
        const AnimationStep expected = expected_step(call, image);
        if (expected == ANIMATION_FRAME && !within_bounds(call, spent)) return;
        int delay_ms = -1;
        const AnimationStep step = call_player(call, delay_ms);
        if (step != expected) {
            fuzz_fail("fuzz_gif_animation: call %d gave %s, expected %s (the first play: %d images, ended by %s; "
                      "loop count %d)",
                      call + 1, step_name(step), step_name(expected), play.image_count, end_name(play.end),
                      play.loop_known ? play.loop_count : -1);
        }
        if (step != ANIMATION_FRAME) return check_ended(call, step);
        check_frame(call, image, delay_ms);
        spent.pixels += play.images[image].delivered_pixels;
        spent.data += play.images[image].data_read;
    }
}

// Heap that a successful open takes: the same for every file.
std::size_t open_heap = 0;

void check_open_heap(std::size_t before) {
    const std::size_t taken = __sanitizer_get_current_allocated_bytes() - before;
    if (open_heap == 0) open_heap = taken;
    if (taken != open_heap) {
        fuzz_fail("fuzz_gif_animation: the open took %zu bytes of heap, an earlier one %zu", taken, open_heap);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    // The open prints the first image's progress lines. A buffer of stdout's own, so that
    // the first line takes no heap, which the heap checks would count against the player.
    static char stdout_buffer[BUFSIZ];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    input = make_input_file("fuzz-animation.gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, MAX_INPUT_BYTES);
    std::memset(&play, 0, sizeof play);
    play.data = data;
    play.size = size;
    walk_first_play();
    composite_with_giflib();

    store_input(input, data, size);
    const int free_before = lowest_free_descriptor(input);
    const std::size_t heap_before = __sanitizer_get_current_allocated_bytes();
    // The player maps over the run's colour codes, which start dark for each input here.
    std::memset(gif_color_codes, PIXEL_DARK, sizeof gif_color_codes);
    run.animation = open_gif_animation(input.name);
    if ((run.animation != nullptr) != play.opens)
        fail(play.opens ? "no animation from a file with a GIF header, its global table and a first image"
                        : "an animation from a file without a GIF header, its global table or a first image");
    if (run.animation != nullptr) {
        check_open_heap(heap_before);
        run.heap_in_play = __sanitizer_get_current_allocated_bytes();
        play_and_check();
        close_gif_animation(run.animation);
        run.animation = nullptr;
    }
    if (lowest_free_descriptor(input) != free_before) fail("the animation left a file open");
    if (__sanitizer_get_current_allocated_bytes() != heap_before) fail("the animation kept heap after it closed");
    return 0;
}
