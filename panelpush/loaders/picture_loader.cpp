#include "panelpush/loaders/picture_loader.h"

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panelpush/loaders/board_colors.h"
#include "panelpush/loaders/input_file.h"
#include "panelpush/loaders/picture_layout.h"

namespace {

constexpr int RGBA_BANDS = 4;
constexpr double OPAQUE = 255.0;

// The largest factor a loader shrinks by while it decodes (JPEG's 1/8 scaled decoding).
constexpr int MOST_LOAD_SHRINK = 8;

// Failures, each one line on standard error that names the file ------------------------------

void report_not_the_format(const char* name, const PictureFormat& format, const PictureFormat* holds) {
    if (holds != nullptr) {
        std::fprintf(stderr, "%s: not a %s picture but a %s one\n", name, format.name, holds->name);
    } else {
        std::fprintf(stderr, "%s: not a %s picture\n", name, format.name);
    }
}

void report_too_many_pixels(const char* name, int width, int height) {
    std::fprintf(stderr, "%s: %d x %d pixels, more than the %lld a picture may have\n", name, width, height,
                 PICTURE_MAX_PIXELS);
}

void report_too_wide(const char* name, const PictureLayout& layout) {
    std::fprintf(stderr, "%s: %d x %d pixels would be %d pixels wide on the board, more than %d\n", name,
                 layout.width, layout.height, layout.scaled_width, PICTURE_MAX_IMAGE_WIDTH);
}

// A file that begins as the format does, but whose header its loader's test cannot read.
void report_unreadable_header(const char* name, const PictureFormat& format) {
    std::fprintf(stderr, "%s: damaged %s picture (its header cannot be read)\n", name, format.name);
}

// The first warning of libvips during the load in progress, which is all that some
// decoders say of a failure (libpng's "Read Error"); written once a load, by whichever
// thread warns first.
std::atomic<bool> warned = false;
char first_warning[256] = "";

// libvips's first error line says what went wrong, or else its first warning.
void report_damaged(const char* name, const PictureFormat& format) {
    const char* errors = *vips_error_buffer() != '\0' ? vips_error_buffer() : warned ? first_warning : "";
    const int length = static_cast<int>(std::strcspn(errors, "\n"));
    if (length > 0) {
        std::fprintf(stderr, "%s: damaged %s picture (%.*s)\n", name, format.name, length, errors);
    } else {
        std::fprintf(stderr, "%s: damaged %s picture\n", name, format.name);
    }
}

void report_not_started(const char* name) {
    const char* errors = vips_error_buffer();
    const int length = static_cast<int>(std::strcspn(errors, "\n"));
    std::fprintf(stderr, "%s: libvips did not start (%.*s)\n", name, length, errors);
}

// The library, started for the first picture of a run -----------------------------------------

// Set when a region of the picture failed to decode. With several workers, libvips 8.14
// may report such a failure inside its tile caches as a warning alone, "error in tile X x
// Y", and go on with a black region instead of failing the pipeline (with the one worker
// used here the failure reaches the pipeline's end); the warning fails the load all the
// same. Written by libvips's worker threads.
std::atomic<bool> region_failed = false;

// libvips's warnings (the decoders' complaints included) go nowhere: a load that fails
// says so in one line of its own.
void on_vips_message(const char*, GLogLevelFlags, const char* message, void*) {
    if (message == nullptr) return;
    if (std::strncmp(message, "error in tile", std::strlen("error in tile")) == 0) {
        region_failed = true;
    } else if (!warned.exchange(true)) {
        std::snprintf(first_warning, sizeof first_warning, "%s", message);
    }
}

void stop_vips() { vips_shutdown(); }

// Only the loaders of the five formats may run, whatever a file holds: every other loader
// is blocked by name, the modules' too. (Debian's libvips 8.14 counts the PNM loader as
// untrusted, so blocking the untrusted ones would be neither enough nor right.)
void block_other_loaders() {
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const PictureFormat& format : PICTURE_FORMATS) vips_operation_block_set(format.loader_class, FALSE);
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

bool start_vips(const char* name) {
    enum { NOT_TRIED, STARTED, FAILED };
    static int state = NOT_TRIED;
    if (state == NOT_TRIED) {
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), on_vips_message,
                          nullptr);
        setenv("VIPSHOME", PREFIX_WITHOUT_MODULES, 1);
        if (VIPS_INIT("panelpush") != 0) {
            report_not_started(name);
            state = FAILED;
            return false;
        }
        std::atexit(stop_vips);
        block_other_loaders();
        // Nothing is decoded twice in a run: no operation is worth keeping.
        vips_cache_set_max(0);
        vips_concurrency_set(VIPS_WORKERS);
        state = STARTED;
    }
    return state == STARTED;
}

