#include "libpanel/text/utf8_text.h"

namespace {

// The bytes of the well-formed character that begins at text[at] (1 to 4), its code in
// *code; 0 when none begins there. The ranges of the second byte follow the standard's
// table of well-formed sequences; the third and fourth bytes are any continuation byte.
int decode_character(std::string_view text, std::size_t at, char32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    int length = 0;
    unsigned low = 0x80, high = 0xbf;
    char32_t value = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        if (lead == 0xe0) low = 0xa0;    // no overlong forms
        if (lead == 0xed) high = 0x9f;   // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xf0) low = 0x90;    // no overlong forms
        if (lead == 0xf4) high = 0x8f;   // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < static_cast<std::size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned next = byte(static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) return 0;
        value = value << 6 | (next & 0x3f);
    }
    *code = value;
    return length;
}

}  // namespace

std::size_t first_bad_utf8_byte(std::string_view text) {
    std::size_t at = 0;
    char32_t code = 0;
    while (at < text.size()) {
        const int length = decode_character(text, at, &code);
        if (length == 0) return at;
        at += static_cast<std::size_t>(length);
    }
    return at;
}

char32_t next_character(std::string_view text, std::size_t* at) {
    char32_t code = 0;
    const int length = decode_character(text, *at, &code);
    *at += static_cast<std::size_t>(length > 0 ? length : 1);   // well-formed text: never 0
    return code;
}

namespace {

// Unicode's default ignorable characters (Default_Ignorable_Code_Point): they show nothing,
// so a font that lacks them lacks nothing.
constexpr char32_t IGNORABLE_RANGES[][2] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

}  // namespace

bool is_default_ignorable(char32_t code) {
    for (const auto& range : IGNORABLE_RANGES) {
        if (code >= range[0] && code <= range[1]) return true;
    }
    return false;
}

