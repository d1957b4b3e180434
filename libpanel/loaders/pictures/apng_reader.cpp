#include "libpanel/loaders/pictures/apng_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>


namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t CHUNK_HEAD_BYTES = 8;     // length and type
constexpr std::size_t CHUNK_CRC_BYTES = 4;
constexpr std::uint32_t HEADER_BYTES = 13;      // IHDR's data
constexpr std::uint32_t ANIMATION_CONTROL_BYTES = 8;
constexpr std::uint32_t FRAME_CONTROL_BYTES = 26;
constexpr std::uint32_t SEQUENCE_BYTES = 4;     // before an fdAT chunk's data
constexpr std::uint32_t LARGEST_CHUNK = 0x7FFFFFFF;   // the PNG standard's bound on a chunk's length
// The chunks that every frame's PNG holds (palette, transparency, colour profile, ...).
constexpr std::size_t MAX_SHARED_BYTES = 16 * 1024 * 1024;
constexpr int BYTES_PER_PIXEL = 4;
constexpr int FULL = 255;

enum Dispose { DISPOSE_NONE, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS };
enum Blend { BLEND_SOURCE, BLEND_OVER };

// What a frame control chunk says; the place lies within the canvas.
struct FrameControl {
    std::uint32_t width, height, left, top;
    int delay_ms;
    int dispose;
    int blend;
};

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table = {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

// The CRC-32 of PNG chunks, over the type and the data.
std::uint32_t chunk_crc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t read_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}
int read_be16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}


// A chunk whose length and type have been read; its data, then its CRC, follow at offset.
struct Chunk {
    long start;              // where its length stands
    std::uint32_t length;
    char type[5];
};

enum ChunkHead { CHUNK_HEAD_READ, CHUNK_FILE_ENDS, CHUNK_HEAD_DAMAGED };

ChunkHead read_chunk_head(std::FILE* file, Chunk& chunk, FileDamage& damage) {
    chunk.start = std::ftell(file);
    std::uint8_t head[CHUNK_HEAD_BYTES];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (got == 0) return CHUNK_FILE_ENDS;
    if (got < sizeof head) {
        file_damaged(damage, "it ends within a chunk's head");
        return CHUNK_HEAD_DAMAGED;
    }
    chunk.length = read_be32(head);
    std::memcpy(chunk.type, head + 4, 4);
    chunk.type[4] = '\0';
    if (chunk.length > LARGEST_CHUNK) {
        file_damaged(damage, "its chunk %s claims %u bytes", chunk.type, chunk.length);
        return CHUNK_HEAD_DAMAGED;
    }
    return CHUNK_HEAD_READ;
}

bool is_chunk(const Chunk& chunk, const char* type) { return std::memcmp(chunk.type, type, 4) == 0; }

// Reads the chunk's data onto the end of into, and its CRC, which must hold; false with
// the reason. A chunk longer than most is refused before anything is held for it.
bool read_chunk_data(std::FILE* file, const Chunk& chunk, std::size_t most, std::vector<std::uint8_t>& into,
                     FileDamage& damage) {
    if (chunk.length > most) {
        return file_damaged(damage, "its chunk %s claims %u bytes, more than %zu", chunk.type, chunk.length, most);
    }
    // Nor is anything held for bytes that the file does not have.
    struct stat status;
    const long at_data = std::ftell(file);
    if (fstat(fileno(file), &status) != 0 || at_data < 0 ||
        static_cast<long long>(chunk.length + CHUNK_CRC_BYTES) > static_cast<long long>(status.st_size) - at_data) {
        return file_damaged(damage, "it ends within its chunk %s", chunk.type);
    }
    const std::size_t at = into.size();
    into.resize(at + chunk.length + CHUNK_CRC_BYTES);
    if (std::fread(into.data() + at, 1, chunk.length + CHUNK_CRC_BYTES, file) != chunk.length + CHUNK_CRC_BYTES) {
        into.resize(at);
        return file_damaged(damage, "it ends within its chunk %s", chunk.type);
    }
    const std::uint32_t stored = read_be32(into.data() + at + chunk.length);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) crc = CRC_TABLE[(crc ^ static_cast<std::uint8_t>(chunk.type[i])) & 0xFF] ^ (crc >> 8);
    for (std::size_t i = 0; i < chunk.length; ++i) crc = CRC_TABLE[(crc ^ into[at + i]) & 0xFF] ^ (crc >> 8);
    into.resize(at + chunk.length);
    if ((crc ^ 0xFFFFFFFFu) != stored) return file_damaged(damage, "its chunk %s fails its checksum", chunk.type);
    return true;
}

