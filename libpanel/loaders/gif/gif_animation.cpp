#include "libpanel/loaders/gif/gif_animation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/gif/gif_blocks.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/gif/lzw_decoder.h"
#include "libpanel/report/report.h"

namespace {

// An image line can be as wide as a descriptor's width field allows.
constexpr int WIDEST_LINE = 65535;

// A code-table entry of an image's transparent index: the canvas stays as it was.
constexpr std::uint8_t KEEP_CANVAS = 0xFF;

// Delays of 0 and 1 centiseconds are taken as 10, as browsers do.
constexpr int SHORTEST_DELAY_CS = 2;
constexpr int DEFAULT_DELAY_CS = 10;
constexpr int MS_PER_CS = 10;

// What the byte source gives at the end of the file. Not -1, which the decoder gives for
// damaged data, so that a cut file and a damaged one are told apart.
constexpr int SOURCE_ENDED = -2;

// The byte source's view of the image data: what the next byte is.
constexpr int NEXT_IS_CODE_SIZE = -1;   // DataFraming::data_left before the first byte
                                        // 0: a sub-block's length byte; > 0: data bytes

// Where the image data stand, as the decoder reads them: it takes the code-size byte,
// then each sub-block's length byte and all its data bytes, in that order.
struct DataFraming {
    int data_left;          // NEXT_IS_CODE_SIZE, 0, or data bytes left in the sub-block
    bool terminator_read;   // the zero-length sub-block has been read
};

// An image's rectangle, clipped to the shown window: left <= x < right, top <= y < bottom.
struct WindowRect {
    int left, top, right, bottom;
};

// The image being drawn, shared with the byte source and the line sink.
struct DrawnImage {
    GifDescriptor descriptor;
    PixelCode codes[GIF_TABLE_ENTRIES];   // per index: a PixelCode, or KEEP_CANVAS
    int delivered;                        // rows placed so far: 0 .. height; the rows the
                                          // data hold beyond the height are neither drawn
                                          // nor counted
    DataFraming framing;
};

static_assert(sizeof(DrawnImage::codes) == sizeof(gif_color_codes), "one code per colour index");

// Why an image could not be read. The first image of the first play is read as the still
// reader reads it and fails with its texts; the others name their number.
enum ImageFailure {
    IMAGE_CUT,         // the file ends (or holds no image) before the image is whole
    IMAGE_DAMAGED,     // the LZW data break their chain
    IMAGE_CODE_SIZE,   // the LZW code size lies outside 2 to 9
};

}  // namespace

// Invariants: canvas and before_image hold the window: the top-left window.width x
// window.height of the logical screen (the part the boards can show), in codes, one byte a
// pixel, row after row; only its visible_width x visible_height lie on the screen, and
// pixels of the window outside the screen stay dark. Nothing of the screen beyond the
// window is kept, since no later image can move it into view. With GIF_CANVAS_PICTURE the
// visible part is the whole screen, held in picture (and, for an image whose disposal
// restores what it covered, picture_before), four bytes a pixel; the window's codes stay dark.
struct GifAnimation {
    const char* name;               // the caller's, for messages
    std::FILE* file;
    long first_block;               // offset just after the header and global table;
                                    // -1 when the file cannot be rewound
    LzwBuffers buffers;             // for lines up to WIDEST_LINE
    GifScreen screen;               // grown, at the first image, to hold that image
    GifColorTable global_colors;    // without a table: the entries its size field
                                    // declares, all black, as the still reader takes them
    GifCanvasKind kind;
    CanvasSize window;              // what the boards show of the screen
    int visible_width;              // min(screen width, window.width); the screen's width
                                    // for a picture
    int visible_height;             // likewise
    PixelCode* canvas;              // window.width x window.height codes, owned
    PixelCode* before_image;        // the same: the canvas before an image whose disposal
                                    // restores it
    GifColorTable local_colors;
    DrawnImage image;
    PixelCode codes_at_open[GIF_TABLE_ENTRIES];   // the run's colour codes before the first
                                                  // image: each play maps over them anew, so
                                                  // that an index past its table shows in every
                                                  // play what it showed in the first

