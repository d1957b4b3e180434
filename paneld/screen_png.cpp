// The simplest correct PNG: 8-bit RGB, no filter, the image data in stored (uncompressed)
// deflate blocks of a zlib stream.
#include "paneld/screen_png.h"

#include <array>

#include "libpanel/image/image.h"

namespace {

constexpr unsigned char SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t STORED_BLOCK_BYTES = 65535;
// The colour of each pixel code: red, green, blue.
constexpr unsigned char CODE_COLOURS[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table = {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = crc_table();

std::uint32_t crc_of(const std::string& bytes, std::size_t from) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) c = CRC_TABLE[(c ^ static_cast<unsigned char>(bytes[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

std::uint32_t adler_of(const std::string& bytes) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    put_u32(out, crc_of(out, start));
}

// The rows as PNG's filter byte (0: none) and red, green and blue bytes of each pixel.
std::string raw_rows(const std::uint8_t* pixels, int width, int height) {
    std::string rows;
    const std::size_t row_length = static_cast<std::size_t>(width) / PIXELS_PER_BYTE;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * row_length;
        for (int x = 0; x < width; ++x) {
            const unsigned char* colour = CODE_COLOURS[packed_pixel(row, static_cast<std::size_t>(x))];
            rows.append(reinterpret_cast<const char*>(colour), 3);
        }
    }
    return rows;
}

// A zlib stream of stored blocks.
std::string stored_zlib(const std::string& data) {
    std::string out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(STORED_BLOCK_BYTES, data.size() - at);
        const bool last = at + length == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xff);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xff);
        out += static_cast<char>(~length >> 8 & 0xff);
        out.append(data, at, length);
        at += length;
    } while (at < data.size());
    put_u32(out, adler_of(data));
    return out;
}

}  // namespace

std::string screen_png(const std::uint8_t* pixels, int width, int height) {
    std::string png(reinterpret_cast<const char*>(SIGNATURE), sizeof SIGNATURE);
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header += {8, 2, 0, 0, 0};   // 8 bits, RGB, deflate, no filter method beyond the standard, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", stored_zlib(raw_rows(pixels, width, height)));
    put_chunk(png, "IEND", "");
    return png;
}