bool skip_chunk(std::FILE* file, const Chunk& chunk, FileDamage& damage) {
    if (std::fseek(file, static_cast<long>(chunk.length + CHUNK_CRC_BYTES), SEEK_CUR) != 0) {
        return file_damaged(damage, "it cannot be read past its chunk %s", chunk.type);
    }
    return true;
}

}  // namespace

// Invariants: canvas (and before, once a frame restores what it covered) holds width x
// height pixels of four bytes; the file stands at a chunk's head between two calls.
struct ApngReader {
    std::FILE* file;
    const PictureDecoder* decoder;
    std::uint8_t header[HEADER_BYTES];   // IHDR's data
    int width, height;                   // of the canvas
    int play_count;
    std::vector<std::uint8_t> shared;    // whole chunks (head, data, CRC) between IHDR and the
                                         // image data, but the animation's own
    long first_frame;                    // where the first frame's chunks begin
    bool default_image_is_frame;         // a frame control came before the image data
    std::uint8_t* canvas;
    std::uint8_t* before;                // what the frame shown last covered; nullptr until
                                         // a frame restores it
    std::vector<std::uint8_t> png;       // the frame being read, as a PNG of its own
    int frame_number;                    // frames read in this play
    bool disposal_owed;                  // by the frame shown last
    FrameControl shown;                  // its control
};

namespace {

std::size_t canvas_bytes(const ApngReader& reader) {
    return static_cast<std::size_t>(reader.width) * static_cast<std::size_t>(reader.height) * BYTES_PER_PIXEL;
}

std::uint8_t* canvas_at(const ApngReader& reader, std::uint8_t* pixels, std::uint32_t x, std::uint32_t y) {
    return pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(reader.width) + x) * BYTES_PER_PIXEL;
}

// Reads the header and the chunks up to the image data. Whatever stops the reading before
// an animation control chunk has been met makes the file a still, whose load says what
// is wrong with it; past that the file is damaged.
ApngOpen read_to_image_data(ApngReader& reader, long long max_pixels, FileDamage& damage) {
    std::uint8_t signature[sizeof PNG_SIGNATURE];
    if (std::fread(signature, 1, sizeof signature, reader.file) != sizeof signature ||
        std::memcmp(signature, PNG_SIGNATURE, sizeof signature) != 0) {
        return APNG_STILL;
    }
    Chunk chunk;
    std::vector<std::uint8_t> data;
    if (read_chunk_head(reader.file, chunk, damage) != CHUNK_HEAD_READ || !is_chunk(chunk, "IHDR") ||
        chunk.length != HEADER_BYTES || !read_chunk_data(reader.file, chunk, HEADER_BYTES, data, damage)) {
        return APNG_STILL;
    }
    std::memcpy(reader.header, data.data(), HEADER_BYTES);
    const std::uint32_t width = read_be32(reader.header), height = read_be32(reader.header + 4);
    if (width == 0 || height == 0 || width > LARGEST_CHUNK || height > LARGEST_CHUNK) return APNG_STILL;
    reader.width = static_cast<int>(width);
    reader.height = static_cast<int>(height);
    bool animated = false;
    reader.first_frame = -1;
    // Each pass reads a chunk or ends the loop.
    for (;;) {
        const ChunkHead head = read_chunk_head(reader.file, chunk, damage);
        if (head == CHUNK_FILE_ENDS || is_chunk(chunk, "IEND")) file_damaged(damage, "it ends before its image data");
        if (head != CHUNK_HEAD_READ || is_chunk(chunk, "IEND")) return animated ? APNG_DAMAGED : APNG_STILL;
        if (is_chunk(chunk, "IDAT")) break;
        data.clear();
        // The chunks read here are kept for every frame, within MAX_SHARED_BYTES in all.
        const std::size_t room = MAX_SHARED_BYTES - std::min(reader.shared.size() + CHUNK_HEAD_BYTES + CHUNK_CRC_BYTES, MAX_SHARED_BYTES);
        if (!read_chunk_data(reader.file, chunk, room, data, damage)) return animated ? APNG_DAMAGED : APNG_STILL;
        if (is_chunk(chunk, "acTL") && chunk.length == ANIMATION_CONTROL_BYTES) {
            animated = true;
            reader.play_count = static_cast<int>(std::min<std::uint32_t>(read_be32(data.data() + 4), 1u << 30));
        } else if (is_chunk(chunk, "fcTL")) {
            reader.first_frame = chunk.start;
            reader.default_image_is_frame = true;
        } else {
            append_be32(reader.shared, chunk.length);
            reader.shared.insert(reader.shared.end(), chunk.type, chunk.type + 4);
            reader.shared.insert(reader.shared.end(), data.begin(), data.end());
            append_be32(reader.shared, chunk_crc(reader.shared.data() + reader.shared.size() - chunk.length - 4,
                                                 chunk.length + 4));
        }
    }
    if (!animated) return APNG_STILL;
    if (static_cast<long long>(width) * height > max_pixels) return APNG_TOO_LARGE;
    if (reader.first_frame < 0) reader.first_frame = chunk.start;
    if (std::fseek(reader.file, reader.first_frame, SEEK_SET) != 0) {
        file_damaged(damage, "it cannot go back to its first frame: %s", std::strerror(errno));
        return APNG_DAMAGED;
    }
    return APNG_ANIMATED;
}

