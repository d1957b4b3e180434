// bdf2glyphrow: reads a bitmap font, BDF or PCF (also gzip-compressed), through FreeType and
// writes glyphrow's ASCII-art input for a range of character codes: one glyph of eight lines
// of five dots per code, in code order, so that glyph k of glyphrow's table is code FIRST + k.
//
//   bdf2glyphrow [--range=FIRST-LAST] [FILE]      (standard input without FILE, or for -)
//
// Each glyph is placed in the 5 x 8 cell as its metrics say: the cell's top row is the top of
// the font's bounding box (FONTBOUNDINGBOX) and its left column the box's left edge, or, in a
// font that declares no box (PCF), the font's ascent (FONT_ASCENT) above the baseline and the
// glyph origin; a glyph's own box (BBX) sits at its offsets from the baseline and the origin. A code that
// the font lacks is drawn empty. Every glyph of the range is checked before anything is
// written: a font that cannot be converted writes nothing.

#include <cerrno>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libpanel/text/font_reader.h"

#include FT_FONT_FORMATS_H

namespace {

constexpr int CELL_WIDTH = 5;
constexpr int CELL_HEIGHT = 8;
constexpr long DEFAULT_FIRST = 32;
constexpr long DEFAULT_LAST = 126;
constexpr long MAX_RANGE_CODES = 256;    // glyphrow's table holds no more
constexpr long MAX_CODE = 0x10ffff;
constexpr std::size_t MAX_FONT_BYTES = 64u << 20;   // a font on standard input, held whole
// Exit statuses.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FONT_ERROR = 1;     // a font that cannot be converted, a read or write error
constexpr int STATUS_USAGE = 2;          // a bad command line

constexpr const char* HELP_TEXT =
    "Usage: bdf2glyphrow [--range=FIRST-LAST] [FILE]\n"
    "Reads a BDF or PCF bitmap font, also gzip-compressed (FILE, or standard input\n"
    "without one or for -) whose glyphs are at most 5 x 8 dots, and writes glyphrow's\n"
    "ASCII-art input on standard output: one glyph per character code from FIRST to\n"
    "LAST, in code order, a code the font lacks drawn empty.\n"
    "In full: bdf2glyphrow 5x8.bdf | glyphrow > font.c\n"
    "  --range=FIRST-LAST  decimal character codes, at most 256 (default 32-126)\n"
    "  --help              print this text and exit\n"
    "  --version           print the version and exit\n"
    "Exit status: 0 done, 1 a font that cannot be converted, 2 a bad command line.\n";

struct CodeRange {
    long first;
    long last;   // first <= last and last - first < MAX_RANGE_CODES
};

struct Cell {
    bool lit[CELL_HEIGHT][CELL_WIDTH];
};

// The cells of the range: cell i holds code range.first + i.
struct CellTable {
    CodeRange range;
    Cell cells[MAX_RANGE_CODES];
};

// The font being read and the name it goes by in messages.
struct FontSource {
    const char* name;                  // the file's name, or "standard input"
    std::vector<unsigned char> bytes;  // the whole font, which FreeType reads from memory
};

// The bounding box a BDF font declares in its header: width, height and the offsets of its
// lower left corner from the origin and the baseline.
struct DeclaredBox {
    bool declared;   // false for a font without one (PCF, a compressed font)
    long width, height, x_offset, y_offset;
};

// The top left corner of the 5 x 8 cell: rows above the baseline, columns from the origin.
struct CellCorner {
    long top;
    long left;
    DeclaredBox box;   // what the corner was taken from, for messages
};

[[noreturn]] void usage_error(const char* format, const char* text) {
    std::fputs("bdf2glyphrow: ", stderr);
    std::fprintf(stderr, format, text);
    std::fputs("\nTry 'bdf2glyphrow --help'.\n", stderr);
    std::exit(STATUS_USAGE);
}

// Reports what is wrong with the font and ends the run.
[[noreturn]] __attribute__((format(printf, 2, 3))) void font_error(const FontSource& source, const char* format, ...) {
    std::fprintf(stderr, "bdf2glyphrow: %s: ", source.name);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(STATUS_FONT_ERROR);
}

// The input cannot be opened or read: the system's reason, and the run ends.
[[noreturn]] void read_failed(const FontSource& source) { font_error(source, "%s", std::strerror(errno)); }

bool is_compressed(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1f && (bytes[1] == 0x8b || bytes[1] == 0x9d);
}

// Reads the whole font. FreeType's BDF reader drops a last line that has no line end (the
// ENDFONT, as a rule), so such a text gets one; a compressed font, whose length FreeType
// reads from its last bytes, and the binary formats, which ignore what follows their
// tables, are left as they are.
void read_source(FontSource& source, std::FILE* stream) {
    unsigned char block[65536];
    for (;;) {
        std::size_t count = std::fread(block, 1, sizeof block, stream);
        if (source.bytes.size() + count > MAX_FONT_BYTES) {
            font_error(source, "more than %zu bytes: not a bitmap font", MAX_FONT_BYTES);
        }
        source.bytes.insert(source.bytes.end(), block, block + count);
        if (count < sizeof block) break;
    }
    if (std::ferror(stream)) read_failed(source);
    if (!source.bytes.empty() && source.bytes.back() != '\n' && !is_compressed(source.bytes)) source.bytes.push_back('\n');
}

FT_Face open_font(FT_Library library, FontSource& source, const char* file) {
    std::FILE* stream = file != nullptr ? std::fopen(file, "rb") : stdin;
    if (stream == nullptr) read_failed(source);
    read_source(source, stream);
    if (stream != stdin) std::fclose(stream);
    FontProblem problem = {};
    FT_Face face = open_font_bytes(library, source.bytes.data(), source.bytes.size(), &problem);
    if (face == nullptr) font_error(source, "cannot read the font: %s", problem.reason);
    return face;
}

// The font's one bitmap size: BDF and PCF fonts hold one, scalable fonts none.
void select_bitmap_size(const FontSource& source, FT_Face face) {
    const char* format = FT_Get_Font_Format(face);
    if (std::strcmp(format, "BDF") != 0 && std::strcmp(format, "PCF") != 0) {
        font_error(source, "a %s font, not a BDF or PCF bitmap font", format);
    }
    FT_Error error = face->num_fixed_sizes > 0 ? FT_Select_Size(face, 0) : FT_Err_Invalid_Pixel_Size;
    if (error != 0) font_error(source, "cannot read the font: %s", font_error_text(error));
    select_font_encoding(face);
}

// The longest header line read for FONTBOUNDINGBOX; a longer one declares no box.
constexpr std::size_t HEADER_LINE_BYTES = 256;

// The FONTBOUNDINGBOX line of a BDF text, searched among the lines before the first glyph.
// FreeType reads the glyphs but widens that box to hold them all and hands on no more than
// FONT_ASCENT, so the declared box is taken from the header itself.
DeclaredBox declared_box(const std::vector<unsigned char>& bytes) {
    static constexpr char SIGNATURE[] = "STARTFONT";
    static constexpr char KEYWORD[] = "FONTBOUNDINGBOX";
    if (bytes.size() < sizeof SIGNATURE - 1 || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE - 1) != 0) {
        return {false, 0, 0, 0, 0};   // not a BDF text (a PCF font)
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        char line[HEADER_LINE_BYTES] = "";
        if (end - at < sizeof line) std::memcpy(line, bytes.data() + at, end - at);
        at = end + 1;
        if (std::strncmp(line, "STARTCHAR", 9) == 0 || std::strncmp(line, "CHARS", 5) == 0) break;
        if (std::strncmp(line, KEYWORD, sizeof KEYWORD - 1) != 0 || !std::isspace(line[sizeof KEYWORD - 1])) continue;
        DeclaredBox box = {true, 0, 0, 0, 0};
        if (std::sscanf(line + sizeof KEYWORD - 1, "%ld %ld %ld %ld", &box.width, &box.height, &box.x_offset,
                        &box.y_offset) == 4) {
            return box;
        }
        break;
    }
    return {false, 0, 0, 0, 0};
}

