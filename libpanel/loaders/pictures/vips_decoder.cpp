// The picture decoder through libvips: the code of the module panelpush-pictures.so, the one
// part of panelpush linked with libvips. It decodes, shrinks while decoding, turns upright and
// brings to sRGB; the picture loader plans the layout, paints and prints every line.
#include <vips/vips.h>
#include <webp/demux.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/loaders/pictures/picture_decoder.h"

namespace {

constexpr int RGBA_BANDS = 4;
constexpr double OPAQUE = 255.0;

// Reasons -----------------------------------------------------------------------------------

// The first warning of libvips during the load in progress, which is all that some
// decoders say of a failure (libpng's "Read Error"); written once a load, by whichever
// thread warns first.
std::atomic<bool> warned = false;
char first_warning[256] = "";

// Set when a region of the picture failed to decode. With several workers, libvips 8.14
// may report such a failure inside its tile caches as a warning alone, "error in tile X x
// Y", and go on with a black region instead of failing the pipeline (with the one worker
// used here the failure reaches the pipeline's end); the warning fails the load all the
// same. Written by libvips's worker threads.
std::atomic<bool> region_failed = false;

void copy_first_line(const char* text, DecoderReason* reason) {
    const int length = static_cast<int>(std::strcspn(text, "\n"));
    std::snprintf(reason->text, sizeof reason->text, "%.*s", length, text);
}

// libvips's first error line says what went wrong, or else its first warning.
void give_reason(DecoderReason* reason) {
    const char* errors = vips_error_buffer();
    copy_first_line(*errors != '\0' ? errors : warned ? first_warning : "", reason);
}

// libvips's warnings (the decoders' complaints included), and those of glib and of any
// other library that logs through glib, are kept, not printed: a load that fails says so
// in one line of the picture loader's.
void on_vips_message(const char*, GLogLevelFlags, const char* message, void*) {
    if (message == nullptr) return;
    if (std::strncmp(message, "error in tile", std::strlen("error in tile")) == 0) {
        region_failed = true;
    } else if (!warned.exchange(true)) {
        std::snprintf(first_warning, sizeof first_warning, "%s", message);
    }
}

// The library, started for the first picture of a run -----------------------------------------

void stop_vips() { vips_shutdown(); }

// Only the loaders of the given formats may run, whatever a file holds: every other loader
// is blocked by name, the modules' too. (Debian's libvips 8.14 counts the PNM loader as
// untrusted, so blocking the untrusted ones would be neither enough nor right.)
void block_other_loaders(const PictureFormat* formats, int count) {
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (int i = 0; i < count; ++i) vips_operation_block_set(formats[i].loader_class, FALSE);
}

// libvips loads every plug-in module under its prefix when it starts (Debian's: the
// ImageMagick, PDF, HEIF, JPEG XL and OpenSlide loaders, with their libraries), only for
// them to be blocked at once. Its prefix is VIPSHOME when that is set; /dev/null is a prefix
// under which no module can ever be found, as nothing lies below a file that is not a
// folder. That saves about 17 ms and 8 MB a run, and keeps those libraries out of the process.
constexpr const char* PREFIX_WITHOUT_MODULES = "/dev/null";

// Decoding dominates, and it runs in order in one thread in every one of these decoders;
// each further worker only holds its own strip of the picture (1.3 MB for a 6000 pixels
// wide PNG shrunk 75 times), so one worker does it all in the same time.
constexpr int VIPS_WORKERS = 1;

bool start_vips(const PictureFormat* formats, int count, DecoderReason* reason) {
    enum { NOT_TRIED, STARTED, FAILED };
    static int state = NOT_TRIED;
    static DecoderReason failure = {};
    if (state == NOT_TRIED) {
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), on_vips_message,
                          nullptr);
        g_log_set_default_handler(on_vips_message, nullptr);
        setenv("VIPSHOME", PREFIX_WITHOUT_MODULES, 1);
        if (VIPS_INIT("panelpush") != 0) {
            copy_first_line(vips_error_buffer(), &failure);
            state = FAILED;
        } else {
            std::atexit(stop_vips);
            block_other_loaders(formats, count);
            // Nothing is decoded twice in a run: no operation is worth keeping.
            vips_cache_set_max(0);
            vips_concurrency_set(VIPS_WORKERS);
            state = STARTED;
        }
    }
    if (state == FAILED) *reason = failure;
    return state == STARTED;
}