    // GIF_CANVAS_PICTURE: the screen in red, green, blue and alpha bytes, row by row, from
    // the first image on (nullptr before it); and what an image that restores the screen
    // covered, from the first such image on (nullptr before it).
    std::uint8_t* picture;
    std::uint8_t* picture_before;
    std::uint8_t image_rgba[GIF_TABLE_ENTRIES][4];   // per index; alpha 0 keeps the canvas

    // The play.
    AnimationStep ended;            // ANIMATION_FRAME while playing; then how it ended,
                                    // which every later call gives again
    int plays_done;                 // plays that reached the trailer; it stops counting at
                                    // INT_MAX, far past any loop count (at most 65535)
    bool loop_known;                // a loop extension has been read
    int loop_count;                 // its count; 0 for ever
    int image_number;               // of the image being read in this play, 1 for the first
    bool first_play_only;           // the play ends after the first, whatever the loop count
    bool image_waiting;             // the image drawn last has not been shown yet (the
                                    // first one, drawn when the file is opened)
    int delay_ms;                   // how long the image drawn last stays

    // Set by a graphic control extension for the next image only.
    GifControl control;
    // The disposal still owed by the image shown last.
    int pending_disposal;
    WindowRect pending_rect;
};

static_assert(sizeof(GifAnimation::codes_at_open) == sizeof(gif_color_codes), "one code per colour index");

namespace {

std::size_t window_pixels(CanvasSize window) {
    return static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height);
}

// Row y of the window's codes (y below window.height).
PixelCode* canvas_row(const GifAnimation& animation, PixelCode* codes, int y) {
    return codes + static_cast<std::size_t>(y) * static_cast<std::size_t>(animation.window.width);
}

// The animation whose image is being decoded: the byte source and the line sink have no
// argument to carry it.
GifAnimation* drawing = nullptr;

// The image being read is the first of the file: it is read as a still is, with the still
// reader's progress lines and failure texts.
bool is_first_image(const GifAnimation& animation) {
    return animation.plays_done == 0 && animation.image_number == 1;
}

// Returns false, so that a failing step can end with it.
bool report_failure(const GifAnimation& animation, ImageFailure failure) {
    if (is_first_image(animation)) {
        if (failure != IMAGE_CUT) report(REPORT_ERROR, "decoder failed\n");
        report(REPORT_ERROR, "%s is truncated\n", animation.name);
        return false;
    }
    const char* what = failure == IMAGE_CUT       ? "is truncated"
                       : failure == IMAGE_DAMAGED ? "has damaged LZW data"
                                                  : "has an LZW code size outside 2 to 9";
    report(REPORT_ERROR, "%s: image %d %s\n", animation.name, animation.image_number, what);
    return false;
}

// A progress line of the first image, as the still reader prints it.
// A GIF taken as a picture prints the picture's line instead.
[[gnu::format(printf, 2, 3)]] void report_first_image(const GifAnimation& animation, const char* format, ...) {
    if (!is_first_image(animation) || animation.kind == GIF_CANVAS_PICTURE) return;
    std::va_list values;
    va_start(values, format);
    report_va(REPORT_PROGRESS, format, values);
    va_end(values);
}

int read_animation_byte() {
    GifAnimation& animation = *drawing;
    const int byte = getc_unlocked(animation.file);
    if (byte == EOF) return SOURCE_ENDED;
    DataFraming& framing = animation.image.framing;
    if (framing.data_left == NEXT_IS_CODE_SIZE) {
        framing.data_left = 0;
    } else if (framing.data_left == 0) {
        framing.data_left = byte;
        framing.terminator_read = byte == 0;
    } else {
        --framing.data_left;
    }
    return byte;
}

// Where the delivered row lands: counts it, and gives the canvas row y and how many of its
// indices land in the visible part (i < count and i < width), or false when none does.
// Counting stops at the height, as the still reader's does: the decoder is told that the
// image has all its rows (done is LZW_ROWS_DONE), and the rows the data hold beyond are not
// made, so that no count grows with them.
bool place_row(GifAnimation& animation, int count, int& y, int& shown, int& done) {
    DrawnImage& image = animation.image;
    const GifDescriptor& descriptor = image.descriptor;
    done = LZW_ROWS_DONE;
    if (image.delivered >= descriptor.height) return false;
    const int picture_row = gif_picture_row(image.delivered, descriptor.height, descriptor.interlaced);
    ++image.delivered;
    done = image.delivered == descriptor.height ? LZW_ROWS_DONE : 0;
    y = descriptor.top + picture_row;
    if (y >= animation.visible_height || descriptor.left >= animation.visible_width) return false;
    shown = std::min({count, descriptor.width, animation.visible_width - descriptor.left});
    return true;
}

