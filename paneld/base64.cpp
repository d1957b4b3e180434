#include "paneld/base64.h"

namespace {

constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char PAD = '=';

int digit_value(char digit) {
    if (digit >= 'A' && digit <= 'Z') return digit - 'A';
    if (digit >= 'a' && digit <= 'z') return digit - 'a' + 26;
    if (digit >= '0' && digit <= '9') return digit - '0' + 52;
    if (digit == '+') return 62;
    if (digit == '/') return 63;
    return -1;
}

}  // namespace

void append_base64(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    out.reserve(out.size() + (count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        const unsigned group = unsigned{bytes[i]} << 16 | (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0u) |
                               (left > 2 ? unsigned{bytes[i + 2]} : 0u);
        out += DIGITS[group >> 18 & 63];
        out += DIGITS[group >> 12 & 63];
        out += left > 1 ? DIGITS[group >> 6 & 63] : PAD;
        out += left > 2 ? DIGITS[group & 63] : PAD;
    }
}

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pads = 0;
        unsigned group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char digit = text[i + k];
            if (digit == PAD && last && k >= 2) {
                ++pads;
                group <<= 6;
                continue;
            }
            const int value = digit_value(digit);
            if (value < 0 || pads > 0) return false;
            group = group << 6 | static_cast<unsigned>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pads < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pads < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}
