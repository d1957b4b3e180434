#include "libpanel/loaders/pictures/pnm_check.h"

#include <cstdint>

#include "libpanel/loaders/pictures/decode_memory.h"
#include "libpanel/loaders/pictures/picture_loader.h"

namespace {

constexpr long long LARGEST_SIDE = 2147483647;
constexpr long long LARGEST_MAXVAL = 65535;
constexpr int LONGEST_SCALE = 32;   // characters of PFM's scale, a real number

// What the second byte of the magic number says.
struct PnmKind {
    char letter;
    bool plain;      // values written as decimal text; else raw bytes
    int channels;    // 1 grey or bits, 3 colour
    bool bits;       // PBM: no largest value; raw rows are packed 8 pixels a byte
    bool floats;     // PFM: a scale instead of the largest value, 4 bytes a sample
};
constexpr PnmKind KINDS[] = {
    {'1', true, 1, true, false},   {'2', true, 1, false, false},  {'3', true, 3, false, false},
    {'4', false, 1, true, false},  {'5', false, 1, false, false}, {'6', false, 3, false, false},
    {'f', false, 1, false, true},  {'F', false, 3, false, true},
};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }


// The first byte of the next token: past blanks and comments (a '#' to the end of its
// line). EOF when the file ends first. Each pass reads a byte, so the end ends the loop.
int token_start(std::FILE* file) {
    for (;;) {
        int c = getc_unlocked(file);
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') c = getc_unlocked(file);
            if (c == EOF) return EOF;
            continue;
        }
        if (!is_blank(c)) return c;
    }
}

enum NumberRead { NUMBER_READ, NUMBER_MISSING, NUMBER_BAD };

// A whole number from 1 to largest, ended by a blank (or, where a comment may follow, a
// '#'), which is read too. Digits past largest are not read on.
NumberRead read_number(std::FILE* file, long long largest, long long& value, bool last) {
    int c = token_start(file);
    if (c == EOF) return NUMBER_MISSING;
    value = 0;
    for (; is_digit(c); c = getc_unlocked(file)) {
        value = value * 10 + (c - '0');
        if (value > largest) return NUMBER_BAD;
    }
    const bool ended = c == EOF || is_blank(c) || (!last && c == '#');
    if (c == '#') ungetc(c, file);
    return ended && value >= 1 ? NUMBER_READ : NUMBER_BAD;
}

// PFM's scale: a real number in decimal, its sign giving the byte order.
NumberRead read_scale(std::FILE* file) {
    int c = token_start(file);
    if (c == EOF) return NUMBER_MISSING;
    bool digit = false;
    for (int length = 0; c != EOF && !is_blank(c); c = getc_unlocked(file), ++length) {
        if (length == LONGEST_SCALE) return NUMBER_BAD;
        const bool part = is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        if (!part) return NUMBER_BAD;
        digit = digit || is_digit(c);
    }
    return digit ? NUMBER_READ : NUMBER_BAD;
}

bool read_field(std::FILE* file, const char* what, long long largest, long long& value, bool last,
                FileDamage& damage) {
    switch (read_number(file, largest, value, last)) {
    case NUMBER_READ: return true;
    case NUMBER_MISSING: return file_damaged(damage, "its header ends before its %s", what);
    case NUMBER_BAD: break;
    }
    return file_damaged(damage, "its header's %s is not a number from 1 to %lld", what, largest);
}

// The raw pixels: as many bytes as the header says, counted from the size of the file.
bool raw_pixels_whole(std::FILE* file, long long needed, FileDamage& damage) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return file_damaged(damage, "its size cannot be measured");
    const long end = std::ftell(file);
    const long long present = end > start ? end - start : 0;
    if (present < needed) return file_damaged(damage, "its pixels end after %lld of %lld bytes", present, needed);
    return true;
}

// The plain pixels: as many values as the header says, each a number in decimal (PBM's
// a single 0 or 1, which need no blank between them). Reads no further than the last.
bool plain_pixels_whole(std::FILE* file, const PnmKind& kind, long long needed, FileDamage& damage) {
    for (long long count = 0; count < needed; ++count) {
        int c = token_start(file);
        if (c == EOF) return file_damaged(damage, "its pixels end after %lld of %lld values", count, needed);
        if (kind.bits ? c != '0' && c != '1' : !is_digit(c)) {
            return file_damaged(damage, "its pixel value %lld is not a number", count + 1);
        }
        if (kind.bits) continue;
        while (is_digit(c)) c = getc_unlocked(file);
        if (c != EOF && !is_blank(c) && c != '#') return file_damaged(damage, "its pixel value %lld is not a number", count + 1);
        if (c == '#') ungetc(c, file);
    }
    return true;
}

// What a PNM header says.
struct PnmHeader {
    const PnmKind* kind;
    long long width, height, largest;
};

// Reads the header as netpbm defines it; false with the reason.
bool read_pnm_header(std::FILE* file, PnmHeader& header, FileDamage& damage) {
    const int p = getc_unlocked(file), letter = getc_unlocked(file);
    header = {nullptr, 0, 0, 1};
    for (const PnmKind& candidate : KINDS) {
        if (p == 'P' && letter == candidate.letter) header.kind = &candidate;
    }
    const PnmKind* kind = header.kind;
    if (kind == nullptr) return file_damaged(damage, "its header does not begin with a PNM kind");
    if (!read_field(file, "width", LARGEST_SIDE, header.width, false, damage)) return false;
    if (!read_field(file, "height", LARGEST_SIDE, header.height, kind->bits, damage)) return false;
    if (kind->floats) {
        const NumberRead scale = read_scale(file);
        if (scale == NUMBER_MISSING) return file_damaged(damage, "its header ends before its scale");
        if (scale == NUMBER_BAD) return file_damaged(damage, "its header's scale is not a number");
    } else if (!kind->bits && !read_field(file, "largest value", LARGEST_MAXVAL, header.largest, true, damage)) {
        return false;
    }
    return true;
}

}  // namespace

bool pnm_file_is_whole(std::FILE* file, FileDamage& damage) {
    damage.reason[0] = '\0';
    PnmHeader header;
    if (!read_pnm_header(file, header, damage)) return false;
    const PnmKind& kind = *header.kind;
    const long long width = header.width, height = header.height;
    // A picture of more pixels is refused from its header by the picture loader, which
    // says so in its own words; nothing of it need be counted.
    if (width * height > PICTURE_MAX_PIXELS) return true;
    const long long samples = width * height * kind.channels;
    if (kind.plain) return plain_pixels_whole(file, kind, samples, damage);
    const long long bytes = kind.bits     ? (width + 7) / 8 * height
                            : kind.floats ? samples * 4
                                          : samples * (header.largest > 255 ? 2 : 1);
    return raw_pixels_whole(file, bytes, damage);
}

// libvips maps a raw PNM's raster (a bit of PBM as a byte) or reads a plain one whole.
bool pnm_decode_memory(std::FILE* file, DecodeMemory& memory) {
    PnmHeader header;
    FileDamage damage;
    if (!read_pnm_header(file, header, damage)) return false;
    const long long pixels = header.width * header.height;
    const int sample_bytes = header.kind->floats ? 4 : header.largest > 255 ? 2 : 1;
    memory = {pixels > PICTURE_MAX_PIXELS ? 0 : pixels * header.kind->channels * sample_bytes,
              static_cast<int>(header.width), static_cast<int>(header.height), "PNM"};
    return true;
}