// Draws one delivered row onto the canvas, clipped to the window.
int draw_animation_line(const std::uint8_t* row, int count) {
    GifAnimation& animation = *drawing;
    int y = 0, shown = 0, done = 0;
    if (!place_row(animation, count, y, shown, done)) return done;
    PixelCode* out = canvas_row(animation, animation.canvas, y) + animation.image.descriptor.left;
    for (int i = 0; i < shown; ++i) {
        const PixelCode code = animation.image.codes[row[i]];
        if (code != KEEP_CANVAS) out[i] = code;
    }
    return done;
}

// The bytes of row y of a picture's screen from column left on (within the screen).
std::uint8_t* screen_row_at(const GifAnimation& animation, std::uint8_t* screen, int y, int left) {
    return screen + (static_cast<std::size_t>(y) * static_cast<std::size_t>(animation.visible_width) +
                     static_cast<std::size_t>(left)) * 4;
}

// The same for a picture: the row onto the whole screen in its colours.
int draw_picture_line(const std::uint8_t* row, int count) {
    GifAnimation& animation = *drawing;
    int y = 0, shown = 0, done = 0;
    if (!place_row(animation, count, y, shown, done)) return done;
    std::uint8_t* out = screen_row_at(animation, animation.picture, y, animation.image.descriptor.left);
    for (int i = 0; i < shown; ++i, out += 4) {
        const std::uint8_t* color = animation.image_rgba[row[i]];
        if (color[3] != 0) std::memcpy(out, color, 4);
    }
    return done;
}

WindowRect clipped_rect(const GifAnimation& animation, const GifDescriptor& descriptor) {
    // Every field is at most 65535, so the sums fit.
    return {std::min(descriptor.left, animation.visible_width), std::min(descriptor.top, animation.visible_height),
            std::min(descriptor.left + descriptor.width, animation.visible_width),
            std::min(descriptor.top + descriptor.height, animation.visible_height)};
}

// A picture's screen disposed: cleared to transparent (as browsers clear it) or put back.
void dispose_picture_rect(GifAnimation& animation, const WindowRect& rect, int disposal) {
    const std::size_t bytes = static_cast<std::size_t>(rect.right - rect.left) * 4;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::uint8_t* row = screen_row_at(animation, animation.picture, y, rect.left);
        if (disposal == GIF_DISPOSE_BACKGROUND) {
            std::memset(row, 0, bytes);
        } else {
            std::memcpy(row, screen_row_at(animation, animation.picture_before, y, rect.left), bytes);
        }
    }
}

void dispose_previous_image(GifAnimation& animation) {
    const WindowRect& rect = animation.pending_rect;
    const int disposal = animation.pending_disposal;
    animation.pending_disposal = GIF_DISPOSE_NONE;
    if (disposal != GIF_DISPOSE_BACKGROUND && disposal != GIF_DISPOSE_PREVIOUS) return;
    if (animation.kind == GIF_CANVAS_PICTURE) {
        dispose_picture_rect(animation, rect, disposal);
        return;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        PixelCode* row = canvas_row(animation, animation.canvas, y);
        if (disposal == GIF_DISPOSE_BACKGROUND) {
            std::fill(row + rect.left, row + rect.right, PIXEL_DARK);
        } else {
            const PixelCode* before = canvas_row(animation, animation.before_image, y);
            std::copy(before + rect.left, before + rect.right, row + rect.left);
        }
    }
}

// The bytes of a picture's screen.
std::size_t picture_bytes(const GifAnimation& animation) {
    return static_cast<std::size_t>(animation.visible_width) * static_cast<std::size_t>(animation.visible_height) * 4;
}

void start_play(GifAnimation& animation) {
    std::memset(animation.canvas, PIXEL_DARK, window_pixels(animation.window));
    if (animation.picture != nullptr) std::memset(animation.picture, 0, picture_bytes(animation));
    // A picture leaves the run's colour codes alone.
    if (animation.kind == GIF_CANVAS_CODES) std::memcpy(gif_color_codes, animation.codes_at_open, sizeof gif_color_codes);
    animation.image_number = 1;
    animation.control = {};
    animation.pending_disposal = GIF_DISPOSE_NONE;
}

