// The picture decoder through libvips: the code of the module panelpush-pictures.so, the one
// part of panelpush linked with libvips. It decodes, shrinks while decoding, turns upright and
// brings to sRGB; the picture loader plans the layout, paints and prints every line.
#include <vips/vips.h>

#include <atomic>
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

// Scaled to width x height (turned upright as its orientation tag says, its colours brought
// to sRGB from an embedded profile, or from CMYK), then made four bands of bytes.
bool decode_picture(const OpenedPicture* opened, int width, int height, DecodedPixels* pixels,
                    DecoderReason* reason) {
    VipsImage* picture = image_of(*opened);
    *pixels = {};
    VipsImage* context = vips_image_new();
    auto** step = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 4));
    const bool has_profile = vips_image_get_typeof(picture, VIPS_META_ICC_NAME) != 0;
    // Without a profile, the pixels are taken as sRGB as they are: a transform from sRGB
    // to sRGB would move the board's pure colours.
    const int scaled = has_profile ? vips_thumbnail_image(picture, &step[0], width, "height", height, "size",
                                                          VIPS_SIZE_FORCE, "export_profile", "srgb", nullptr)
                                   : vips_thumbnail_image(picture, &step[0], width, "height", height, "size",
                                                          VIPS_SIZE_FORCE, nullptr);
    bool made = scaled == 0 &&
                vips_colourspace(step[0], &step[1], VIPS_INTERPRETATION_sRGB, "source_space",
                                 vips_image_guess_interpretation(step[0]), nullptr) == 0 &&
                vips_cast_uchar(step[1], &step[2], nullptr) == 0;
    // sRGB has three bands and any more are extra: the first of those is alpha.
    if (made) {
        made = step[2]->Bands > RGBA_BANDS - 1
                   ? vips_extract_band(step[2], &step[3], 0, "n", RGBA_BANDS, nullptr) == 0
                   : vips_bandjoin_const1(step[2], &step[3], OPAQUE, nullptr) == 0;
    }
    std::size_t size = 0;
    void* memory = made ? vips_image_write_to_memory(step[3], &size) : nullptr;
    const bool whole = memory != nullptr && step[3]->Xsize == width && step[3]->Ysize == height &&
                       step[3]->Bands == RGBA_BANDS &&
                       size == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * RGBA_BANDS;
    g_object_unref(context);
    if (!whole || region_failed) {
        g_free(memory);
        give_reason(reason);
        return false;
    }
    *pixels = {memory, width, height};
    return true;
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
    PICTURE_DECODER_VERSION, start_vips, begin_load, takes_file, open_picture, decode_picture, close_picture, release_pixels,
};
