// Sample frames, the raw RGB pictures that produce them, and the C-source text a frame
// must become, all written from the file formats rather than from panelpush's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace frame_samples {

constexpr int WIDTH = 80;
constexpr int HEIGHT = 32;
constexpr int FRAME_SIZE = 640;
constexpr int RAW_SIZE = 3 * WIDTH * HEIGHT;   // 7680

using Frame = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

constexpr Rgb DARK = {0, 0, 0};
constexpr Rgb RED = {255, 0, 0};
constexpr Rgb GREEN = {0, 255, 0};
constexpr Rgb YELLOW = {255, 255, 0};   // red and green together

// Frame byte i is i mod 256: every byte value, 0x80 and above included, at a known place.
inline Frame counting_frame() {
    Frame frame(FRAME_SIZE);
    for (int i = 0; i < FRAME_SIZE; ++i) frame[i] = static_cast<std::uint8_t>(i % 256);
    return frame;
}

// An all-dark picture with the given pixels (index y * 80 + x) set.
struct PixelAt {
    int index;
    Rgb colour;
};
inline std::string raw_picture(const std::vector<PixelAt>& lit) {
    std::string bytes(RAW_SIZE, '\0');
    for (const PixelAt& pixel : lit) {
        bytes[3 * pixel.index] = static_cast<char>(pixel.colour.red);
        bytes[3 * pixel.index + 1] = static_cast<char>(pixel.colour.green);
        bytes[3 * pixel.index + 2] = static_cast<char>(pixel.colour.blue);
    }
    return bytes;
}

// The raw RGB picture whose frame is the given one: each two-bit code becomes a pure
// colour (bit 0 red, bit 1 green), so the picture has no pixel errors.
inline std::string raw_picture_of(const Frame& frame) {
    std::string bytes;
    for (std::uint8_t byte : frame) {
        for (int shift = 6; shift >= 0; shift -= 2) {
            int code = (byte >> shift) & 3;
            bytes += static_cast<char>(code & 1 ? 255 : 0);
            bytes += static_cast<char>(code & 2 ? 255 : 0);
            bytes += '\0';
        }
    }
    return bytes;
}

inline std::string as_string(const Frame& frame) { return std::string(frame.begin(), frame.end()); }

// The frame as forty lines of sixteen "0xNN," items.
inline std::string c_items_text(const Frame& frame) {
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        text += "0x";
        text += HEX[frame[i] >> 4];
        text += HEX[frame[i] & 15];
        text += ',';
        text += i % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

// The C-source frame file for a base name such as "logo.c": comment, declaration, forty
// lines of sixteen "0xNN," items, closing line.
inline std::string c_frame_text(const std::string& base_name, const Frame& frame) {
    std::string text = "/* " + base_name + " */\n";
    text += "const unsigned char " + base_name.substr(0, base_name.size() - 2) + "[] PROGMEM = {\n";
    return text + c_items_text(frame) + "};\n";
}

// A frame of which every byte is value: one of many frames that differ.
inline Frame filled_frame(std::uint8_t value) { return Frame(FRAME_SIZE, value); }

// What a C-source animation of array name NAME holds, read as a person would: the frames
// in order (each "{ /* frame K */" block), the numbers of the delay tables in order, and
// the two defines (-1 when missing).
struct CAnimationContent {
    std::vector<Frame> frames;
    std::vector<unsigned long> delays_ms;
    long frame_count = -1;
    long plays = -1;
};

// The bytes of every "0xNN" item in items, in order.
inline Frame frame_of_items(const std::string& items) {
    Frame frame;
    for (std::size_t at = items.find("0x"); at != std::string::npos; at = items.find("0x", at + 4))
        frame.push_back(static_cast<std::uint8_t>(std::stoul(items.substr(at + 2, 2), nullptr, 16)));
    return frame;
}

// Appends the numbers of a list such as "10, 20,\n30," to delays_ms.
inline void add_delays_of(const std::string& list, std::vector<unsigned long>& delays_ms) {
    std::string numbers = list;
    for (char& c : numbers) c = c == ',' ? ' ' : c;
    std::istringstream stream(numbers);
    for (unsigned long delay; stream >> delay;) delays_ms.push_back(delay);
}

inline CAnimationContent c_animation_content(const std::string& text, const std::string& name) {
    CAnimationContent content;
    for (std::size_t at = text.find("{ /* frame "); at != std::string::npos; at = text.find("{ /* frame ", at + 1)) {
        content.frames.push_back(frame_of_items(text.substr(at, text.find("},", at) - at)));
    }
    const std::string delays = "const uint32_t " + name + "_delays_ms_";
    for (std::size_t at = text.find(delays); at != std::string::npos; at = text.find(delays, at + 1)) {
        const std::size_t start = text.find("{\n", at) + 2;
        add_delays_of(text.substr(start, text.find("};", start) - start), content.delays_ms);
    }
    auto defined = [&](const std::string& what) {
        const std::string line = "#define " + name + "_" + what + " ";
        const std::size_t at = text.find(line);
        return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + line.size(), nullptr, 10);
    };
    content.frame_count = defined("frame_count");
    content.plays = defined("plays");
    return content;
}

}  // namespace frame_samples