// A picture's colours as the table has them, opaque; an index past the table is black
// (as the table's missing entries read); the transparent index keeps the canvas.
void map_picture_colors(GifAnimation& animation, const GifColorTable& table) {
    for (int index = 0; index < GIF_TABLE_ENTRIES; ++index) {
        std::uint8_t* color = animation.image_rgba[index];
        if (index < table.count) {
            std::memcpy(color, table.rgb + static_cast<std::size_t>(index) * GIF_COLOR_ENTRY_BYTES, 3);
        } else {
            std::memset(color, 0, 3);
        }
        color[3] = 255;
    }
    if (animation.control.has_transparency) animation.image_rgba[animation.control.transparent_index][3] = 0;
}

// The codes of the image's colours: its local table, else the global one, mapped over the
// run's colour codes as the still reader maps them, so that an index past the table keeps
// the code it had; the transparent index keeps the canvas.
void map_image_colors(GifAnimation& animation, const GifColorTable& table) {
    DrawnImage& image = animation.image;
    if (animation.kind == GIF_CANVAS_PICTURE) {
        map_picture_colors(animation, table);
        return;
    }
    report_first_image(animation, "GIF: mapping colors\n");
    const int out_of_range = map_gif_colors(table, gif_color_codes);
    if (out_of_range > 0) {
        report_first_image(animation, "GIF: %d of %d colors out of range\n", out_of_range, table.count);
        report_first_image(animation, "%s", GIF_MAPPING_HINT);
    }
    std::memcpy(image.codes, gif_color_codes, sizeof image.codes);
    if (animation.control.has_transparency) image.codes[animation.control.transparent_index] = KEEP_CANVAS;
}

// After the end code: the rest of its sub-block and any further ones, to the terminator.
// A file that ends among them still holds the whole image, as the still reader, which
// reads nothing after the end code, takes it; the next read meets the end.
void skip_data_tail(GifAnimation& animation) {
    const DataFraming& framing = animation.image.framing;
    std::uint8_t skipped;
    for (int left = std::max(framing.data_left, 0); left > 0; --left) {
        if (std::fread(&skipped, 1, 1, animation.file) != 1) return;
    }
    if (!framing.terminator_read) skip_gif_sub_blocks(animation.file);
}

// Decodes the image data onto the canvas and reads past the rest of its sub-blocks.
bool decode_onto_canvas(GifAnimation& animation) {
    DrawnImage& image = animation.image;
    image.delivered = 0;
    image.framing = {NEXT_IS_CODE_SIZE, false};
    drawing = &animation;
    const int result = lzw_decode_with(animation.buffers, image.descriptor.width, read_animation_byte,
                                       animation.kind == GIF_CANVAS_PICTURE ? draw_picture_line : draw_animation_line);
    drawing = nullptr;
    if (result == LZW_ERR_CODE_SIZE) return report_failure(animation, IMAGE_CODE_SIZE);
    // The still reader cannot tell a cut in the data from damage: both are "decoder failed".
    if (result == SOURCE_ENDED) return report_failure(animation, is_first_image(animation) ? IMAGE_DAMAGED : IMAGE_CUT);
    if (result < 0) return report_failure(animation, IMAGE_DAMAGED);
    report_first_image(animation, "GIF: decoder succeeded\n");
    skip_data_tail(animation);
    return true;
}

// The first image may reach past the logical screen, which the still reader does not
// look at: the screen grows to hold it, as browsers grow it, so that the first frame shows
// what a still of the file shows, at the image's place.
void set_visible_size(GifAnimation& animation) {
    const bool whole = animation.kind == GIF_CANVAS_PICTURE;
    animation.visible_width = whole ? animation.screen.width : std::min(animation.screen.width, animation.window.width);
    animation.visible_height = whole ? animation.screen.height : std::min(animation.screen.height, animation.window.height);
}

void grow_screen_to(GifAnimation& animation, const GifDescriptor& descriptor) {
    // Every field is at most 65535, so the sums fit.
    animation.screen.width = std::max(animation.screen.width, descriptor.left + descriptor.width);
    animation.screen.height = std::max(animation.screen.height, descriptor.top + descriptor.height);
    set_visible_size(animation);
}

