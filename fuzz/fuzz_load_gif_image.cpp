// libFuzzer target: load_gif_image on arbitrary file contents.
//
// Each input becomes the content of an in-memory file that the reader opens by its
// /proc/self/fd name. The target also reads the input itself: it walks the blocks to the
// first image and classifies its colour table, and it watches the reader's decode (the
// link step wraps lzw_decode_blocks, see CMakeLists.txt) through a sink that counts the rows and
// keeps the pixels of a sample of them before the reader's sink gets them. Then:
//   - the load gives an image exactly when that walk succeeds and the decode ends well,
//     and leaves no descriptor open;
//   - the colour codes of the table in force are its colours' codes, and the other
//     entries keep the codes they had before the load;
//   - a returned image has the descriptor's height and its width raised to a multiple of
//     4, and owns a heap buffer of at least width / 4 * height bytes whose first and last
//     bytes can be read;
//   - sampled bytes of sampled rows hold the decoded pixels: the pixels beyond the
//     width as read (and beyond a short last row) are dark, and rows the data never
//     delivered are dark throughout; an interlaced image holds each row at its place in
//     the picture.
// The sample is the first two and last two rows and SPREAD_ROWS rows between, and in
// each the first and last EDGE_BYTES bytes and SPREAD_BYTES bytes between; the rows
// and bytes between are drawn from a hash of the input, so that each input looks at
// other places. The checks thus cost the same whatever size the descriptor declares.
// Should the reader stop decoding through lzw_decode_blocks, the target decodes the data itself
// (twice the decoding time, the same checks).
// The reader's progress and failure lines still go through stdio (run.sh sends them to
// /dev/null with -close_fd_mask=3).
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/gif/lzw_decoder.h"

