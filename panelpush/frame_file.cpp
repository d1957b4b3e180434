#include "panelpush/frame_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr int C_ITEMS_PER_LINE = 16;

// Words of C and C++ that cannot name an array, kept sorted for the search.
constexpr std::string_view RESERVED_WORDS[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32",
    "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas",
    "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "char16_t", "char32_t", "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
    "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default",
    "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed", "sizeof",
    "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union",
    "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};

bool is_reserved_word(std::string_view name) {
    return std::binary_search(std::begin(RESERVED_WORDS), std::end(RESERVED_WORDS), name);
}

// Letters, digits and '_' of ASCII: what a C identifier is made of.
bool is_identifier_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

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

std::string frame_array_name(const char* output_name) {
    const std::string_view base = frame_base_name(output_name);
    // The driver hands only names ending in ".c" or ".h"; a shorter base name is taken whole.
    std::string name(base.substr(0, base.size() >= 2 ? base.size() - 2 : 0));
    for (char& c : name) {
        if (!is_identifier_character(c)) c = '_';
    }
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(0, 1, '_');
    if (is_reserved_word(name)) name += '_';
    return name;
}

void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame) {
    std::fprintf(stream, "/* %s */\n", frame_base_name(output_name));
    std::fprintf(stream, "const unsigned char %s[] PROGMEM = {\n", frame_array_name(output_name).c_str());
    for (int i = 0; i < FRAME_BYTES; ++i) {
        bool line_end = i % C_ITEMS_PER_LINE == C_ITEMS_PER_LINE - 1;
        std::fprintf(stream, "0x%02x,%s", static_cast<unsigned>(frame[i]), line_end ? "\n" : " ");
    }
    std::fputs("};\n", stream);
}