bool read_frame_control(ApngReader& reader, const Chunk& chunk, FrameControl& control, FileDamage& damage) {
    std::vector<std::uint8_t> data;
    if (!read_chunk_data(reader.file, chunk, FRAME_CONTROL_BYTES, data, damage)) return false;
    const int number = reader.frame_number + 1;
    if (chunk.length != FRAME_CONTROL_BYTES) return file_damaged(damage, "the control of frame %d is damaged", number);
    const std::uint8_t* d = data.data();
    control = {read_be32(d + 4), read_be32(d + 8), read_be32(d + 12), read_be32(d + 16), 0, d[24], d[25]};
    const long long right = static_cast<long long>(control.left) + control.width;
    const long long bottom = static_cast<long long>(control.top) + control.height;
    if (control.width == 0 || control.height == 0 || right > reader.width || bottom > reader.height ||
        control.dispose > DISPOSE_PREVIOUS || control.blend > BLEND_OVER) {
        return file_damaged(damage, "frame %d lies outside the canvas or names no disposal or blending", number);
    }
    const int numerator = read_be16(d + 20), denominator = read_be16(d + 22);
    // A denominator of 0 counts hundredths.
    const int per_second = denominator == 0 ? 100 : denominator;
    control.delay_ms = static_cast<int>((numerator * 1000LL + per_second / 2) / per_second);
    return true;
}