// Where the cell's corner lies: the declared box's top left, or without one the font's
// ascent above the baseline and the origin.
CellCorner cell_corner(const FontSource& source, FT_Face face) {
    const DeclaredBox box = declared_box(source.bytes);
    if (box.declared) return {box.height + box.y_offset, box.x_offset, box};
    return {face->size->metrics.ascender / 64, 0, box};
}

// The glyph's place in the cell: the row of its top and the column of its left edge.
struct Placement {
    long top;
    long left;
};

// Checks that the glyph just loaded for code fits the cell where its metrics put it.
Placement place_glyph(const FontSource& source, FT_Face face, const CellCorner& corner, long code) {
    const FT_GlyphSlot glyph = face->glyph;
    const long width = glyph->bitmap.width;
    const long height = glyph->bitmap.rows;
    if (width > CELL_WIDTH || height > CELL_HEIGHT) {
        font_error(source, "glyph of code %ld is %ld x %ld dots, larger than %d x %d", code, width, height, CELL_WIDTH,
                   CELL_HEIGHT);
    }
    if (width == 0 || height == 0) return {0, 0};   // nothing to draw
    // Rows from the cell's top down to the glyph box's top edge; columns from its left edge.
    const Placement place = {corner.top - glyph->bitmap_top, glyph->bitmap_left - corner.left};
    if (place.top < 0 || place.top + height > CELL_HEIGHT || place.left < 0 || place.left + width > CELL_WIDTH) {
        const DeclaredBox& box = corner.box;
        if (box.declared) {
            font_error(source, "glyph of code %ld lies outside the %d x %d cell: BBX %ld %ld %d %ld in FONTBOUNDINGBOX %ld %ld %ld %ld",
                       code, CELL_WIDTH, CELL_HEIGHT, width, height, glyph->bitmap_left, glyph->bitmap_top - height,
                       box.width, box.height, box.x_offset, box.y_offset);
        }
        font_error(source, "glyph of code %ld lies outside the %d x %d cell: BBX %ld %ld %d %ld with FONT_ASCENT %ld", code,
                   CELL_WIDTH, CELL_HEIGHT, width, height, glyph->bitmap_left, glyph->bitmap_top - height, corner.top);
    }
    return place;
}