// Reading ----------------------------------------------------------------------------------

// The format that the file's content is, of the five; nullptr when none. Only the five
// loaders' own tests look at it (TIFF's reads the first directory, the others the first
// bytes).
const PictureFormat* format_of_content(const char* name) {
    for (const PictureFormat& format : PICTURE_FORMATS) {
        if (vips_foreign_is_a(format.loader, name)) return &format;
    }
    return nullptr;
}

// Opens the picture with its format's loader, which reads the header only; the pixels
// are decoded, in order and once, when they are asked for, shrunk by shrink as they are.
// The loader is called by name, never chosen by libvips from the content, so that no
// other loader's test ever reads the file.
VipsImage* open_picture(const char* name, const PictureFormat& format, int shrink) {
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

// The factor to shrink by while decoding: libvips's own rule for its thumbnails, a power
// of two that leaves at least a factor of two to the resampling after it, which keeps the
// result smooth. 1 when the picture does not shrink by 4 or more.
int load_shrink(const PictureLayout& layout) {
    const double shrink = std::min(static_cast<double>(layout.width) / layout.decoded_width,
                                   static_cast<double>(layout.height) / layout.decoded_height);
    int factor = 1;
    while (factor < MOST_LOAD_SHRINK && factor * 4 <= shrink) factor *= 2;
    return factor;
}

// The decoded pixels as red, green, blue and alpha bytes; owned, released with g_free.
struct DecodedPicture {
    void* memory;
    PicturePixels pixels;
};

// Scaled to decoded size (turned upright as its orientation tag says, its colours brought
// to sRGB from an embedded profile, or from CMYK), then made four bands of bytes.
bool decode_picture(VipsImage* picture, const PictureLayout& layout, DecodedPicture& decoded) {
    VipsImage* context = vips_image_new();
    auto** step = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 4));
    const bool has_profile = vips_image_get_typeof(picture, VIPS_META_ICC_NAME) != 0;
    // Without a profile, the pixels are taken as sRGB as they are: a transform from sRGB
    // to sRGB would move the board's pure colours.
    const int scaled = has_profile ? vips_thumbnail_image(picture, &step[0], layout.decoded_width, "height",
                                                          layout.decoded_height, "size", VIPS_SIZE_FORCE,
                                                          "export_profile", "srgb", nullptr)
                                   : vips_thumbnail_image(picture, &step[0], layout.decoded_width, "height",
                                                          layout.decoded_height, "size", VIPS_SIZE_FORCE, nullptr);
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
    decoded.memory = made ? vips_image_write_to_memory(step[3], &size) : nullptr;
    const bool whole = decoded.memory != nullptr && step[3]->Xsize == layout.decoded_width &&
                       step[3]->Ysize == layout.decoded_height && step[3]->Bands == RGBA_BANDS &&
                       size == static_cast<std::size_t>(layout.decoded_width) * layout.decoded_height * RGBA_BANDS;
    g_object_unref(context);
    if (!whole || region_failed) {
        g_free(decoded.memory);
        decoded.memory = nullptr;
        return false;
    }
    decoded.pixels = {static_cast<const std::uint8_t*>(decoded.memory), layout.decoded_width, layout.decoded_height};
    return true;
}