// Starts the frame's PNG: the signature, the header at the frame's size, the shared chunks
// and the head of the one IDAT chunk that the frame's data follow.
void begin_frame_png(ApngReader& reader, const FrameControl& control) {
    std::vector<std::uint8_t>& png = reader.png;
    png.assign(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    append_be32(png, HEADER_BYTES);
    const std::size_t header_at = png.size();
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    append_be32(png, control.width);
    append_be32(png, control.height);
    png.insert(png.end(), reader.header + 8, reader.header + HEADER_BYTES);
    append_be32(png, chunk_crc(png.data() + header_at, HEADER_BYTES + 4));
    png.insert(png.end(), reader.shared.begin(), reader.shared.end());
    append_be32(png, 0);   // the length, set once the data are in
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
}

// Ends the IDAT chunk (its length and CRC) and adds IEND.
void end_frame_png(std::vector<std::uint8_t>& png, std::size_t data_at) {
    const std::size_t length = png.size() - data_at;
    const std::uint32_t crc = chunk_crc(png.data() + data_at - 4, length + 4);
    for (int i = 0; i < 4; ++i) png[data_at - 8 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    append_be32(png, crc);
    append_be32(png, 0);
    png.insert(png.end(), {'I', 'E', 'N', 'D'});
    append_be32(png, chunk_crc(png.data() + png.size() - 4, 4));
}

// Reads the next frame's control and data into the frame's PNG, up to the next frame's
// control or the end of the file, where the file is left standing.
AnimationFrameStep read_frame(ApngReader& reader, FrameControl& control, FileDamage& damage) {
    bool controlled = false;
    std::size_t data_at = 0;
    const int number = reader.frame_number + 1;
    // Each pass reads or skips a chunk, or ends the loop.
    for (;;) {
        Chunk chunk;
        const ChunkHead head = read_chunk_head(reader.file, chunk, damage);
        if (head == CHUNK_HEAD_DAMAGED) return ANIMATION_FRAME_DAMAGED;
        const bool ends = head == CHUNK_FILE_ENDS || is_chunk(chunk, "IEND");
        if (ends || (controlled && is_chunk(chunk, "fcTL"))) {
            if (!controlled) return ANIMATION_FRAMES_OVER;
            // The next read begins with this chunk again.
            if (head == CHUNK_HEAD_READ && std::fseek(reader.file, chunk.start, SEEK_SET) != 0) {
                file_damaged(damage, "it cannot be read on after frame %d", number);
                return ANIMATION_FRAME_DAMAGED;
            }
            if (reader.png.size() == data_at) {
                file_damaged(damage, "frame %d has no data", number);
                return ANIMATION_FRAME_DAMAGED;
            }
            end_frame_png(reader.png, data_at);
            return ANIMATION_FRAME_MADE;
        }
        bool read = true;
        const bool default_image = is_chunk(chunk, "IDAT") && reader.default_image_is_frame && reader.frame_number == 0;
        if (is_chunk(chunk, "fcTL")) {
            read = read_frame_control(reader, chunk, control, damage);
            controlled = read;
            if (read) begin_frame_png(reader, control);
            data_at = reader.png.size();
        } else if (controlled && (default_image || is_chunk(chunk, "fdAT"))) {
            if (reader.png.size() - data_at + chunk.length > APNG_MAX_FRAME_BYTES) {
                file_damaged(damage, "frame %d holds more than %lld bytes", number, APNG_MAX_FRAME_BYTES);
                return ANIMATION_FRAME_DAMAGED;
            }
            const std::size_t at = reader.png.size();
            read = read_chunk_data(reader.file, chunk, APNG_MAX_FRAME_BYTES, reader.png, damage);
            // An fdAT chunk's data follow its sequence number.
            if (read && is_chunk(chunk, "fdAT")) {
                if (chunk.length < SEQUENCE_BYTES) {
                    file_damaged(damage, "frame %d has a damaged data chunk", number);
                    return ANIMATION_FRAME_DAMAGED;
                }
                reader.png.erase(reader.png.begin() + static_cast<long>(at), reader.png.begin() + static_cast<long>(at + SEQUENCE_BYTES));
            }
        } else {
            read = skip_chunk(reader.file, chunk, damage);
        }
        if (!read) return ANIMATION_FRAME_DAMAGED;
    }
}

// Disposes of the frame shown last: its place cleared to transparent, or put back.
void dispose_shown_frame(ApngReader& reader) {
    if (!reader.disposal_owed) return;
    reader.disposal_owed = false;
    const FrameControl& shown = reader.shown;
    if (shown.dispose == DISPOSE_NONE) return;
    const std::size_t bytes = static_cast<std::size_t>(shown.width) * BYTES_PER_PIXEL;
    for (std::uint32_t y = shown.top; y < shown.top + shown.height; ++y) {
        std::uint8_t* row = canvas_at(reader, reader.canvas, shown.left, y);
        if (shown.dispose == DISPOSE_BACKGROUND) {
            std::memset(row, 0, bytes);
        } else {
            std::memcpy(row, canvas_at(reader, reader.before, shown.left, y), bytes);
        }
    }
}

// One pixel laid over another, neither premultiplied.
void blend_over(std::uint8_t* under, const std::uint8_t* over) {
    const int over_alpha = over[3];
    if (over_alpha == FULL) {
        std::memcpy(under, over, BYTES_PER_PIXEL);
        return;
    }
    if (over_alpha == 0) return;
    const int under_weight = under[3] * (FULL - over_alpha);   // under's alpha, times what shows of it
    const int alpha = over_alpha + (under_weight + FULL / 2) / FULL;
    const int denominator = alpha * FULL;
    for (int c = 0; c < 3; ++c) {
        under[c] = static_cast<std::uint8_t>((over[c] * over_alpha * FULL + under[c] * under_weight + denominator / 2) /
                                             denominator);
    }
    under[3] = static_cast<std::uint8_t>(alpha);
}

// Draws the decoded frame (control.width x control.height) at its place.
void draw_frame(ApngReader& reader, const FrameControl& control, const std::uint8_t* frame) {
    const std::size_t row_bytes = static_cast<std::size_t>(control.width) * BYTES_PER_PIXEL;
    for (std::uint32_t y = 0; y < control.height; ++y) {
        std::uint8_t* out = canvas_at(reader, reader.canvas, control.left, control.top + y);
        const std::uint8_t* in = frame + y * row_bytes;
        if (control.blend == BLEND_SOURCE) {
            std::memcpy(out, in, row_bytes);
            continue;
        }
        for (std::uint32_t x = 0; x < control.width; ++x) blend_over(out + x * BYTES_PER_PIXEL, in + x * BYTES_PER_PIXEL);
    }
}

// Keeps what the frame will cover, for a frame that puts it back.
bool keep_covered(ApngReader& reader, const FrameControl& control, FileDamage& damage) {
    if (reader.before == nullptr) {
        reader.before = static_cast<std::uint8_t*>(std::malloc(canvas_bytes(reader)));
        if (reader.before == nullptr) return file_damaged(damage, "out of memory");
    }
    const std::size_t bytes = static_cast<std::size_t>(control.width) * BYTES_PER_PIXEL;
    for (std::uint32_t y = control.top; y < control.top + control.height; ++y) {
        std::memcpy(canvas_at(reader, reader.before, control.left, y), canvas_at(reader, reader.canvas, control.left, y),
                    bytes);
    }
    return true;
}

}  // namespace

ApngOpen open_apng(const char* path, const PictureDecoder& decoder, long long max_pixels, ApngReader*& reader,
                   int& width, int& height, FileDamage& damage) {
    reader = nullptr;
    damage.reason[0] = '\0';
    auto* opened = new (std::nothrow) ApngReader{};
    if (opened == nullptr) {
        file_damaged(damage, "out of memory");
        return APNG_DAMAGED;
    }
    opened->decoder = &decoder;
    opened->file = std::fopen(path, "rb");
    // A file that cannot be opened is left to the still's load, which says why.
    ApngOpen result = opened->file == nullptr ? APNG_STILL : read_to_image_data(*opened, max_pixels, damage);
    if (result == APNG_ANIMATED) {
        opened->canvas = static_cast<std::uint8_t*>(std::calloc(canvas_bytes(*opened), 1));
        if (opened->canvas == nullptr) {
            file_damaged(damage, "out of memory");
            result = APNG_DAMAGED;
        }
    }
    width = opened->width;
    height = opened->height;
    if (result != APNG_ANIMATED) {
        close_apng(opened);
        return result;
    }
    reader = opened;
    return APNG_ANIMATED;
}

int apng_play_count(const ApngReader& reader) { return reader.play_count; }

AnimationFrameStep next_apng_frame(ApngReader& reader, const unsigned char*& canvas, int& delay_ms,
                                   FileDamage& damage) {
    FrameControl control = {};
    const AnimationFrameStep step = read_frame(reader, control, damage);
    if (step != ANIMATION_FRAME_MADE) return step;
    const int number = reader.frame_number + 1;
    DecodedPixels frame = {};
    DecoderReason reason = {};
    if (!reader.decoder->decode_png(reader.png.data(), reader.png.size(), &frame, &reason)) {
        file_damaged(damage, "frame %d cannot be decoded (%s)", number, reason.text);
        return ANIMATION_FRAME_DAMAGED;
    }
    dispose_shown_frame(reader);
    // The first frame's disposal that puts back what it covered puts back the transparent
    // canvas of the play's start.
    if (reader.frame_number == 0 && control.dispose == DISPOSE_PREVIOUS) control.dispose = DISPOSE_BACKGROUND;
    bool drawn = static_cast<std::uint32_t>(frame.width) == control.width &&
                 static_cast<std::uint32_t>(frame.height) == control.height;
    if (!drawn) file_damaged(damage, "frame %d decodes to another size than its control says", number);
    if (drawn && control.dispose == DISPOSE_PREVIOUS) drawn = keep_covered(reader, control, damage);
    if (drawn) draw_frame(reader, control, static_cast<const std::uint8_t*>(frame.memory));
    reader.decoder->release_pixels(&frame);
    if (!drawn) return ANIMATION_FRAME_DAMAGED;
    reader.shown = control;
    reader.disposal_owed = true;
    ++reader.frame_number;
    canvas = reader.canvas;
    delay_ms = control.delay_ms;
    return ANIMATION_FRAME_MADE;
}

bool rewind_apng(ApngReader& reader, FileDamage& damage) {
    if (std::fseek(reader.file, reader.first_frame, SEEK_SET) != 0) {
        return file_damaged(damage, "it cannot go back to its first frame: %s", std::strerror(errno));
    }
    std::memset(reader.canvas, 0, canvas_bytes(reader));
    reader.frame_number = 0;
    reader.disposal_owed = false;
    return true;
}

void close_apng(ApngReader* reader) {
    if (reader == nullptr) return;
    if (reader->file != nullptr) std::fclose(reader->file);
    std::free(reader->canvas);
    std::free(reader->before);
    delete reader;
}