// A picture's screen, once its size is known at the first image: transparent, and at most
// GIF_PICTURE_MAX_PIXELS; false after the line that says why there is none.
bool obtain_picture(GifAnimation& animation) {
    const long long pixels = static_cast<long long>(animation.screen.width) * animation.screen.height;
    if (pixels > GIF_PICTURE_MAX_PIXELS) {
        report(REPORT_ERROR, "%s: %d x %d pixels, more than the %lld a GIF taken as a picture may have\n",
               animation.name, animation.screen.width, animation.screen.height, GIF_PICTURE_MAX_PIXELS);
        return false;
    }
    // A pixel more, so that a screen of none is had as well.
    animation.picture = static_cast<std::uint8_t*>(std::calloc(picture_bytes(animation) + 4, 1));
    if (animation.picture == nullptr) report_out_of_memory();
    return animation.picture != nullptr;
}

// What an image that restores the screen will cover, kept before it is drawn.
bool keep_before_image(GifAnimation& animation, const WindowRect& rect) {
    if (animation.kind == GIF_CANVAS_CODES) {
        std::memcpy(animation.before_image, animation.canvas, window_pixels(animation.window));
        return true;
    }
    if (animation.picture_before == nullptr) {
        animation.picture_before = static_cast<std::uint8_t*>(std::calloc(picture_bytes(animation) + 4, 1));
        if (animation.picture_before == nullptr) {
            report_out_of_memory();
            return false;
        }
    }
    const std::size_t bytes = static_cast<std::size_t>(rect.right - rect.left) * 4;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::memcpy(screen_row_at(animation, animation.picture_before, y, rect.left),
                    screen_row_at(animation, animation.picture, y, rect.left), bytes);
    }
    return true;
}

// The descriptor of the first image, as the still reader reports it: the height warning
// and the size (no width is raised here: the image is drawn at its own width).
void report_first_descriptor(const GifAnimation& animation, const GifDescriptor& descriptor) {
    if (descriptor.height != animation.window.height) {
        report_first_image(animation, "GIF warning: unsupported image height!\n");
    }
    report_first_image(animation, "GIF: image size %d x %d\n", descriptor.width, descriptor.height);
}

// Reads the image whose introducer has been read and draws it; sets the disposal it owes.
bool draw_image(GifAnimation& animation) {
    DrawnImage& image = animation.image;
    if (!read_gif_descriptor(animation.file, image.descriptor)) return report_failure(animation, IMAGE_CUT);
    if (is_first_image(animation)) {
        report_first_descriptor(animation, image.descriptor);
        grow_screen_to(animation, image.descriptor);
        if (animation.kind == GIF_CANVAS_PICTURE && !obtain_picture(animation)) return false;
    }
    if (image.descriptor.has_local_table) {
        report_first_image(animation, "GIF: reading local colormap with %d colors\n", image.descriptor.local_count);
        if (!read_gif_color_table(animation.file, animation.local_colors, image.descriptor.local_count)) {
            return report_failure(animation, IMAGE_CUT);
        }
        map_image_colors(animation, animation.local_colors);
    } else {
        map_image_colors(animation, animation.global_colors);
    }
    if (animation.control.disposal == GIF_DISPOSE_PREVIOUS &&
        !keep_before_image(animation, clipped_rect(animation, image.descriptor))) {
        return false;
    }
    if (!decode_onto_canvas(animation)) return false;
    animation.pending_disposal = animation.control.disposal;
    animation.pending_rect = clipped_rect(animation, image.descriptor);
    return true;
}

void take_extension(GifAnimation& animation, const GifExtension& extension) {
    if (extension.has_control) animation.control = extension.control;
    if (extension.has_loop && !animation.loop_known) {
        animation.loop_known = true;
        animation.loop_count = extension.loop_count;
    }
}

// Counts the play that has reached the trailer.
void count_play(GifAnimation& animation) {
    if (animation.plays_done < INT_MAX) ++animation.plays_done;
}

// Whether another play follows the plays done: none without a loop extension, for ever
// with a count of 0, else count more; none after a play of one image, since looping
// would only send the same frame again; and none when only the first play is wanted.
bool plays_remain(const GifAnimation& animation) {
    const bool one_image = animation.image_number == 2;
    if (one_image || !animation.loop_known || animation.first_play_only) return false;
    return animation.loop_count == 0 || animation.plays_done <= animation.loop_count;
}

