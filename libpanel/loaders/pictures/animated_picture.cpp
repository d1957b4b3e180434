#include "libpanel/loaders/pictures/animated_picture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/pictures/apng_reader.h"
#include "libpanel/loaders/pictures/picture_decoder.h"
#include "libpanel/loaders/pictures/picture_layout.h"
#include "libpanel/loaders/pictures/picture_loader.h"
#include "libpanel/report/report.h"

namespace {

// Delays of 10 ms and less count as 100 ms, as browsers take them (a GIF's player counts
// its own: 0 and 1 hundredths).
constexpr int LONGEST_TOO_SHORT_DELAY_MS = 10;
constexpr int DEFAULT_DELAY_MS = 100;

// An animated WebP's header: "RIFF", its size, "WEBP", then the extended header chunk
// "VP8X", its size, a byte of flags (animation 0x02), three reserved bytes, and the
// canvas's width and height less one, three bytes each, least significant first.
constexpr int WEBP_HEADER_BYTES = 30;
constexpr int WEBP_FLAGS_AT = 20;
constexpr int WEBP_ANIMATION_FLAG = 0x02;
constexpr int WEBP_CANVAS_AT = 24;

enum AnimatedKind { FROM_GIF, FROM_WEBP, FROM_PNG };

}  // namespace

// Invariants: image is layout.image_width x layout.image_height; decoder is there whenever
// a frame must be scaled down, and for every WebP and PNG.
struct AnimatedPicture {
    AnimatedKind kind;
    const char* name;               // as messages name it
    const char* format_name;        // as the picture's line names the format
    GifAnimation* gif;              // FROM_GIF
    OpenedAnimation webp;           // FROM_WEBP
    ApngReader* png;                // FROM_PNG
    int width, height;              // of the canvas
    const PictureDecoder* decoder;
    PictureLayout layout;
    CanvasSize shown;               // the part of the laid-out image the boards show: the canvas
    bool dither;
    PackedImage* image;             // the frame painted last
    bool frame_waiting;             // the first frame, painted at the open, is yet to be shown
    int delay_ms;                   // of the frame painted last

    // The plays of a WebP or PNG; a GIF's player counts its own.
    int play_count;                 // as the file asks: 0 for ever
    int plays_done;                 // stops counting at INT_MAX
    int frames_in_play;
    int frames_in_first_play;
    bool first_play_only;
    AnimationStep ended;            // ANIMATION_FRAME while playing
};

namespace {

bool is_opaque(const PicturePixels& canvas) {
    const std::size_t pixels = static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (canvas.rgba[i * 4 + 3] != 255) return false;
    }
    return true;
}

// Whether the frame shrinks on the board: only then is it scaled (by the decoder, as a
// still picture is); one that keeps its size or grows is painted as it is.
bool shrinks(const PictureLayout& layout, int width, int height) {
    return width > 0 && height > 0 && (layout.decoded_width != width || layout.decoded_height != height);
}

// Paints the canvas into the animation's image as the layout says; false after the line
// that says why not.
bool paint_frame(AnimatedPicture& animation, const PicturePixels& canvas) {
    if (!shrinks(animation.layout, canvas.width, canvas.height)) {
        return paint_picture(animation.layout, canvas, animation.dither, *animation.image);
    }
    const CanvasPixels held = {canvas.rgba, canvas.width, canvas.height, is_opaque(canvas)};
    DecodedPixels scaled = {};
    DecoderReason reason = {};
    if (!animation.decoder->scale(&held, animation.layout.decoded_width, animation.layout.decoded_height, &scaled,
                                  &reason)) {
        report(REPORT_ERROR, "%s: its %s picture cannot be scaled (%s)\n", animation.name, animation.format_name,
               reason.text);
        return false;
    }
    const PicturePixels pixels = {static_cast<const std::uint8_t*>(scaled.memory), scaled.width, scaled.height};
    const bool painted = paint_picture(animation.layout, pixels, animation.dither, *animation.image);
    animation.decoder->release_pixels(&scaled);
    return painted;
}

