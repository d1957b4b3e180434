#include "paneld/mqtt/screen_png.h"

#include <array>
#include <cstdint>

namespace {

// Each scan line: the filter type byte (0, none) and the frame's row as it stands.
constexpr std::size_t SCANLINE_BYTES = 1 + FRAME_ROW_BYTES;
constexpr std::size_t IMAGE_DATA_BYTES = SCANLINE_BYTES * FRAME_HEIGHT;   // 672, one stored deflate block
static_assert(IMAGE_DATA_BYTES <= 65535);

// The board's colours by pixel code, as the loaders read them back.
constexpr std::uint8_t PALETTE[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = crc_table();

std::uint32_t crc32_of(const std::string& bytes, std::size_t from) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        c = CRC_TABLE[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

std::uint32_t adler32_of(const std::string& bytes) {
    std::uint32_t a = 1, b = 0;
    for (char byte : bytes) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift & 0xff));
}

// Length, type, data and the CRC of type and data.
void put_chunk(std::string& out, const char type[4], const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t checked_from = out.size();
    out.append(type, 4);
    out += data;
    put_u32(out, crc32_of(out, checked_from));
}

std::string header() {
    std::string data;
    put_u32(data, FRAME_WIDTH);
    put_u32(data, FRAME_HEIGHT);
    data += std::string{2, 3, 0, 0, 0};   // bit depth 2, palette colours, deflate, no filter choice, no interlace
    return data;
}

// A zlib stream of one stored (uncompressed) block: the scan lines are 672 bytes.
std::string image_data(FrameView frame) {
    std::string lines;
    lines.reserve(IMAGE_DATA_BYTES);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        lines.push_back('\0');
        const auto row = frame.subspan(static_cast<std::size_t>(y) * FRAME_ROW_BYTES, FRAME_ROW_BYTES);
        lines.append(row.begin(), row.end());
    }
    const auto length = static_cast<std::uint16_t>(lines.size());
    std::string data{'\x78', '\x01', '\x01'};   // deflate with a 32 KiB window, the final block, stored
    data.push_back(static_cast<char>(length & 0xff));
    data.push_back(static_cast<char>(length >> 8));
    data.push_back(static_cast<char>(~length & 0xff));
    data.push_back(static_cast<char>((~length >> 8) & 0xff));
    data += lines;
    put_u32(data, adler32_of(lines));
    return data;
}

}  // namespace

std::string frame_png(FrameView frame) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header());
    std::string palette;
    for (const auto& colour : PALETTE) palette.append(reinterpret_cast<const char*>(colour), 3);
    put_chunk(png, "PLTE", palette);
    put_chunk(png, "IDAT", image_data(frame));
    put_chunk(png, "IEND", "");
    return png;
}
