#include "libpanel/text/font_choice.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libpanel/files/file_names.h"

namespace {

constexpr const char* SIZE_SUFFIX = ":pixelsize=";

// The endings of the font files that FreeType reads, compared in any letter case.
constexpr const char* FONT_FILE_ENDINGS[] = {".bdf", ".pcf", ".pcf.gz", ".pcf.z", ".ttf", ".otf",
                                             ".ttc", ".otc", ".pfa", ".pfb", ".woff", ".woff2"};

bool ends_with_font_ending(const std::string& name) {
    for (const char* ending : FONT_FILE_ENDINGS) {
        // The ending alone (`-f .ttf') names no file of that kind.
        if (name.size() > std::strlen(ending) && has_name_ending(name.c_str(), ending)) return true;
    }
    return false;
}

// True when name leads (through links) to something that is not a folder: a file of that
// name is the font, whatever it is called.
bool names_a_file(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool is_pixel_size(double size) { return std::isfinite(size) && size >= MIN_PIXEL_SIZE && size <= MAX_PIXEL_SIZE; }

// A number written as decimal digits with at most one point, nothing else.
bool parse_size(const char* text, double& size) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    size = std::strtod(text, &end);
    return *end == '\0' && std::strchr(text, 'e') == nullptr && std::strchr(text, 'E') == nullptr &&
           std::strchr(text, 'x') == nullptr && std::strchr(text, 'X') == nullptr && is_pixel_size(size);
}

// A file's name with its :pixelsize=N taken off; false when the size is malformed.
bool split_file_size(std::string& name, double& size) {
    const std::size_t at = name.rfind(SIZE_SUFFIX);
    if (at == std::string::npos) return true;
    if (!parse_size(name.c_str() + at + std::strlen(SIZE_SUFFIX), size)) return false;
    name.erase(at);
    return !name.empty();
}

// The pattern's pixel size: pixelsize, else the point size, which is the pixel size at the
// 72 dots per inch the board has no other figure for. 0 when it names neither.
bool pattern_pixel_size(FcPattern* pattern, double& size) {
    size = 0;
    if (FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &size) != FcResultMatch &&
        FcPatternGetDouble(pattern, FC_SIZE, 0, &size) != FcResultMatch) {
        size = 0;
        return true;
    }
    return is_pixel_size(size);
}

}  // namespace

bool parse_font_choice(const char* text, FontChoice& choice) {
    choice = {false, text, 0};
    if (*text == '\0') return false;
    std::string file = text;
    if (names_a_file(file)) {
        choice = {true, file, 0};
        return true;
    }
    double size = 0;
    const bool sized_file = split_file_size(file, size);
    if (file.find('/') != std::string::npos || ends_with_font_ending(file) || (sized_file && names_a_file(file))) {
        choice = {true, file, size};
        return sized_file;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text));
    if (pattern == nullptr) return false;
    const bool valid = pattern_pixel_size(pattern, choice.pixel_size);
    FcPatternDestroy(pattern);
    return valid;
}