// The next canvas of a WebP or PNG and how long it stays, beginning the next play where
// the file asks for one; at most one play begins in a call.
AnimationStep next_canvas_of_picture(AnimatedPicture& animation, PicturePixels& canvas, int& delay_ms) {
    for (int pass = 0; pass < 2; ++pass) {
        const unsigned char* pixels = nullptr;
        DecoderReason reason = {};
        FileDamage damage = {};
        const AnimationFrameStep step =
            animation.kind == FROM_WEBP ? animation.decoder->next_frame(&animation.webp, &pixels, &delay_ms, &reason)
                                        : next_apng_frame(*animation.png, pixels, delay_ms, damage);
        if (step == ANIMATION_FRAME_MADE) {
            ++animation.frames_in_play;
            canvas = {pixels, animation.width, animation.height};
            if (delay_ms <= LONGEST_TOO_SHORT_DELAY_MS) delay_ms = DEFAULT_DELAY_MS;
            return ANIMATION_FRAME;
        }
        if (step == ANIMATION_FRAME_DAMAGED) {
            report(REPORT_ERROR, "%s: damaged %s picture (%s)\n", animation.name, animation.format_name,
                   animation.kind == FROM_WEBP ? reason.text : damage.reason);
            return ANIMATION_FAILED;
        }
        if (animation.frames_in_play == 0) {
            report(REPORT_ERROR, "%s holds no frame\n", animation.name);
            return ANIMATION_FAILED;
        }
        if (animation.plays_done == 0) animation.frames_in_first_play = animation.frames_in_play;
        if (animation.plays_done < INT_MAX) ++animation.plays_done;
        // A play of one frame is not played again: it would only send the same frame.
        const bool last = animation.first_play_only || animation.frames_in_first_play == 1 ||
                          (animation.play_count != 0 && animation.plays_done >= animation.play_count);
        if (last) return ANIMATION_END;
        animation.frames_in_play = 0;
        if (animation.kind == FROM_WEBP) {
            animation.decoder->rewind_animation(&animation.webp);
        } else if (!rewind_apng(*animation.png, damage)) {
            report(REPORT_ERROR, "%s: %s\n", animation.name, damage.reason);
            return ANIMATION_FAILED;
        }
    }
    return ANIMATION_FAILED;   // not reached: a play that begins has a frame or fails
}

// Composes and paints the next frame into the image.
AnimationStep paint_next_frame(AnimatedPicture& animation) {
    PicturePixels canvas = {};
    int delay_ms = 0;
    const AnimationStep step = animation.kind == FROM_GIF ? next_gif_picture(*animation.gif, canvas, delay_ms)
                                                          : next_canvas_of_picture(animation, canvas, delay_ms);
    if (step != ANIMATION_FRAME) return step;
    if (!paint_frame(animation, canvas)) return ANIMATION_FAILED;
    animation.delay_ms = delay_ms;
    return ANIMATION_FRAME;
}

// The top-left of the image that the canvas shows; what it does not cover is dark.
void cut_top_left(const PackedImage& image, CanvasSize canvas, CanvasSpan window) {
    std::fill(window.begin(), window.end(), 0);
    const std::size_t window_row = canvas_row_bytes(canvas);
    const std::size_t bytes = std::min<std::size_t>(row_bytes(image), window_row);
    for (int y = 0; y < std::min<int>(image.height, canvas.height); ++y) {
        std::memcpy(window.data() + static_cast<std::size_t>(y) * window_row,
                    image.pixels + static_cast<std::size_t>(y) * row_bytes(image), bytes);
    }
}