void begin_load() {
    vips_error_clear();
    region_failed = false;
    warned = false;
}

bool takes_file(const PictureFormat* format, const char* name) { return vips_foreign_is_a(format->loader, name) != 0; }

// Opening and decoding ---------------------------------------------------------------------

// The pixels are decoded, in order and once, when they are asked for, shrunk by shrink as
// they are.
VipsImage* load_header(const char* name, const PictureFormat& format, int shrink) {
    VipsImage* picture = nullptr;
    int failed;
    if (shrink > 1 && format.shrink == SHRINK_BY_WHOLE_FACTOR) {
        failed = vips_call(format.loader, name, &picture, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                           VIPS_FAIL_ON_ERROR, "shrink", shrink, nullptr);
    } else if (shrink > 1 && format.shrink == SHRINK_BY_SCALE) {
        failed = vips_call(format.loader, name, &picture, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                           VIPS_FAIL_ON_ERROR, "scale", 1.0 / shrink, nullptr);
    } else {
        failed = vips_call(format.loader, name, &picture, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                           VIPS_FAIL_ON_ERROR, nullptr);
    }
    return failed == 0 ? picture : nullptr;
}

// An opened picture's handle is the loader's image, whose pixels are not decoded yet.
VipsImage* image_of(const OpenedPicture& picture) { return static_cast<VipsImage*>(picture.handle); }

bool open_picture(const char* name, const PictureFormat* format, int shrink, OpenedPicture* picture,
                  DecoderReason* reason) {
    VipsImage* image = load_header(name, *format, shrink);
    *picture = {};
    if (image == nullptr) {
        give_reason(reason);
        return false;
    }
    const bool turned = vips_image_get_orientation_swap(image);
    *picture = {image, image->Xsize, image->Ysize, turned ? image->Ysize : image->Xsize,
                turned ? image->Xsize : image->Ysize};
    return true;
}

// The image (sRGB, any number of bands and format) made four bands of bytes and written to
// memory: red, green, blue and the first extra band as alpha, or full alpha where there is
// none. False, nothing held, when libvips fails or a region failed on the way.
bool write_rgba(VipsImage* image, int width, int height, DecodedPixels* pixels) {
    *pixels = {};
    VipsImage* context = vips_image_new();
    auto** step = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 3));
    bool made = vips_colourspace(image, &step[0], VIPS_INTERPRETATION_sRGB, "source_space",
                                 vips_image_guess_interpretation(image), nullptr) == 0 &&
                vips_cast_uchar(step[0], &step[1], nullptr) == 0;
    // sRGB has three bands and any more are extra: the first of those is alpha.
    if (made) {
        made = step[1]->Bands > RGBA_BANDS - 1
                   ? vips_extract_band(step[1], &step[2], 0, "n", RGBA_BANDS, nullptr) == 0
                   : vips_bandjoin_const1(step[1], &step[2], OPAQUE, nullptr) == 0;
    }
    std::size_t size = 0;
    void* memory = made ? vips_image_write_to_memory(step[2], &size) : nullptr;
    const bool whole = memory != nullptr && step[2]->Xsize == width && step[2]->Ysize == height &&
                       step[2]->Bands == RGBA_BANDS &&
                       size == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * RGBA_BANDS;
    g_object_unref(context);
    if (!whole || region_failed) {
        g_free(memory);
        return false;
    }
    *pixels = {memory, width, height};
    return true;
}

