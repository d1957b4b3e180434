#include "libpanel/loaders/gif/gif_blocks.h"

#include <cstring>

#include "libpanel/loaders/board_colors.h"

namespace {

constexpr std::size_t HEADER_BYTES = 13;
constexpr std::size_t DESCRIPTOR_BYTES = 9;
constexpr std::size_t MAX_SUB_BLOCK = 255;

constexpr int IMAGE_INTRODUCER = 0x2C;      // ','
constexpr int EXTENSION_INTRODUCER = 0x21;  // '!'
constexpr int TRAILER = 0x3B;               // ';'

constexpr int CONTROL_LABEL = 0xF9;
constexpr int APPLICATION_LABEL = 0xFF;

// The packed byte of the header and of the image descriptor.
constexpr std::uint8_t HAS_COLOR_TABLE = 0x80;
constexpr std::uint8_t INTERLACED = 0x40;
constexpr std::uint8_t TABLE_SIZE_FIELD = 0x07;

// Byte offsets within the header and the image descriptor.
constexpr std::size_t HEADER_WIDTH = 6;
constexpr std::size_t HEADER_HEIGHT = 8;
constexpr std::size_t HEADER_PACKED = 10;
constexpr std::size_t DESCRIPTOR_LEFT = 0;
constexpr std::size_t DESCRIPTOR_TOP = 2;
constexpr std::size_t DESCRIPTOR_WIDTH = 4;
constexpr std::size_t DESCRIPTOR_HEIGHT = 6;
constexpr std::size_t DESCRIPTOR_PACKED = 8;

// The graphic control extension's one sub-block: packed byte, delay, transparent index.
constexpr std::size_t CONTROL_BYTES = 4;
constexpr std::uint8_t CONTROL_TRANSPARENT = 0x01;
constexpr int CONTROL_DISPOSAL_SHIFT = 2;
constexpr std::uint8_t CONTROL_DISPOSAL_FIELD = 0x07;

// The looping application extension: an 11-byte identifier, then a sub-block of 1 and
// the loop count.
constexpr std::size_t APPLICATION_ID_BYTES = 11;
constexpr std::size_t LOOP_BYTES = 3;
constexpr std::uint8_t LOOP_SUB_BLOCK_ID = 1;

// Every read of the file's structure goes through here.
bool read_exactly(std::FILE* file, std::uint8_t* into, std::size_t count) {
    return std::fread(into, 1, count, file) == count;
}

int read_le16(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

// Entries of the colour table that a packed byte describes: 2^(n+1), n its low three bits.
int color_table_size(std::uint8_t packed) { return 2 << (packed & TABLE_SIZE_FIELD); }

bool is_loop_application(const std::uint8_t* id, std::size_t length) {
    return length == APPLICATION_ID_BYTES &&
           (std::memcmp(id, "NETSCAPE2.0", APPLICATION_ID_BYTES) == 0 ||
            std::memcmp(id, "ANIMEXTS1.0", APPLICATION_ID_BYTES) == 0);
}

// Takes what the index-th sub-block of an extension (0 the first) says.
void understand_sub_block(GifExtension& extension, int index, const std::uint8_t* block, std::size_t length,
                          bool& loop_application) {
    if (extension.label == CONTROL_LABEL && index == 0 && length >= CONTROL_BYTES) {
        extension.has_control = true;
        extension.control.disposal = (block[0] >> CONTROL_DISPOSAL_SHIFT) & CONTROL_DISPOSAL_FIELD;
        extension.control.has_transparency = (block[0] & CONTROL_TRANSPARENT) != 0;
        extension.control.delay_cs = read_le16(block + 1);
        extension.control.transparent_index = block[3];
    } else if (extension.label == APPLICATION_LABEL && index == 0) {
        loop_application = is_loop_application(block, length);
    } else if (loop_application && length >= LOOP_BYTES && block[0] == LOOP_SUB_BLOCK_ID && !extension.has_loop) {
        extension.has_loop = true;
        extension.loop_count = read_le16(block + 1);
    }
}

}  // namespace

GifHeaderResult read_gif_header(std::FILE* file, GifScreen& screen) {
    std::uint8_t header[HEADER_BYTES];
    if (!read_exactly(file, header, sizeof header)) return GIF_HEADER_CUT;
    if (std::memcmp(header, "GIF", 3) != 0) return GIF_HEADER_NOT_GIF;
    screen.width = read_le16(header + HEADER_WIDTH);
    screen.height = read_le16(header + HEADER_HEIGHT);
    screen.color_count = color_table_size(header[HEADER_PACKED]);
    screen.has_global_table = (header[HEADER_PACKED] & HAS_COLOR_TABLE) != 0;
    return GIF_HEADER_OK;
}

bool read_gif_color_table(std::FILE* file, GifColorTable& table, int count) {
    table.count = count;
    return read_exactly(file, table.rgb, static_cast<std::size_t>(count) * GIF_COLOR_ENTRY_BYTES);
}

int map_gif_colors(const GifColorTable& table, PixelCode* codes) {
    int out_of_range = 0;
    for (int index = 0; index < table.count && index < GIF_TABLE_ENTRIES; ++index) {
        const std::uint8_t* entry = table.rgb + static_cast<std::size_t>(index) * GIF_COLOR_ENTRY_BYTES;
        const int code = classify_gif_color(entry[0], entry[1], entry[2]);
        if (code == GIF_COLOR_OUT_OF_RANGE) ++out_of_range;
        codes[index] = code == GIF_COLOR_OUT_OF_RANGE ? PIXEL_DARK : static_cast<PixelCode>(code);
    }
    return out_of_range;
}

GifBlock read_gif_introducer(std::FILE* file) {
    // Each pass reads a byte, so the end of the file ends the loop.
    for (std::uint8_t introducer;;) {
        if (!read_exactly(file, &introducer, 1)) return GIF_BLOCK_CUT;
        if (introducer == IMAGE_INTRODUCER) return GIF_BLOCK_IMAGE;
        if (introducer == EXTENSION_INTRODUCER) return GIF_BLOCK_EXTENSION;
        if (introducer == TRAILER) return GIF_BLOCK_TRAILER;
    }
}

bool read_gif_extension(std::FILE* file, GifExtension& extension) {
    extension = {};
    std::uint8_t block[MAX_SUB_BLOCK];
    if (!read_exactly(file, block, 1)) return false;
    extension.label = block[0];
    bool loop_application = false;
    // Each pass reads at least the length byte, so the end of the file ends the loop.
    for (int index = 0;; ++index) {
        std::uint8_t length;
        if (!read_exactly(file, &length, 1)) return false;
        if (length == 0) return true;
        if (!read_exactly(file, block, length)) return false;
        understand_sub_block(extension, index, block, length, loop_application);
    }
}

bool read_gif_descriptor(std::FILE* file, GifDescriptor& descriptor) {
    std::uint8_t bytes[DESCRIPTOR_BYTES];
    if (!read_exactly(file, bytes, sizeof bytes)) return false;
    const std::uint8_t packed = bytes[DESCRIPTOR_PACKED];
    descriptor.left = read_le16(bytes + DESCRIPTOR_LEFT);
    descriptor.top = read_le16(bytes + DESCRIPTOR_TOP);
    descriptor.width = read_le16(bytes + DESCRIPTOR_WIDTH);
    descriptor.height = read_le16(bytes + DESCRIPTOR_HEIGHT);
    descriptor.interlaced = (packed & INTERLACED) != 0;
    descriptor.has_local_table = (packed & HAS_COLOR_TABLE) != 0;
    descriptor.local_count = color_table_size(packed);
    return true;
}

bool skip_gif_sub_blocks(std::FILE* file) {
    std::uint8_t block[MAX_SUB_BLOCK];
    for (;;) {
        std::uint8_t length;
        if (!read_exactly(file, &length, 1)) return false;
        if (length == 0) return true;
        if (!read_exactly(file, block, length)) return false;
    }
}

int gif_picture_row(int delivered, int height, bool interlaced) {
    if (delivered < 0 || delivered >= height) return -1;
    if (!interlaced) return delivered;
    struct Pass {
        int first, step;
    };
    static constexpr Pass PASSES[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    int before = 0;   // rows of the earlier passes
    for (const Pass& pass : PASSES) {
        const int rows = height > pass.first ? (height - pass.first + pass.step - 1) / pass.step : 0;
        if (delivered < before + rows) return pass.first + (delivered - before) * pass.step;
        before += rows;
    }
    return -1;   // not reached: the four passes hold height rows
}