void report_progress(const PictureFormat& format, const PictureLayout& layout) {
    std::printf("%s: picture %d x %d", format.name, layout.width, layout.height);
    if (layout.scaled_width == layout.width && layout.scaled_height == layout.height) {
        std::printf(", not scaled");
    } else {
        std::printf(", scaled to %d x %d", layout.scaled_width, layout.scaled_height);
    }
    if (layout.scaled_width > layout.image_width || layout.scaled_height > layout.image_height) {
        std::printf(", cut to %d x %d", layout.image_width, layout.image_height);
    } else if (layout.banner && layout.image_width > layout.scaled_width) {
        std::printf(", image width raised to %d", layout.image_width);
    }
    std::printf("\n");
}

// The picture decoded into an image of the layout, or nullptr after its message.
PackedImage* paint_decoded(const char* name, const PictureFormat& format, VipsImage* picture,
                           const PictureLayout& layout, bool dither) {
    DecodedPicture decoded = {};
    if (!decode_picture(picture, layout, decoded)) {
        report_damaged(name, format);
        return nullptr;
    }
    PackedImage* image = create_image(layout.image_width, layout.image_height);
    if (image != nullptr && !paint_picture(layout, decoded.pixels, dither, *image)) {
        release_image(image);
        image = nullptr;
    }
    g_free(decoded.memory);
    return image;
}

// The picture's size as it is shown: the orientation tag may turn it by a quarter.
void upright_size(VipsImage* picture, int& width, int& height) {
    const bool turned = vips_image_get_orientation_swap(picture);
    width = turned ? picture->Ysize : picture->Xsize;
    height = turned ? picture->Xsize : picture->Ysize;
}

PackedImage* load_opened(const char* name, const PictureFormat& format, const PictureSettings& settings,
                         VipsImage*& picture) {
    if ((picture = open_picture(name, format, 1)) == nullptr) {
        report_damaged(name, format);
        return nullptr;
    }
    if (static_cast<long long>(picture->Xsize) * picture->Ysize > PICTURE_MAX_PIXELS) {
        report_too_many_pixels(name, picture->Xsize, picture->Ysize);
        return nullptr;
    }
    int width, height;
    upright_size(picture, width, height);
    PictureLayout layout;
    if (plan_picture_layout(width, height, settings, layout) == LAYOUT_TOO_WIDE) {
        report_too_wide(name, layout);
        return nullptr;
    }
    const int shrink = format.shrink == SHRINK_NONE ? 1 : load_shrink(layout);
    if (shrink > 1) {
        g_object_unref(picture);
        if ((picture = open_picture(name, format, shrink)) == nullptr) {
            report_damaged(name, format);
            return nullptr;
        }
    }
    PackedImage* image = paint_decoded(name, format, picture, layout, settings.dither);
    if (image != nullptr) report_progress(format, layout);
    return image;
}

// The first bytes of the file, for the messages; false after perror("open(infile)") when
// it cannot be opened for reading.
struct FileHead {
    unsigned char bytes[PICTURE_SIGNATURE_BYTES];
    int length;
};

bool read_head(const char* name, FileHead& head) {
    std::FILE* stream = open_input_file(name);
    if (stream == nullptr) return false;
    head.length = static_cast<int>(std::fread(head.bytes, 1, sizeof head.bytes, stream));
    std::fclose(stream);
    return true;
}

// Says why the format's loader does not take the file: it is damaged where its header
// should be, or it holds another of the five formats, or none of them.
void report_refused(const char* name, const PictureFormat& format, const FileHead& head) {
    if (begins_as_format(format, head.bytes, head.length)) {
        report_unreadable_header(name, format);
    } else {
        report_not_the_format(name, format, format_of_content(name));
    }
}

}  // namespace

PackedImage* load_picture_image(const char* name, const PictureFormat& format, const PictureSettings& settings) {
    FileHead head;
    if (!read_head(name, head) || !start_vips(name)) return nullptr;
    vips_error_clear();
    region_failed = false;
    warned = false;
    // The loader runs only on what its own test takes: some of libvips's loaders abort
    // the process on what their test would refuse, such as an empty file.
    if (!vips_foreign_is_a(format.loader, name)) {
        report_refused(name, format, head);
        return nullptr;
    }
    VipsImage* picture = nullptr;
    PackedImage* image = load_opened(name, format, settings, picture);
    if (picture != nullptr) g_object_unref(picture);
    vips_error_clear();
    return image;
}