// Scaled to width x height (turned upright as its orientation tag says, its colours brought
// to sRGB from an embedded profile, or from CMYK), then made four bands of bytes.
bool decode_picture(const OpenedPicture* opened, int width, int height, DecodedPixels* pixels,
                    DecoderReason* reason) {
    VipsImage* picture = image_of(*opened);
    *pixels = {};
    VipsImage* scaled = nullptr;
    const bool has_profile = vips_image_get_typeof(picture, VIPS_META_ICC_NAME) != 0;
    // Without a profile, the pixels are taken as sRGB as they are: a transform from sRGB
    // to sRGB would move the board's pure colours.
    const int failed = has_profile ? vips_thumbnail_image(picture, &scaled, width, "height", height, "size",
                                                          VIPS_SIZE_FORCE, "export_profile", "srgb", nullptr)
                                   : vips_thumbnail_image(picture, &scaled, width, "height", height, "size",
                                                          VIPS_SIZE_FORCE, nullptr);
    const bool made = failed == 0 && write_rgba(scaled, width, height, pixels);
    if (scaled != nullptr) g_object_unref(scaled);
    if (!made) give_reason(reason);
    return made;
}

// Pixels in memory, scaled as a decoded picture is: by libvips's thumbnail, without alpha
// when they are opaque (as a picture without alpha is scaled).
bool scale_pixels(const CanvasPixels* canvas, int width, int height, DecodedPixels* scaled, DecoderReason* reason) {
    begin_load();
    *scaled = {};
    const std::size_t bytes = static_cast<std::size_t>(canvas->width) * static_cast<std::size_t>(canvas->height) *
                              RGBA_BANDS;
    VipsImage* context = vips_image_new();
    auto** step = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 4));
    step[0] = vips_image_new_from_memory(canvas->rgba, bytes, canvas->width, canvas->height, RGBA_BANDS,
                                         VIPS_FORMAT_UCHAR);
    bool made = step[0] != nullptr &&
                vips_copy(step[0], &step[1], "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
                (canvas->opaque ? vips_extract_band(step[1], &step[2], 0, "n", RGBA_BANDS - 1, nullptr)
                                : vips_copy(step[1], &step[2], nullptr)) == 0 &&
                vips_thumbnail_image(step[2], &step[3], width, "height", height, "size", VIPS_SIZE_FORCE, nullptr) ==
                    0;
    made = made && write_rgba(step[3], width, height, scaled);
    g_object_unref(context);
    if (!made) give_reason(reason);
    return made;
}

// A PNG in memory, whole, at its own size; an embedded profile brings it to sRGB.
bool decode_png_bytes(const void* bytes, unsigned long length, DecodedPixels* pixels, DecoderReason* reason) {
    begin_load();
    *pixels = {};
    VipsImage* context = vips_image_new();
    auto** step = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 2));
    bool made = vips_pngload_buffer(const_cast<void*>(bytes), length, &step[0], "fail_on", VIPS_FAIL_ON_ERROR,
                                    nullptr) == 0;
    VipsImage* image = made ? step[0] : nullptr;
    if (made && vips_image_get_typeof(step[0], VIPS_META_ICC_NAME) != 0) {
        made = vips_icc_transform(step[0], &step[1], "srgb", "embedded", TRUE, nullptr) == 0;
        image = step[1];
    }
    made = made && write_rgba(image, image->Xsize, image->Ysize, pixels);
    g_object_unref(context);
    if (!made) give_reason(reason);
    return made;
}

// Animated WebP, by libwebp's own compositor -------------------------------------------------

// The file's bytes, which the compositor reads from, and the compositor itself.
struct WebpAnimation {
    std::uint8_t* bytes;
    std::size_t size;
    WebPAnimDecoder* compositor;
    int previous_end_ms;   // where the frame shown last ended in the play
};

WebpAnimation* webp_of(const OpenedAnimation& animation) { return static_cast<WebpAnimation*>(animation.handle); }

void set_reason(DecoderReason* reason, const char* text) { std::snprintf(reason->text, sizeof reason->text, "%s", text); }

