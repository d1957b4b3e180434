#include "tests/gif/gif_builder.h"

#include <map>
#include <utility>

namespace {

constexpr int MAX_CODES = 4096;
constexpr int MAX_WIDTH = 12;

void put_le16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put_colors(std::string& out, const std::vector<Rgb>& colors) {
    const std::size_t entries = std::size_t{2} << table_size_field(colors.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const Rgb color = i < colors.size() ? colors[i] : Rgb{0, 0, 0};
        out += static_cast<char>(color.red);
        out += static_cast<char>(color.green);
        out += static_cast<char>(color.blue);
    }
}

}  // namespace

std::vector<int> lzw_encode(const std::vector<int>& indices, int code_size, LzwEncodeOptions options) {
    const int clear = 1 << code_size;
    const int end = clear + 1;
    std::vector<int> codes;
    if (options.leading_clear) codes.push_back(clear);
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2;
    int string = -1;
    for (int index : indices) {
        if (string < 0) {
            string = index;
            continue;
        }
        auto found = table.find({string, index});
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        codes.push_back(string);
        if (next < MAX_CODES) {
            table[{string, index}] = next++;
        } else if (options.clear_when_full) {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        string = index;
    }
    if (string >= 0) codes.push_back(string);
    codes.push_back(end);
    return codes;
}

std::string pack_codes(const std::vector<int>& codes, int code_size) {
    const int clear = 1 << code_size;
    const int first_free = clear + 2;
    int width = code_size + 1;
    int next_free = first_free;
    bool first = true;
    std::string out;
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (int code : codes) {
        bits |= static_cast<std::uint32_t>(code & ((1 << width) - 1)) << bit_count;
        bit_count += width;
        while (bit_count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            bit_count -= 8;
        }
        if (code == clear) {
            width = code_size + 1;
            next_free = first_free;
            first = true;
        } else if (first) {
            first = false;
        } else if (next_free < MAX_CODES) {
            ++next_free;
            if (next_free == (1 << width) && width < MAX_WIDTH) ++width;
        }
    }
    if (bit_count > 0) out += static_cast<char>(bits & 0xFF);
    return out;
}

std::string image_data(int code_size_byte, const std::string& packed, std::size_t block_size, bool terminator) {
    std::string out(1, static_cast<char>(code_size_byte));
    for (std::size_t at = 0; at < packed.size(); at += block_size) {
        const std::string block = packed.substr(at, block_size);
        out += static_cast<char>(block.size());
        out += block;
    }
    if (terminator) out += '\0';
    return out;
}

std::string encoded_data(const std::vector<int>& indices, int code_size) {
    return image_data(code_size, pack_codes(lzw_encode(indices, code_size), code_size));
}

int table_size_field(std::size_t count) {
    int field = 0;
    while (field < 7 && (std::size_t{2} << field) < count) ++field;
    return field;
}

std::string gif_header_packed(int width, int height, std::uint8_t packed, const std::string& version) {
    std::string out = "GIF" + version;
    put_le16(out, width);
    put_le16(out, height);
    out += static_cast<char>(packed);
    out += '\0';   // background colour index
    out += '\0';   // pixel aspect ratio
    return out;
}

std::string gif_header(int width, int height, const std::vector<Rgb>& global_colors, const std::string& version) {
    if (global_colors.empty()) return gif_header_packed(width, height, 0x70, version);
    const int field = table_size_field(global_colors.size());
    std::string out = gif_header_packed(width, height, static_cast<std::uint8_t>(0xF0 | field), version);
    put_colors(out, global_colors);
    return out;
}

std::string image_descriptor(int width, int height, const std::vector<Rgb>& local_colors, bool interlaced) {
    return image_descriptor_at(0, 0, width, height, local_colors, interlaced);
}

std::string image_descriptor_at(int left, int top, int width, int height, const std::vector<Rgb>& local_colors,
                                bool interlaced) {
    std::string out = ",";
    put_le16(out, left);
    put_le16(out, top);
    put_le16(out, width);
    put_le16(out, height);
    std::uint8_t packed = interlaced ? 0x40 : 0x00;
    if (!local_colors.empty()) packed |= static_cast<std::uint8_t>(0x80 | table_size_field(local_colors.size()));
    out += static_cast<char>(packed);
    if (!local_colors.empty()) put_colors(out, local_colors);
    return out;
}

std::string graphic_control(int disposal, int delay_cs, int transparent_index) {
    std::string block;
    block += static_cast<char>((disposal & 7) << 2 | (transparent_index >= 0 ? 1 : 0));
    put_le16(block, delay_cs);
    block += static_cast<char>(transparent_index >= 0 ? transparent_index : 0);
    return extension(0xF9, {block});
}

std::string loop_extension(int count) {
    std::string block = "\x01";
    put_le16(block, count);
    return extension(0xFF, {"NETSCAPE2.0", block});
}

std::string extension(std::uint8_t label, const std::vector<std::string>& sub_blocks) {
    std::string out = "!";
    out += static_cast<char>(label);
    for (const std::string& block : sub_blocks) {
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
    return out;
}

std::vector<ImageLocation> locate_images(const std::string& gif) {
    std::vector<ImageLocation> images;
    auto byte = [&](std::size_t at) { return at < gif.size() ? static_cast<std::uint8_t>(gif[at]) : 0; };
    auto le16 = [&](std::size_t at) { return byte(at) | (byte(at + 1) << 8); };
    auto skip_sub_blocks = [&](std::size_t at) {
        while (at < gif.size() && byte(at) != 0) at += 1 + byte(at);
        return at + 1;
    };
    std::size_t at = 13;
    if (byte(10) & 0x80) at += 3 * (std::size_t{2} << (byte(10) & 7));
    while (at < gif.size()) {
        const std::uint8_t introducer = byte(at++);
        if (introducer == 0x3B) break;
        if (introducer == 0x21) at = skip_sub_blocks(at + 1);   // past the label
        if (introducer != 0x2C) continue;
        ImageLocation location;
        location.descriptor_offset = at;
        location.width = le16(at + 4);
        location.height = le16(at + 6);
        const std::uint8_t packed = byte(at + 8);
        location.interlaced = (packed & 0x40) != 0;
        at += 9;
        if (packed & 0x80) at += 3 * (std::size_t{2} << (packed & 7));
        location.found = at < gif.size();
        location.data_offset = at;
        images.push_back(location);
        at = skip_sub_blocks(at + 1);   // past the code-size byte
    }
    return images;
}

ImageLocation locate_first_image(const std::string& gif) {
    const std::vector<ImageLocation> images = locate_images(gif);
    return images.empty() ? ImageLocation{} : images.front();
}

std::vector<int> interlaced_row_order(int height) {
    std::vector<int> order;
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = starts[pass]; row < height; row += steps[pass]) order.push_back(row);
    }
    return order;
}

std::uint32_t TestRandom::next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
}

std::vector<int> picture_indices(TestRandom& random, std::size_t count, int colors) {
    std::vector<int> indices;
    indices.reserve(count);
    while (indices.size() < count) {
        const int index = random.below(colors);
        // Mostly runs, some noise: both short and long strings in the table.
        const int run = random.below(4) == 0 ? 1 : 1 + random.below(40);
        for (int i = 0; i < run && indices.size() < count; ++i) indices.push_back(index);
    }
    return indices;
}