namespace {

constexpr int SPREAD_ROWS = 8;
constexpr int SAMPLED_ROWS = 4 + SPREAD_ROWS;
constexpr int EDGE_BYTES = 4;
constexpr int SPREAD_BYTES = 8;
constexpr int SAMPLED_BYTES = 2 * EDGE_BYTES + SPREAD_BYTES;
constexpr int WATCHED_DELIVERIES = SAMPLED_ROWS;

constexpr int COLOR_COUNT_MAX = 256;

InputFile input;

[[noreturn]] void fail(const char* what) { fuzz_fail("fuzz_load_gif_image: %s", what); }

// --- The target's own reading of the input ------------------------------------------

// How far the target's walk of the blocks came.
enum class Reach {
    NO_IMAGE,        // the load fails before any colour code changes
    IMAGE_DATA,      // colour codes rewritten; the decode of the data decides
    IMAGE,           // the load gives an image
};

struct Reading {
    Cursor cursor;
    Reach reach;
    int width;                   // as read from the descriptor
    int height;
    bool interlaced;
    int color_count;             // entries of the table in force
    std::uint8_t colors[COLOR_COUNT_MAX * 3];
};

Reading reading;

bool take_color_table(std::uint8_t packed) {
    reading.color_count = 2 << (packed & 7);
    const std::uint8_t* table = nullptr;
    if (!take(reading.cursor, static_cast<std::size_t>(reading.color_count) * 3, &table)) return false;
    std::memcpy(reading.colors, table, static_cast<std::size_t>(reading.color_count) * 3);
    return true;
}

// Header, global table, the blocks before the first image, its descriptor and local
// table; true when the image data come next.
bool walk_to_image_data() {
    const std::uint8_t* header = nullptr;
    if (!take(reading.cursor, 13, &header) || std::memcmp(header, "GIF", 3) != 0) return false;
    std::memset(reading.colors, 0, sizeof reading.colors);
    reading.color_count = 2 << (header[10] & 7);
    if ((header[10] & 0x80) != 0 && !take_color_table(header[10])) return false;
    for (std::uint8_t introducer = 0; introducer != 0x2C;) {
        if (!take_byte(reading.cursor, introducer) || introducer == 0x3B) return false;
        if (introducer != 0x21) continue;
        std::uint8_t label = 0;
        if (!take_byte(reading.cursor, label) || !skip_sub_blocks(reading.cursor)) return false;
    }
    const std::uint8_t* descriptor = nullptr;
    if (!take(reading.cursor, 9, &descriptor)) return false;
    reading.width = descriptor[4] | descriptor[5] << 8;
    reading.height = descriptor[6] | descriptor[7] << 8;
    reading.interlaced = (descriptor[8] & 0x40) != 0;
    return (descriptor[8] & 0x80) == 0 || take_color_table(descriptor[8]);
}

// The board code of a colour: a component of at most 9 is off, of at least 246 on; blue
// must be off; any other colour is dark.
PixelCode expected_code(const std::uint8_t* rgb) {
    auto off = [](int value) { return value <= 9; };
    auto on = [](int value) { return value >= 246; };
    if (!off(rgb[2]) || !(off(rgb[0]) || on(rgb[0])) || !(off(rgb[1]) || on(rgb[1]))) return PIXEL_DARK;
    return static_cast<PixelCode>((on(rgb[0]) ? PIXEL_RED : 0) | (on(rgb[1]) ? PIXEL_GREEN : 0));
}

// --- The sample -----------------------------------------------------------------------

struct Sample {
    std::int64_t row_bytes;
    int byte_count;
    std::int64_t bytes[SAMPLED_BYTES];   // byte offsets within a row
    int row_count;
    std::int64_t rows[SAMPLED_ROWS];
    int watched_count;
    std::int64_t watched[WATCHED_DELIVERIES];   // delivery indices whose pixels are kept
    std::uint8_t kept[WATCHED_DELIVERIES][SAMPLED_BYTES];
    std::int64_t delivered;                     // rows the sink was given, up to height
};

Sample sample;

std::uint64_t next_random(std::uint64_t& state) {   // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::uint64_t hash_input(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xCBF29CE484222325u;   // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
    return hash;
}

// All of 0 .. count - 1 when they fit in `capacity`; else the first and last `edge`
// and capacity - 2 * edge drawn from between them.
int choose(std::int64_t count, int edge, int capacity, std::uint64_t& state, std::int64_t* into) {
    if (count <= capacity) {
        for (std::int64_t i = 0; i < count; ++i) into[i] = i;
        return static_cast<int>(count);
    }
    int n = 0;
    for (int i = 0; i < edge; ++i) {
        into[n++] = i;
        into[n++] = count - 1 - i;
    }
    const std::uint64_t between = static_cast<std::uint64_t>(count - 2 * edge);
    while (n < capacity) into[n++] = edge + static_cast<std::int64_t>(next_random(state) % between);
    return n;
}

// Which delivered row the image's row `row` holds.
std::int64_t delivery_of(std::int64_t row) {
    return reading.interlaced ? interlaced_delivery(row, reading.height) : row;
}

void watch(std::int64_t delivery) {
    for (int i = 0; i < sample.watched_count; ++i)
        if (sample.watched[i] == delivery) return;
    sample.watched[sample.watched_count++] = delivery;
}

// The sample of the image that the descriptor describes.
void choose_sample(std::uint64_t seed) {
    std::uint64_t state = seed;
    sample.row_bytes = (reading.width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE;
    sample.byte_count = choose(sample.row_bytes, EDGE_BYTES, SAMPLED_BYTES, state, sample.bytes);
    sample.row_count = choose(reading.height, 2, SAMPLED_ROWS, state, sample.rows);
    sample.watched_count = 0;
    sample.delivered = 0;
    for (int i = 0; i < sample.row_count; ++i) watch(delivery_of(sample.rows[i]));
}

int read_input_byte() {
    const std::uint8_t* at = nullptr;
    return take(reading.cursor, 1, &at) ? *at : -1;
}

// Packs the sampled bytes of a delivered row that a sampled row may hold.
void keep_sample_row(const std::uint8_t* row, int count) {
    const std::int64_t delivery = sample.delivered;
    if (delivery >= reading.height) return;   // the reader drops it too
    ++sample.delivered;
    const int pixels = std::clamp(count, 0, reading.width);
    for (int w = 0; w < sample.watched_count; ++w) {
        if (sample.watched[w] != delivery) continue;
        for (int b = 0; b < sample.byte_count; ++b) {
            unsigned packed = 0;
            for (int i = 0; i < PIXELS_PER_BYTE; ++i) {
                const std::int64_t x = sample.bytes[b] * PIXELS_PER_BYTE + i;
                const PixelCode code = x < pixels ? gif_color_codes[row[x]] : PIXEL_DARK;
                packed |= static_cast<unsigned>(code) << (6 - 2 * i);
            }
            sample.kept[w][b] = static_cast<std::uint8_t>(packed);
        }
    }
}

// --- Watching the reader's decode -------------------------------------------------------

struct Watch {
    bool armed;            // the load of this run is in progress
    bool seen;             // its decode went through the wrapper
    int line_width;
    int result;
    LzwLineSink reader_sink;
};

Watch decode_watch;

int watching_sink(const std::uint8_t* row, int count) {
    keep_sample_row(row, count);
    return decode_watch.reader_sink(row, count);
}

// The target's own decode, for a reader that did not decode through lzw_decode_blocks.
int keeping_sink(const std::uint8_t* row, int count) {
    keep_sample_row(row, count);
    return 0;
}

}  // namespace

// The link step (--wrap of lzw_decode_blocks's mangled name) sends the reader's calls of
// lzw_decode_blocks to wrapped_decode and gives the decoder itself the name real_decode.
extern "C" int real_decode(int line_width, LzwBlockSource source, LzwLineSink sink)
    asm("__real__Z17lzw_decode_blocksiPFiPhiEPFiPKhiE");
extern "C" int wrapped_decode(int line_width, LzwBlockSource source, LzwLineSink sink)
    asm("__wrap__Z17lzw_decode_blocksiPFiPhiEPFiPKhiE");

extern "C" int wrapped_decode(int line_width, LzwBlockSource source, LzwLineSink sink) {
    if (!decode_watch.armed || decode_watch.seen) return real_decode(line_width, source, sink);
    decode_watch.seen = true;
    decode_watch.line_width = line_width;
    decode_watch.reader_sink = sink;
    decode_watch.result = real_decode(line_width, source, watching_sink);
    return decode_watch.result;
}

namespace {

// The bytes the image's sampled row should hold when it holds the delivered row
// `delivery`; nullptr when that row never came (the row must be dark).
const std::uint8_t* kept_bytes(std::int64_t delivery) {
    if (delivery >= sample.delivered) return nullptr;
    for (int w = 0; w < sample.watched_count; ++w)
        if (sample.watched[w] == delivery) return sample.kept[w];
    fail("internal: a sampled row was not watched");
}

bool sampled_rows_match(const PackedImage& image) {
    for (int r = 0; r < sample.row_count; ++r) {
        const std::int64_t row = sample.rows[r];
        const std::uint8_t* expected = kept_bytes(delivery_of(row));
        const std::uint8_t* stored = image.pixels + row * sample.row_bytes;
        for (int b = 0; b < sample.byte_count; ++b)
            if (stored[sample.bytes[b]] != (expected == nullptr ? 0 : expected[b])) return false;
    }
    return true;
}

// --- The checks -----------------------------------------------------------------------

void check_color_codes(const PixelCode* before) {
    const int rewritten = reading.reach == Reach::NO_IMAGE ? 0 : reading.color_count;
    for (int i = 0; i < COLOR_COUNT_MAX; ++i) {
        const PixelCode expected = i < rewritten ? expected_code(reading.colors + 3 * i) : before[i];
        if (gif_color_codes[i] != expected) {
            fuzz_fail("fuzz_load_gif_image: colour code %d is %d, expected %d (%d entries in force)", i,
                      gif_color_codes[i], expected, rewritten);
        }
    }
}

void check_buffer(const PackedImage& image) {
    const int raised = (reading.width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE;
    if (image.width != raised || image.height != reading.height) {
        fuzz_fail("fuzz_load_gif_image: image is %d x %d, the descriptor gives %d x %d", image.width,
                  image.height, reading.width, reading.height);
    }
    if (image.pixels == nullptr) fail("image without pixels");
    const std::size_t size = row_bytes(image) * static_cast<std::size_t>(image.height);
    if (!__sanitizer_get_ownership(image.pixels)) fail("pixels not from the heap");
    if (__sanitizer_get_allocated_size(image.pixels) < size)
        fail("pixel buffer smaller than width / 4 * height");
    if (size > 0) {
        // Instrumented reads: the sanitizer reports a byte that is not the buffer's.
        const volatile std::uint8_t* pixels = image.pixels;
        static_cast<void>(pixels[0]);
        static_cast<void>(pixels[size - 1]);
    }
}

void check_pixels(const PackedImage& image) {
    if (sampled_rows_match(image)) return;
    fuzz_fail("fuzz_load_gif_image: a sampled row of the %d x %d image (%lld of its rows delivered%s) "
              "holds other pixels than were decoded",
              image.width, image.height, static_cast<long long>(sample.delivered),
              reading.interlaced ? ", interlaced" : "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    input = make_input_file("fuzz.gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reading = Reading{{data, size, 0}, Reach::NO_IMAGE, 0, 0, false, 0, {}};
    if (walk_to_image_data()) reading.reach = Reach::IMAGE_DATA;
    choose_sample(hash_input(data, size));

    store_input(input, data, size);
    PixelCode codes_before[COLOR_COUNT_MAX];
    std::memcpy(codes_before, gif_color_codes, sizeof codes_before);
    const int free_before = lowest_free_descriptor(input);
    decode_watch = Watch{true, false, 0, 0, nullptr};
    PackedImage* image = load_gif_image(input.name);
    decode_watch.armed = false;
    if (lowest_free_descriptor(input) != free_before) fail("the load left a file open");

    check_color_codes(codes_before);
    if (reading.reach == Reach::NO_IMAGE) {
        if (image != nullptr) fail("an image from a file whose blocks end before its data");
        if (decode_watch.seen) fail("a decode in a file whose blocks end before its data");
        return 0;
    }
    if (!decode_watch.seen) {
        decode_watch.result = lzw_decode(reading.width, read_input_byte, keeping_sink);
    } else if (decode_watch.line_width != reading.width) {
        fuzz_fail("fuzz_load_gif_image: decoded with rows of %d, the descriptor gives %d",
                  decode_watch.line_width, reading.width);
    }
    if (decode_watch.result == LZW_OK) reading.reach = Reach::IMAGE;
    if ((image != nullptr) != (reading.reach == Reach::IMAGE))
        fail(image != nullptr ? "an image from data that do not decode" : "no image from data that decode");
    if (image != nullptr) {
        check_buffer(*image);
        check_pixels(*image);
    }
    release_image(image);
    return 0;
}