// Draws the glyph of code into its cell; a code the font lacks leaves the cell empty.
void draw_glyph(const FontSource& source, FT_Face face, const CellCorner& corner, long code, Cell& cell) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0) return;
    const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_MONOCHROME);
    if (error != 0) font_error(source, "glyph of code %ld: %s", code, font_error_text(error));
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.width > 0 && bitmap.rows > 0) {
        font_error(source, "glyph of code %ld is not a one-bit bitmap", code);
    }
    const Placement place = place_glyph(source, face, corner, code);
    // width <= CELL_WIDTH, rows <= CELL_HEIGHT and the placement keep every dot inside the cell.
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* bits = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            if (bits[column / 8] & (0x80u >> (column % 8))) cell.lit[place.top + row][place.left + column] = true;
        }
    }
}

// Reads the font and fills the cells of the range; ends the run on a font it cannot convert.
void read_font(FontSource& source, const char* file, CellTable& table) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) font_error(source, "FreeType cannot start");
    FT_Face face = open_font(library, source, file);
    select_bitmap_size(source, face);
    const CellCorner corner = cell_corner(source, face);
    for (long code = table.range.first; code <= table.range.last; ++code) {
        draw_glyph(source, face, corner, code, table.cells[code - table.range.first]);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void write_cells(const CellTable& table) {
    for (long code = table.range.first; code <= table.range.last; ++code) {
        const Cell& cell = table.cells[code - table.range.first];
        for (int row = 0; row < CELL_HEIGHT; ++row) {
            char text[CELL_WIDTH + 2];
            for (int column = 0; column < CELL_WIDTH; ++column) text[column] = cell.lit[row][column] ? '*' : '.';
            text[CELL_WIDTH] = '\n';
            text[CELL_WIDTH + 1] = '\0';
            std::fputs(text, stdout);
        }
    }
}

// A decimal code from 0 to MAX_CODE at text, digits only; end points past it.
bool parse_code(const char* text, char** end, long& code) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    code = std::strtol(text, end, 10);
    return errno == 0 && code <= MAX_CODE;
}

CodeRange parse_range(const char* text) {
    constexpr const char* FORM = "--range wants FIRST-LAST, two decimal codes from 0 to 1114111: '%s'";
    char* end = nullptr;
    long first = 0;
    long last = 0;
    if (!parse_code(text, &end, first) || *end != '-') usage_error(FORM, text);
    const char* second = end + 1;
    if (!parse_code(second, &end, last) || *end != '\0') usage_error(FORM, text);
    if (last < first) usage_error("empty range '%s': FIRST is above LAST", text);
    if (last - first >= MAX_RANGE_CODES) usage_error("range '%s' is too long: a glyphrow font holds at most 256 codes", text);
    return {first, last};
}

// True when everything written to standard output has reached it; else reported.
bool output_complete() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::perror("bdf2glyphrow: standard output");
    return false;
}

[[noreturn]] void answer(const char* text) {
    std::fputs(text, stdout);
    std::exit(output_complete() ? STATUS_OK : STATUS_FONT_ERROR);
}

struct CommandLine {
    CodeRange range;
    const char* file;   // nullptr: standard input
};

CommandLine parse_command_line(int argc, char** argv) {
    static char version[64];
    std::snprintf(version, sizeof version, "bdf2glyphrow %s\n", PANEL_VERSION);
    CommandLine command = {{DEFAULT_FIRST, DEFAULT_LAST}, nullptr};
    constexpr char RANGE_PREFIX[] = "--range=";
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_done && argument[0] == '-' && argument[1] != '\0') {
            if (std::strcmp(argument, "--") == 0) {
                options_done = true;
            } else if (std::strcmp(argument, "--help") == 0) {
                answer(HELP_TEXT);
            } else if (std::strcmp(argument, "--version") == 0) {
                answer(version);
            } else if (std::strncmp(argument, RANGE_PREFIX, sizeof RANGE_PREFIX - 1) == 0) {
                command.range = parse_range(argument + sizeof RANGE_PREFIX - 1);
            } else {
                usage_error("unknown option '%s'", argument);
            }
        } else if (command.file != nullptr) {
            usage_error("one font file at most; '%s' is one more", argument);
        } else {
            command.file = argument;
        }
    }
    if (command.file != nullptr && std::strcmp(command.file, "-") == 0) command.file = nullptr;
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine command = parse_command_line(argc, argv);
    // Large; static storage keeps it off the stack.
    static CellTable table;
    static FontSource source;
    table.range = command.range;
    source.name = command.file != nullptr ? command.file : "standard input";
    read_font(source, command.file, table);
    write_cells(table);
    return output_complete() ? STATUS_OK : STATUS_FONT_ERROR;
}