// Plans the layout of the canvas and makes the image it is painted into; false after the
// line that says why not.
bool lay_out(AnimatedPicture& animation, const PictureSettings& settings) {
    if (plan_picture_layout(animation.width, animation.height, settings, animation.layout) == LAYOUT_TOO_WIDE) {
        report_picture_too_wide(animation.name, animation.layout);
        return false;
    }
    animation.dither = settings.dither;
    animation.shown = settings.canvas;
    if (animation.decoder == nullptr && shrinks(animation.layout, animation.width, animation.height)) {
        animation.decoder = started_picture_decoder(animation.name, animation.format_name);
        if (animation.decoder == nullptr) return false;
    }
    animation.image = create_image(animation.layout.image_width, animation.layout.image_height);
    return animation.image != nullptr;
}

void report_too_many_pixels(const AnimatedPicture& animation) {
    report(REPORT_ERROR, "%s: %d x %d pixels, more than the %lld an animated picture may have\n", animation.name,
           animation.width, animation.height, ANIMATION_MAX_CANVAS_PIXELS);
}

bool open_gif(AnimatedPicture& animation, const InputName& input) {
    animation.gif = open_gif_animation(input, GIF_CANVAS_PICTURE);
    if (animation.gif == nullptr) return false;
    gif_animation_size(*animation.gif, animation.width, animation.height);
    return true;
}

// The canvas of an animated WebP from its header; false for a WebP without an animation
// (or one whose header cannot be read, which the still's load words).
bool read_webp_canvas(const char* path, int& width, int& height) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    unsigned char head[WEBP_HEADER_BYTES];
    const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    if (!read || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBPVP8X", 8) != 0 ||
        (head[WEBP_FLAGS_AT] & WEBP_ANIMATION_FLAG) == 0) {
        return false;
    }
    const unsigned char* canvas = head + WEBP_CANVAS_AT;
    width = 1 + (canvas[0] | canvas[1] << 8 | canvas[2] << 16);
    height = 1 + (canvas[3] | canvas[4] << 8 | canvas[5] << 16);
    return true;
}

AnimatedOpen open_webp(AnimatedPicture& animation, const InputName& input) {
    if (!read_webp_canvas(input.path, animation.width, animation.height)) return ANIMATED_NOT_ANIMATED;
    if (static_cast<long long>(animation.width) * animation.height > ANIMATION_MAX_CANVAS_PIXELS) {
        report_too_many_pixels(animation);
        return ANIMATED_FAILED;
    }
    animation.decoder = started_picture_decoder(animation.name, animation.format_name);
    if (animation.decoder == nullptr) return ANIMATED_FAILED;
    DecoderReason reason = {};
    if (!animation.decoder->open_animation(input.path, ANIMATED_WEBP_MAX_BYTES, &animation.webp, &reason)) {
        report(REPORT_ERROR, "%s: damaged WebP picture (%s)\n", animation.name, reason.text);
        return ANIMATED_FAILED;
    }
    // The compositor's canvas is the header's.
    animation.width = animation.webp.width;
    animation.height = animation.webp.height;
    animation.play_count = animation.webp.loop_count;
    return ANIMATED_OPENED;
}

AnimatedOpen open_png(AnimatedPicture& animation, const InputName& input) {
    animation.decoder = started_picture_decoder(animation.name, animation.format_name);
    if (animation.decoder == nullptr) return ANIMATED_FAILED;
    FileDamage damage = {};
    switch (open_apng(input.path, *animation.decoder, ANIMATION_MAX_CANVAS_PIXELS, animation.png, animation.width,
                      animation.height, damage)) {
    case APNG_ANIMATED: animation.play_count = apng_play_count(*animation.png); return ANIMATED_OPENED;
    case APNG_STILL: return ANIMATED_NOT_ANIMATED;
    case APNG_TOO_LARGE: report_too_many_pixels(animation); return ANIMATED_FAILED;
    case APNG_DAMAGED: break;
    }
    report(REPORT_ERROR, "%s: damaged PNG picture (%s)\n", animation.name, damage.reason);
    return ANIMATED_FAILED;
}