void pack_window(const GifAnimation& animation, CanvasSpan window) {
    std::size_t at = 0;
    for (int y = 0; y < animation.window.height; ++y) {
        const PixelCode* row = canvas_row(animation, animation.canvas, y);
        for (int x = 0; x < animation.window.width; x += PIXELS_PER_BYTE) {
            window[at++] = static_cast<std::uint8_t>(row[x] << 6 | row[x + 1] << 4 | row[x + 2] << 2 | row[x + 3]);
        }
    }
}

int delay_ms_of(const GifControl& control) {
    const int centiseconds = control.delay_cs < SHORTEST_DELAY_CS ? DEFAULT_DELAY_CS : control.delay_cs;
    return centiseconds * MS_PER_CS;
}

// Seeks back to the block after the global table; false after a line on standard error
// when the input cannot go back (a pipe).
bool rewind_to_first_block(GifAnimation& animation) {
    if (animation.first_block < 0) errno = ESPIPE;   // ftell failed: not a file one can go back in
    if (animation.first_block < 0 || std::fseek(animation.file, animation.first_block, SEEK_SET) != 0) {
        report(REPORT_ERROR, "%s: cannot go back to its first image: %s\n", animation.name, std::strerror(errno));
        return false;
    }
    return true;
}

// At the trailer: ends the play, and begins the next one if another follows. Gives
// ANIMATION_FRAME when it has begun, else how the animation ends.
AnimationStep end_play(GifAnimation& animation) {
    if (animation.image_number == 1) {
        // Without an image a looping file would go round for ever showing nothing. (The
        // first play always has one, or the file did not open: only a file that changed
        // while it played can come here.)
        report(REPORT_ERROR, "%s holds no image\n", animation.name);
        return ANIMATION_FAILED;
    }
    count_play(animation);
    if (!plays_remain(animation)) return ANIMATION_END;
    if (!rewind_to_first_block(animation)) return ANIMATION_FAILED;
    start_play(animation);
    return ANIMATION_FRAME;
}

// Opens the file and reads the header and the global table, as the still reader does;
// false after a line on standard error.
bool open_file(GifAnimation& animation, const char* path) {
    animation.file = open_input_file(path);
    if (animation.file == nullptr) return false;
    const GifHeaderResult header = read_gif_header(animation.file, animation.screen);
    if (header == GIF_HEADER_NOT_GIF) {
        report(REPORT_ERROR, "Not a good GIF file\n");
        return false;
    }
    if (header == GIF_HEADER_CUT) return report_failure(animation, IMAGE_CUT);
    // Without a table the entries stay black (calloc), as many as the size field says.
    animation.global_colors.count = animation.screen.color_count;
    if (animation.screen.has_global_table) {
        report_first_image(animation, "GIF: reading global colormap with %d colors\n", animation.screen.color_count);
        if (!read_gif_color_table(animation.file, animation.global_colors, animation.screen.color_count)) {
            return report_failure(animation, IMAGE_CUT);
        }
    }
    animation.first_block = std::ftell(animation.file);   // -1 where it cannot be rewound
    return true;
}

// Disposes of the image shown last, then reads blocks up to the next image and draws it.
// Gives ANIMATION_FRAME when an image has been drawn.
AnimationStep draw_next_image(GifAnimation& animation) {
    dispose_previous_image(animation);
    // Whether the next image has begun: its graphic control extension has been read. A
    // file that ends before that, after a complete image, ends its play there, as if the
    // trailer stood where it ends (as browsers end it).
    bool image_begun = false;
    // Each pass reads at least one byte or ends a play, and a play that met no image ends
    // the loop, so every pass of a new play reads on towards an image.
    for (;;) {
        const GifBlock block = read_gif_introducer(animation.file);
        switch (block) {
        case GIF_BLOCK_IMAGE: {
            if (!draw_image(animation)) return ANIMATION_FAILED;
            animation.delay_ms = delay_ms_of(animation.control);
            animation.control = {};
            ++animation.image_number;
            return ANIMATION_FRAME;
        }
        case GIF_BLOCK_EXTENSION: {
            GifExtension extension;
            if (!read_gif_extension(animation.file, extension)) {
                report_failure(animation, IMAGE_CUT);
                return ANIMATION_FAILED;
            }
            take_extension(animation, extension);
            if (extension.has_control) image_begun = true;
            break;
        }
        case GIF_BLOCK_TRAILER:
        case GIF_BLOCK_CUT: {
            // The still reader's text: the file reaches its trailer or its end before an image.
            if (is_first_image(animation) || (block == GIF_BLOCK_CUT && image_begun)) {
                report_failure(animation, IMAGE_CUT);
                return ANIMATION_FAILED;
            }
            const AnimationStep step = end_play(animation);
            if (step != ANIMATION_FRAME) return step;
            image_begun = false;
            break;
        }
        }
    }
}

}  // namespace

