#include "libpanel/loaders/pictures/picture_loader.h"

#include <algorithm>
#include <cstdio>

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/pictures/decode_memory.h"
#include "libpanel/loaders/pictures/picture_layout.h"
#include "libpanel/loaders/pictures/picture_module.h"
#include "libpanel/report/report.h"

namespace {

// The largest factor a loader shrinks by while it decodes (JPEG's 1/8 scaled decoding).
constexpr int MOST_LOAD_SHRINK = 8;

// Failures, each one line on standard error that names the file ------------------------------

void report_no_decoder(const char* name, const char* format_name, const DecoderReason& reason) {
    report(REPORT_ERROR, "%s: this build of panelpush reads no %s pictures (%s)\n", name, format_name, reason.text);
}

void report_not_started(const char* name, const DecoderReason& reason) {
    report(REPORT_ERROR, "%s: libvips did not start (%s)\n", name, reason.text);
}

void report_not_the_format(const char* name, const PictureFormat& format, const PictureFormat* holds) {
    if (holds != nullptr) {
        report(REPORT_ERROR, "%s: not a %s picture but a %s one\n", name, format.name, holds->name);
    } else {
        report(REPORT_ERROR, "%s: not a %s picture\n", name, format.name);
    }
}

void report_too_many_pixels(const char* name, int width, int height) {
    report(REPORT_ERROR, "%s: %d x %d pixels, more than the %lld a picture may have\n", name, width, height,
                 PICTURE_MAX_PIXELS);
}

}  // namespace

void report_picture_too_wide(const char* name, const PictureLayout& layout) {
    report(REPORT_ERROR, "%s: %d x %d pixels would be %d pixels wide on the board, more than %d\n", name,
                 layout.width, layout.height, layout.scaled_width, PICTURE_MAX_IMAGE_WIDTH);
}

namespace {

// A file that begins as the format does, but whose header its loader's test cannot read.
void report_unreadable_header(const char* name, const PictureFormat& format) {
    report(REPORT_ERROR, "%s: damaged %s picture (its header cannot be read)\n", name, format.name);
}

// The decoder's reason, where it gave one, says what went wrong.
void report_damaged(const char* name, const PictureFormat& format, const DecoderReason& reason) {
    if (reason.text[0] != '\0') {
        report(REPORT_ERROR, "%s: damaged %s picture (%s)\n", name, format.name, reason.text);
    } else {
        report(REPORT_ERROR, "%s: damaged %s picture\n", name, format.name);
    }
}

}  // namespace

void report_picture_line(const char* format_name, const PictureLayout& layout) {
    report(REPORT_PROGRESS, "%s: picture %d x %d", format_name, layout.width, layout.height);
    if (layout.scaled_width == layout.width && layout.scaled_height == layout.height) {
        report(REPORT_PROGRESS, ", not scaled");
    } else {
        report(REPORT_PROGRESS, ", scaled to %d x %d", layout.scaled_width, layout.scaled_height);
    }
    if (layout.scaled_width > layout.image_width || layout.scaled_height > layout.image_height) {
        report(REPORT_PROGRESS, ", cut to %d x %d", layout.image_width, layout.image_height);
    } else if (layout.banner && layout.left == 0 && layout.image_width > layout.scaled_width) {
        // Only a still's: a scrolled picture's image has its dark columns before it besides.
        report(REPORT_PROGRESS, ", image width raised to %d", layout.image_width);
    }
    report(REPORT_PROGRESS, "\n");
}