AnimatedOpen open_by_kind(AnimatedPicture& animation, const InputName& input) {
    switch (animation.kind) {
    case FROM_GIF: return open_gif(animation, input) ? ANIMATED_OPENED : ANIMATED_FAILED;
    case FROM_WEBP: return open_webp(animation, input);
    case FROM_PNG: return open_png(animation, input);
    }
    return ANIMATED_FAILED;
}

// A new record for input of the kind that type says; false for a type that holds no
// animation.
bool kind_of(ImageType type, AnimatedKind& kind, const char*& format_name) {
    if (type.kind == IMAGE_GIF) {
        kind = FROM_GIF;
        format_name = "GIF";
        return true;
    }
    if (type.kind != IMAGE_PICTURE) return false;
    format_name = type.format->name;
    if (std::strcmp(format_name, "WebP") == 0) kind = FROM_WEBP;
    else if (std::strcmp(format_name, "PNG") == 0) kind = FROM_PNG;
    else return false;
    return true;
}

}  // namespace

AnimatedOpen open_animated_picture(const InputName& input, ImageType type, const PictureSettings& settings,
                                   AnimatedPicture*& animation) {
    animation = nullptr;
    AnimatedKind kind = FROM_GIF;
    const char* format_name = nullptr;
    if (!kind_of(type, kind, format_name)) return ANIMATED_NOT_ANIMATED;
    auto* opened = new (std::nothrow) AnimatedPicture{};
    if (opened == nullptr) {
        report_out_of_memory();
        return ANIMATED_FAILED;
    }
    opened->kind = kind;
    opened->name = input.shown;
    opened->format_name = format_name;
    opened->ended = ANIMATION_FRAME;
    AnimatedOpen result = open_by_kind(*opened, input);
    if (result == ANIMATED_OPENED && (!lay_out(*opened, settings) || paint_next_frame(*opened) != ANIMATION_FRAME)) {
        result = ANIMATED_FAILED;
    }
    if (result != ANIMATED_OPENED) {
        close_animated_picture(opened);
        return result;
    }
    report_picture_line(opened->format_name, opened->layout);
    opened->frame_waiting = true;
    animation = opened;
    return ANIMATED_OPENED;
}

AnimationStep next_animated_frame(AnimatedPicture& animation, CanvasSpan window, int& delay_ms) {
    if (window.size() != canvas_bytes(animation.shown)) return ANIMATION_FAILED;
    if (animation.ended == ANIMATION_FRAME && !animation.frame_waiting) animation.ended = paint_next_frame(animation);
    if (animation.ended != ANIMATION_FRAME) return animation.ended;
    animation.frame_waiting = false;
    cut_top_left(*animation.image, animation.shown, window);
    delay_ms = animation.delay_ms;
    return ANIMATION_FRAME;
}

void end_animated_after_first_play(AnimatedPicture& animation) {
    animation.first_play_only = true;
    if (animation.gif != nullptr) end_gif_after_first_play(*animation.gif);
}

long animated_play_count(const AnimatedPicture& animation) {
    if (animation.kind == FROM_GIF) return gif_play_count(*animation.gif);
    if (animation.frames_in_first_play == 1) return 1;
    return animation.play_count;
}

void close_animated_picture(AnimatedPicture* animation) {
    if (animation == nullptr) return;
    close_gif_animation(animation->gif);
    if (animation->webp.handle != nullptr) animation->decoder->close_animation(&animation->webp);
    close_apng(animation->png);
    release_image(animation->image);
    delete animation;
}

PackedImage* load_gif_picture(const InputName& input, const PictureSettings& settings) {
    AnimatedPicture* animation = nullptr;
    if (open_animated_picture(input, {IMAGE_GIF, nullptr}, settings, animation) != ANIMATED_OPENED) return nullptr;
    PackedImage* image = animation->image;
    animation->image = nullptr;   // handed out
    close_animated_picture(animation);
    return image;
}