GifAnimation* open_gif_animation(const char* name, CanvasSize window) {
    return open_gif_animation(named_file(name), GIF_CANVAS_CODES, window);
}

GifAnimation* open_gif_animation(const InputName& input, GifCanvasKind kind, CanvasSize window) {
    auto* animation = static_cast<GifAnimation*>(std::calloc(1, sizeof(GifAnimation)));
    if (animation == nullptr) {
        report_out_of_memory();
        return nullptr;
    }
    animation->window = window;
    animation->canvas = static_cast<PixelCode*>(std::calloc(window_pixels(window), 1));
    animation->before_image = static_cast<PixelCode*>(std::calloc(window_pixels(window), 1));
    if (animation->canvas == nullptr || animation->before_image == nullptr) {
        report_out_of_memory();
        close_gif_animation(animation);
        return nullptr;
    }
    animation->name = input.shown;
    animation->kind = kind;
    animation->ended = ANIMATION_FRAME;
    std::memcpy(animation->codes_at_open, gif_color_codes, sizeof animation->codes_at_open);
    start_play(*animation);
    if (!open_file(*animation, input.path)) {
        close_gif_animation(animation);
        return nullptr;
    }
    if (!obtain_lzw_buffers(animation->buffers, WIDEST_LINE)) {
        report_out_of_memory();
        close_gif_animation(animation);
        return nullptr;
    }
    set_visible_size(*animation);
    if (draw_next_image(*animation) != ANIMATION_FRAME) {
        close_gif_animation(animation);
        return nullptr;
    }
    animation->image_waiting = true;
    return animation;
}

void gif_animation_size(const GifAnimation& animation, int& width, int& height) {
    width = animation.screen.width;
    height = animation.screen.height;
}

namespace {

// Draws the next image, unless the one drawn last is still waiting to be shown.
AnimationStep advance(GifAnimation& animation) {
    if (animation.ended == ANIMATION_FRAME && !animation.image_waiting) animation.ended = draw_next_image(animation);
    if (animation.ended == ANIMATION_FRAME) animation.image_waiting = false;
    return animation.ended;
}

}  // namespace

AnimationStep next_gif_frame(GifAnimation& animation, CanvasSpan window, int& delay_ms) {
    if (animation.kind != GIF_CANVAS_CODES || window.size() != canvas_bytes(animation.window)) return ANIMATION_FAILED;
    const AnimationStep step = advance(animation);
    if (step != ANIMATION_FRAME) return step;
    pack_window(animation, window);
    delay_ms = animation.delay_ms;
    return ANIMATION_FRAME;
}

AnimationStep next_gif_picture(GifAnimation& animation, PicturePixels& canvas, int& delay_ms) {
    if (animation.kind != GIF_CANVAS_PICTURE) return ANIMATION_FAILED;
    const AnimationStep step = advance(animation);
    if (step != ANIMATION_FRAME) return step;
    canvas = {animation.picture, animation.visible_width, animation.visible_height};
    delay_ms = animation.delay_ms;
    return ANIMATION_FRAME;
}

void end_gif_after_first_play(GifAnimation& animation) { animation.first_play_only = true; }

long gif_play_count(const GifAnimation& animation) {
    // At the end of a play image_number is one past its last image.
    if (!animation.loop_known || animation.image_number == 2) return 1;
    return animation.loop_count == 0 ? 0 : animation.loop_count + 1L;
}

void close_gif_animation(GifAnimation* animation) {
    if (animation == nullptr) return;
    if (animation->file != nullptr) std::fclose(animation->file);
    std::free(animation->picture);
    std::free(animation->picture_before);
    release_lzw_buffers(animation->buffers);
    std::free(animation->canvas);
    std::free(animation->before_image);
    std::free(animation);
}