// The whole file, at most max_bytes, in memory; nullptr with the reason.
std::uint8_t* read_whole_file(const char* name, long long max_bytes, std::size_t& size, DecoderReason* reason) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        set_reason(reason, std::strerror(errno));
        return nullptr;
    }
    const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    std::uint8_t* bytes = nullptr;
    if (length < 0 || length > max_bytes || std::fseek(file, 0, SEEK_SET) != 0) {
        std::snprintf(reason->text, sizeof reason->text, "its animation is larger than %lld bytes", max_bytes);
    } else if ((bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length) + 1))) == nullptr) {
        set_reason(reason, "out of memory");
    } else if (std::fread(bytes, 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length)) {
        std::free(bytes);
        bytes = nullptr;
        set_reason(reason, "it cannot be read whole");
    }
    std::fclose(file);
    size = bytes != nullptr ? static_cast<std::size_t>(length) : 0;
    return bytes;
}

bool open_webp_animation(const char* name, long long max_bytes, OpenedAnimation* animation, DecoderReason* reason) {
    *animation = {};
    std::size_t size = 0;
    std::uint8_t* bytes = read_whole_file(name, max_bytes, size, reason);
    if (bytes == nullptr) return false;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;   // not premultiplied, as every picture's pixels are painted
    options.use_threads = 0;
    const WebPData data = {bytes, size};
    WebPAnimDecoder* compositor = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    if (compositor == nullptr || !WebPAnimDecoderGetInfo(compositor, &info)) {
        if (compositor != nullptr) WebPAnimDecoderDelete(compositor);
        std::free(bytes);
        set_reason(reason, "its animation cannot be read");
        return false;
    }
    auto* webp = static_cast<WebpAnimation*>(std::calloc(1, sizeof(WebpAnimation)));
    if (webp == nullptr) {
        WebPAnimDecoderDelete(compositor);
        std::free(bytes);
        set_reason(reason, "out of memory");
        return false;
    }
    *webp = {bytes, size, compositor, 0};
    *animation = {webp, static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                  static_cast<int>(info.loop_count)};
    return true;
}

AnimationFrameStep next_webp_frame(OpenedAnimation* animation, const unsigned char** canvas, int* delay_ms,
                                   DecoderReason* reason) {
    WebpAnimation& webp = *webp_of(*animation);
    if (!WebPAnimDecoderHasMoreFrames(webp.compositor)) return ANIMATION_FRAMES_OVER;
    std::uint8_t* frame = nullptr;
    int end_ms = 0;
    if (!WebPAnimDecoderGetNext(webp.compositor, &frame, &end_ms)) {
        set_reason(reason, "a frame of its animation cannot be decoded");
        return ANIMATION_FRAME_DAMAGED;
    }
    *canvas = frame;
    *delay_ms = end_ms - webp.previous_end_ms;
    webp.previous_end_ms = end_ms;
    return ANIMATION_FRAME_MADE;
}

void rewind_webp_animation(OpenedAnimation* animation) {
    WebpAnimation& webp = *webp_of(*animation);
    WebPAnimDecoderReset(webp.compositor);
    webp.previous_end_ms = 0;
}

void close_webp_animation(OpenedAnimation* animation) {
    if (WebpAnimation* webp = webp_of(*animation)) {
        WebPAnimDecoderDelete(webp->compositor);
        std::free(webp->bytes);
        std::free(webp);
    }
    *animation = {};
}

void close_picture(OpenedPicture* picture) {
    if (picture->handle != nullptr) g_object_unref(image_of(*picture));
    *picture = {};
}

void release_pixels(DecodedPixels* pixels) {
    g_free(pixels->memory);
    *pixels = {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const PictureDecoder panelpush_picture_decoder = {
    PICTURE_DECODER_VERSION, start_vips,   begin_load,          takes_file,        open_picture,
    decode_picture,          close_picture, release_pixels,     scale_pixels,      decode_png_bytes,
    open_webp_animation,     next_webp_frame, rewind_webp_animation, close_webp_animation,
};