namespace {

// Reading ----------------------------------------------------------------------------------

// The format that the file's content is, of the five; nullptr when none. Only the five
// loaders' own tests look at it.
const PictureFormat* format_of_content(const PictureDecoder& decoder, const char* path) {
    for (const PictureFormat& format : PICTURE_FORMATS) {
        if (decoder.takes(&format, path)) return &format;
    }
    return nullptr;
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

// The picture decoded into an image of the layout, or nullptr after its message.
PackedImage* paint_decoded(const char* name, const PictureFormat& format, const PictureDecoder& decoder,
                           const OpenedPicture& picture, const PictureLayout& layout, bool dither) {
    DecodedPixels decoded = {};
    DecoderReason reason = {};
    if (!decoder.decode(&picture, layout.decoded_width, layout.decoded_height, &decoded, &reason)) {
        report_damaged(name, format, reason);
        return nullptr;
    }
    const PicturePixels pixels = {static_cast<const std::uint8_t*>(decoded.memory), decoded.width, decoded.height};
    PackedImage* image = create_image(layout.image_width, layout.image_height);
    if (image != nullptr && !paint_picture(layout, pixels, dither, *image)) {
        release_image(image);
        image = nullptr;
    }
    decoder.release_pixels(&decoded);
    return image;
}

// Opens the picture, header only, first to plan its layout and then, where the decoder may
// shrink it while decoding, again at that shrink; decodes and paints it.
PackedImage* load_opened(const InputName& input, const PictureFormat& format, const PictureSettings& settings,
                         const PictureDecoder& decoder, OpenedPicture& picture) {
    const char* name = input.shown;
    DecoderReason reason = {};
    if (!decoder.open(input.path, &format, 1, &picture, &reason)) {
        report_damaged(name, format, reason);
        return nullptr;
    }
    if (static_cast<long long>(picture.width) * picture.height > PICTURE_MAX_PIXELS) {
        report_too_many_pixels(name, picture.width, picture.height);
        return nullptr;
    }
    PictureLayout layout;
    if (plan_picture_layout(picture.upright_width, picture.upright_height, settings, layout) == LAYOUT_TOO_WIDE) {
        report_picture_too_wide(name, layout);
        return nullptr;
    }
    const int shrink = format.shrink == SHRINK_NONE ? 1 : load_shrink(layout);
    if (shrink > 1) {
        decoder.close(&picture);
        if (!decoder.open(input.path, &format, shrink, &picture, &reason)) {
            report_damaged(name, format, reason);
            return nullptr;
        }
    }
    PackedImage* image = paint_decoded(name, format, decoder, picture, layout, settings.dither);
    if (image != nullptr) report_picture_line(format.name, layout);
    return image;
}

// The first bytes of the file, for the messages; false after perror("open(infile)") when
// it cannot be opened for reading.
struct FileHead {
    unsigned char bytes[PICTURE_SIGNATURE_BYTES];
    int length;
};

bool read_head(const char* path, FileHead& head) {
    std::FILE* stream = open_input_file(path);
    if (stream == nullptr) return false;
    head.length = static_cast<int>(std::fread(head.bytes, 1, sizeof head.bytes, stream));
    std::fclose(stream);
    return true;
}

// Says why the format's loader does not take the file: it is damaged where its header
// should be, or it holds another of the five formats, or none of them.
void report_refused(const InputName& input, const PictureFormat& format, const PictureDecoder& decoder,
                    const FileHead& head) {
    if (begins_as_format(format, head.bytes, head.length)) {
        report_unreadable_header(input.shown, format);
    } else {
        report_not_the_format(input.shown, format, format_of_content(decoder, input.path));
    }
}

// Runs the format's own check of the whole file, where it has one; false after the line
// that says why the file is damaged.
bool passes_own_check(const InputName& input, const PictureFormat& format) {
    if (format.check_whole == nullptr) return true;
    std::FILE* stream = open_input_file(input.path);
    if (stream == nullptr) return false;
    FileDamage damage = {};
    const bool whole = format.check_whole(stream, damage);
    std::fclose(stream);
    if (!whole) report(REPORT_ERROR, "%s: damaged %s picture (%s)\n", input.shown, format.name, damage.reason);
    return whole;
}

// What the format's decoder will hold at once, from the header; false after the line that
// says why it would be too much.
bool decodes_within_bound(const InputName& input, const PictureFormat& format) {
    std::FILE* stream = open_input_file(input.path);
    if (stream == nullptr) return false;
    DecodeMemory memory = {};
    const bool estimated = format.decode_memory(stream, memory);
    std::fclose(stream);
    if (!estimated || memory.bytes <= PICTURE_MAX_DECODE_BYTES) return true;
    constexpr long long MB = 1024 * 1024;
    report(REPORT_ERROR, "%s: this %s of %d x %d pixels would take %lld MB to decode, more than the %lld MB a picture may take\n",
           input.shown, memory.kind, memory.width, memory.height, (memory.bytes + MB - 1) / MB,
           PICTURE_MAX_DECODE_BYTES / MB);
    return false;
}

}  // namespace

const PictureDecoder* started_picture_decoder(const char* name, const char* format_name) {
    DecoderReason reason = {};
    const PictureDecoder* decoder = open_picture_decoder(reason);
    if (decoder == nullptr) {
        report_no_decoder(name, format_name, reason);
        return nullptr;
    }
    if (!decoder->start(PICTURE_FORMATS, PICTURE_FORMAT_COUNT, &reason)) {
        report_not_started(name, reason);
        return nullptr;
    }
    decoder->begin_load();
    return decoder;
}

PackedImage* load_picture_image(const InputName& input, const PictureFormat& format, const PictureSettings& settings) {
    const PictureDecoder* decoder = started_picture_decoder(input.shown, format.name);
    FileHead head;
    if (decoder == nullptr || !read_head(input.path, head)) return nullptr;
    // The loader runs only on what its own test takes.
    if (!decoder->takes(&format, input.path)) {
        report_refused(input, format, *decoder, head);
        return nullptr;
    }
    // The header decides what is too much before the whole file is read.
    if (!decodes_within_bound(input, format) || !passes_own_check(input, format)) return nullptr;
    OpenedPicture picture = {};
    PackedImage* image = load_opened(input, format, settings, *decoder, picture);
    decoder->close(&picture);
    return image;
}
