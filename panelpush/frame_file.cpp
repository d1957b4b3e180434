#include "panelpush/frame_file.h"

#include <cstring>

namespace {

constexpr int C_ITEMS_PER_LINE = 16;

}  // namespace

void write_binary_frame(std::FILE* stream, FrameView frame) {
    std::fwrite(frame.data(), 1, FRAME_BYTES, stream);
}

const char* frame_base_name(const char* output_name) {
    const char* slash = std::strrchr(output_name, '/');
    if (slash != nullptr) return slash + 1;
    const char* backslash = std::strrchr(output_name, '\\');
    if (backslash != nullptr) return backslash + 1;
    return output_name;
}

bool is_c_source_name(const char* name) {
    std::size_t length = std::strlen(name);
    if (length < 2) return false;
    const char* end = name + length - 2;
    if (end[0] != '.') return false;
    return end[1] == 'c' || end[1] == 'C' || end[1] == 'h' || end[1] == 'H';
}

void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame) {
    const char* base = frame_base_name(output_name);
    std::size_t base_length = std::strlen(base);
    // The driver hands only names ending in ".c" or ".h"; a shorter base name (as in
    // "dir/.c" cut to ".c") still has its two characters, so this never underflows.
    int array_name_length = base_length >= 2 ? static_cast<int>(base_length - 2) : 0;
    std::fprintf(stream, "/* %s */\n", base);
    std::fprintf(stream, "const unsigned char %.*s[] PROGMEM = {\n", array_name_length, base);
    for (int i = 0; i < FRAME_BYTES; ++i) {
        bool line_end = i % C_ITEMS_PER_LINE == C_ITEMS_PER_LINE - 1;
        std::fprintf(stream, "0x%02x,%s", static_cast<unsigned>(frame[i]), line_end ? "\n" : " ");
    }
    std::fputs("};\n", stream);
}
