#include "libpanel/text/font_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct FontErrorText {
    int code;
    const char* text;
};

// FreeType's own list of its errors, read from its header as the header suggests: its
// library may be built without the texts.
#undef FTERRORS_H_
#define FT_ERRORDEF(name, value, text) {value, text},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {-1, nullptr}};
constexpr FontErrorText FONT_ERROR_TEXTS[] =
#include FT_ERRORS_H

// Empty: a file whose content can be read from the start. Else the system's reason.
const char* unreadable_reason(const char* path) {
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::strerror(errno);
    struct stat status;
    const char* reason = "";
    if (fstat(file, &status) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
    }
    close(file);
    return reason;
}

}  // namespace

const char* font_error_text(FT_Error error) {
    const int code = FT_ERROR_BASE(error);
    for (const FontErrorText& entry : FONT_ERROR_TEXTS) {
        if (entry.text != nullptr && entry.code == code) return entry.text;
    }
    return "unknown FreeType error";
}

FT_Face open_font_file(FT_Library library, const char* path, long index, FontProblem* problem) {
    *problem = {true, unreadable_reason(path)};
    if (*problem->reason != '\0') return nullptr;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Face(library, path, index, &face);
    *problem = {false, error != 0 ? font_error_text(error) : ""};
    return error != 0 ? nullptr : face;
}

FT_Face open_font_bytes(FT_Library library, const unsigned char* bytes, std::size_t size, FontProblem* problem) {
    if (size == 0) {
        *problem = {false, "the input is empty"};
        return nullptr;
    }
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), 0, &face);
    // A driver that seeks past the end of bytes too short for its format fails so in
    // memory, where the same bytes in a file get "unknown file format".
    if (FT_ERROR_BASE(error) == FT_Err_Invalid_Stream_Operation) error = FT_Err_Unknown_File_Format;
    *problem = {false, error != 0 ? font_error_text(error) : ""};
    return error != 0 ? nullptr : face;
}

void select_font_encoding(FT_Face face) {
    if (face->charmap == nullptr && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
}
