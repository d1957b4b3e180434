// bdf2glyphrow: reads a bitmap font in the Glyph Bitmap Distribution Format (BDF) and writes
// glyphrow's ASCII-art input for a range of character codes: one glyph of eight lines of
// five dots per code, in code order, so that glyph k of glyphrow's table is code FIRST + k.
//
//   bdf2glyphrow [--range=FIRST-LAST] [FILE]      (standard input without FILE, or for -)
//
// Each glyph is placed in the 5 x 8 cell as the bounding boxes say: the cell's top row is
// the top of the font's bounding box (FONTBOUNDINGBOX), its left column the box's left
// edge, and a glyph's own box (BBX) sits at its offsets from the baseline and the origin.
// A code that the font lacks is drawn empty. The whole font is read, and every glyph of the
// range checked, before anything is written: a font that cannot be converted writes nothing.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CELL_WIDTH = 5;
constexpr int CELL_HEIGHT = 8;
constexpr long DEFAULT_FIRST = 32;
constexpr long DEFAULT_LAST = 126;
constexpr long MAX_RANGE_CODES = 256;    // glyphrow's table holds no more
constexpr long MAX_CODE = 0x10ffff;
constexpr int LINE_SIZE = 4096;          // lines of up to LINE_SIZE - 2 characters are taken
constexpr long MAX_LINES = 1L << 24;     // far more than any real font has
constexpr long MAX_BOX_VALUE = 10000;    // bounding box sizes and offsets, in dots
constexpr int NAME_SIZE = 64;            // glyph names are shortened to this, NUL included

// Exit statuses.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FONT_ERROR = 1;     // a font that cannot be converted, a read or write error
constexpr int STATUS_USAGE = 2;          // a bad command line

constexpr const char* HELP_TEXT =
    "Usage: bdf2glyphrow [--range=FIRST-LAST] [FILE]\n"
    "Reads a BDF bitmap font (FILE, or standard input without one or for -) whose\n"
    "glyphs are at most 5 x 8 dots, and writes glyphrow's ASCII-art input on standard\n"
    "output: one glyph per character code from FIRST to LAST, in code order, a code\n"
    "the font lacks drawn empty. In full: bdf2glyphrow 5x8.bdf | glyphrow > font.c\n"
    "  --range=FIRST-LAST  decimal character codes, at most 256 (default 32-126)\n"
    "  --help              print this text and exit\n"
    "  --version           print the version and exit\n"
    "Exit status: 0 done, 1 a font that cannot be converted, 2 a bad command line.\n";

struct CodeRange {
    long first;
    long last;   // first <= last and last - first < MAX_RANGE_CODES
};

struct Cell {
    bool defined;
    bool lit[CELL_HEIGHT][CELL_WIDTH];
};

// The cells of the range: cell i holds code range.first + i.
struct CellTable {
    CodeRange range;
    Cell cells[MAX_RANGE_CODES];
};

struct BoundingBox {
    long width;      // 0 to MAX_BOX_VALUE
    long height;     // 0 to MAX_BOX_VALUE
    long x_offset;   // -MAX_BOX_VALUE to MAX_BOX_VALUE
    long y_offset;   // -MAX_BOX_VALUE to MAX_BOX_VALUE
};

// The glyph being read, between STARTCHAR and ENDCHAR.
struct GlyphHeader {
    char name[NAME_SIZE];
    bool encoded;     // an ENCODING line has been read
    long code;        // -1: not encoded in the font's own encoding
    bool boxed;       // a BBX line has been read
    BoundingBox box;
};

// The input, read line by line; every read goes through next_line.
struct BdfReader {
    std::FILE* stream;
    const char* source;    // the file's name, or "standard input"
    long line_number;      // of the line in line; 0 before the first
    char line[LINE_SIZE];  // the current line, without its line end and trailing blanks
};

[[noreturn]] void usage_error(const char* format, const char* text) {
    std::fputs("bdf2glyphrow: ", stderr);
    std::fprintf(stderr, format, text);
    std::fputs("\nTry 'bdf2glyphrow --help'.\n", stderr);
    std::exit(STATUS_USAGE);
}

// Reports what is wrong with the font at the current line and ends the run.
[[noreturn]] __attribute__((format(printf, 2, 3))) void font_error(const BdfReader& reader, const char* format, ...) {
    std::fprintf(stderr, "bdf2glyphrow: %s:%ld: ", reader.source, reader.line_number);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(STATUS_FONT_ERROR);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The input cannot be opened or read: the system's reason, and the run ends.
[[noreturn]] void read_failed(const BdfReader& reader) {
    std::fprintf(stderr, "bdf2glyphrow: %s: %s\n", reader.source, std::strerror(errno));
    std::exit(STATUS_FONT_ERROR);
}

// Reads the next line into reader.line. False at the end of the input; a read error, a NUL
// byte, an over-long line or too many lines end the run.
bool next_line(BdfReader& reader) {
    int c = std::getc(reader.stream);
    if (c == EOF) {
        if (std::ferror(reader.stream)) read_failed(reader);
        return false;
    }
    ++reader.line_number;
    if (reader.line_number > MAX_LINES) font_error(reader, "more than %ld lines", MAX_LINES);
    std::size_t length = 0;   // at most LINE_SIZE - 2, so the NUL below fits
    for (; c != EOF && c != '\n'; c = std::getc(reader.stream)) {
        if (c == '\0') font_error(reader, "a NUL byte: not a BDF font");
        if (length == LINE_SIZE - 2) font_error(reader, "line longer than %d characters", LINE_SIZE - 2);
        reader.line[length++] = static_cast<char>(c);
    }
    if (c == EOF && std::ferror(reader.stream)) read_failed(reader);
    while (length > 0 && is_blank(reader.line[length - 1])) --length;
    reader.line[length] = '\0';
    return true;
}

// Like next_line, for a line that must come: the end of the input is a fault.
void expect_line(BdfReader& reader, const char* what) {
    if (!next_line(reader)) font_error(reader, "the file ends %s", what);
}

// True when the current line begins with keyword as a whole word; words then points
// past it and the blanks after it.
bool keyword_is(const BdfReader& reader, const char* keyword, const char** words = nullptr) {
    std::size_t length = std::strlen(keyword);
    const char* line = reader.line;
    if (std::strncmp(line, keyword, length) != 0 || (line[length] != '\0' && !is_blank(line[length]))) return false;
    if (words != nullptr) {
        const char* rest = line + length;
        while (is_blank(*rest)) ++rest;
        *words = rest;
    }
    return true;
}

// Reads count whole numbers, each from low[i] to high[i], that must be all the words hold.
// False when they are not.
bool parse_numbers(const char* words, long* values, int count, const long* low, const long* high) {
    const char* cursor = words;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(cursor, &end, 10);
        if (end == cursor || errno != 0 || value < low[i] || value > high[i]) return false;
        if (*end != '\0' && !is_blank(*end)) return false;
        values[i] = value;
        cursor = end;
        while (is_blank(*cursor)) ++cursor;
    }
    return *cursor == '\0';
}

BoundingBox parse_box(const BdfReader& reader, const char* words, const char* keyword) {
    static constexpr long LOW[] = {0, 0, -MAX_BOX_VALUE, -MAX_BOX_VALUE};
    static constexpr long HIGH[] = {MAX_BOX_VALUE, MAX_BOX_VALUE, MAX_BOX_VALUE, MAX_BOX_VALUE};
    long values[4];
    if (!parse_numbers(words, values, 4, LOW, HIGH)) {
        font_error(reader, "%s needs a width, a height and two offsets: '%s'", keyword, reader.line);
    }
    return {values[0], values[1], values[2], values[3]};
}

// ENCODING n, or ENCODING -1 n for a glyph outside the font's encoding: only n >= 0 counts.
long parse_encoding(const BdfReader& reader, const char* words) {
    static constexpr long LOW[] = {-1, -1};
    static constexpr long HIGH[] = {MAX_CODE, MAX_CODE};
    long values[2];
    if (parse_numbers(words, values, 1, LOW, HIGH)) return values[0];
    if (parse_numbers(words, values, 2, LOW, HIGH) && values[0] == -1) return -1;
    font_error(reader, "ENCODING needs a character code from 0 to %ld: '%s'", MAX_CODE, reader.line);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks one bitmap row of a glyph width dots wide and gives its first byte, which holds
// the leftmost eight dots in its bits 7 to 0.
unsigned parse_bitmap_row(const BdfReader& reader, const GlyphHeader& glyph) {
    const char* row = reader.line;
    std::size_t digits = std::strlen(row);
    std::size_t needed = 2 * ((static_cast<std::size_t>(glyph.box.width) + 7) / 8);
    if (digits < needed || digits % 2 != 0) {
        font_error(reader, "glyph %s: bitmap row '%s' is not %zu hexadecimal digits", glyph.name, row, needed);
    }
    for (std::size_t i = 0; i < digits; ++i) {
        if (hex_digit(row[i]) < 0) font_error(reader, "glyph %s: bitmap row '%s' is not hexadecimal", glyph.name, row);
    }
    if (digits == 0) return 0;
    return static_cast<unsigned>(hex_digit(row[0]) * 16 + hex_digit(row[1]));
}

bool in_range(const CodeRange& range, long code) { return code >= range.first && code <= range.last; }

// The cell's place of a glyph: its top row and left column in the 5 x 8 cell.
struct Placement {
    long top;
    long left;
};

// Checks that a glyph of the range fits the cell where the boxes put it.
Placement place_glyph(const BdfReader& reader, const GlyphHeader& glyph, const BoundingBox& font_box) {
    const BoundingBox& box = glyph.box;
    if (box.width > CELL_WIDTH || box.height > CELL_HEIGHT) {
        font_error(reader, "glyph %s (code %ld) is %ld x %ld dots, larger than %d x %d", glyph.name, glyph.code,
                   box.width, box.height, CELL_WIDTH, CELL_HEIGHT);
    }
    // Rows from the font box's top edge down to the glyph box's top edge; columns from the
    // font box's left edge to the glyph box's left edge.
    if (box.width == 0 || box.height == 0) return {0, 0};   // nothing to draw
    Placement place = {(font_box.height + font_box.y_offset) - (box.y_offset + box.height),
                       box.x_offset - font_box.x_offset};
    if (place.top < 0 || place.top + box.height > CELL_HEIGHT || place.left < 0 ||
        place.left + box.width > CELL_WIDTH) {
        font_error(reader, "glyph %s (code %ld) lies outside the %d x %d cell: BBX %ld %ld %ld %ld in FONTBOUNDINGBOX %ld %ld %ld %ld",
                   glyph.name, glyph.code, CELL_WIDTH, CELL_HEIGHT, box.width, box.height, box.x_offset,
                   box.y_offset, font_box.width, font_box.height, font_box.x_offset, font_box.y_offset);
    }
    return place;
}

// Reads the rows after BITMAP and the ENDCHAR after them; a glyph of the range is drawn
// into its cell.
void read_bitmap(BdfReader& reader, const GlyphHeader& glyph, const BoundingBox& font_box, CellTable& table) {
    Cell* cell = nullptr;
    Placement place = {0, 0};
    if (in_range(table.range, glyph.code)) {
        place = place_glyph(reader, glyph, font_box);
        cell = &table.cells[glyph.code - table.range.first];
        if (cell->defined) font_error(reader, "glyph %s: code %ld is defined twice", glyph.name, glyph.code);
        cell->defined = true;
    }
    for (long row = 0; row < glyph.box.height; ++row) {
        expect_line(reader, "inside a bitmap");
        if (keyword_is(reader, "ENDCHAR")) {
            font_error(reader, "glyph %s: ENDCHAR after %ld of %ld bitmap rows", glyph.name, row, glyph.box.height);
        }
        unsigned bits = parse_bitmap_row(reader, glyph);
        if (cell == nullptr) continue;
        // width <= CELL_WIDTH and the placement keep every dot inside the cell.
        for (long column = 0; column < glyph.box.width; ++column) {
            if (bits & (0x80u >> column)) cell->lit[place.top + row][place.left + column] = true;
        }
    }
    expect_line(reader, "inside a glyph");
    if (!keyword_is(reader, "ENDCHAR")) {
        font_error(reader, "glyph %s: ENDCHAR expected after %ld bitmap rows: '%s'", glyph.name, glyph.box.height,
                   reader.line);
    }
}

// Reads one glyph from the line after STARTCHAR to its ENDCHAR.
void read_glyph(BdfReader& reader, const char* name, const BoundingBox& font_box, CellTable& table) {
    GlyphHeader glyph = {};
    std::snprintf(glyph.name, sizeof glyph.name, "%s", *name != '\0' ? name : "(unnamed)");
    glyph.code = -1;
    for (;;) {
        expect_line(reader, "inside a glyph");
        const char* words = nullptr;
        if (keyword_is(reader, "ENCODING", &words)) {
            glyph.encoded = true;
            glyph.code = parse_encoding(reader, words);
        } else if (keyword_is(reader, "BBX", &words)) {
            glyph.boxed = true;
            glyph.box = parse_box(reader, words, "BBX");
        } else if (keyword_is(reader, "BITMAP")) {
            break;
        } else if (keyword_is(reader, "ENDCHAR") || keyword_is(reader, "STARTCHAR") || keyword_is(reader, "ENDFONT")) {
            font_error(reader, "glyph %s: '%s' before its BITMAP", glyph.name, reader.line);
        }
    }
    if (!glyph.encoded) font_error(reader, "glyph %s has no ENCODING", glyph.name);
    if (!glyph.boxed) font_error(reader, "glyph %s has no BBX", glyph.name);
    read_bitmap(reader, glyph, font_box, table);
}

// Skips a property block up to its ENDPROPERTIES.
void skip_properties(BdfReader& reader) {
    do {
        expect_line(reader, "inside the properties");
    } while (!keyword_is(reader, "ENDPROPERTIES"));
}

// Reads the whole font, filling the cells of the range.
void read_font(BdfReader& reader, CellTable& table) {
    do {
        if (!next_line(reader)) font_error(reader, "not a BDF font: no STARTFONT line");
    } while (reader.line[0] == '\0' || keyword_is(reader, "COMMENT"));
    if (!keyword_is(reader, "STARTFONT")) font_error(reader, "not a BDF font: '%s' instead of STARTFONT", reader.line);

    bool boxed = false;
    BoundingBox font_box = {};
    for (;;) {
        expect_line(reader, "before ENDFONT");
        const char* words = nullptr;
        if (keyword_is(reader, "ENDFONT")) return;
        if (keyword_is(reader, "FONTBOUNDINGBOX", &words)) {
            font_box = parse_box(reader, words, "FONTBOUNDINGBOX");
            boxed = true;
        } else if (keyword_is(reader, "STARTPROPERTIES")) {
            skip_properties(reader);
        } else if (keyword_is(reader, "STARTCHAR", &words)) {
            if (!boxed) font_error(reader, "STARTCHAR before FONTBOUNDINGBOX");
            read_glyph(reader, words, font_box, table);
        } else if (keyword_is(reader, "ENDCHAR") || keyword_is(reader, "BITMAP")) {
            font_error(reader, "'%s' outside a glyph", reader.line);
        }
        // Any other line (SIZE, FONT, CHARS, COMMENT, a blank line, ...) places nothing.
    }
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
    // Both are large; static storage keeps them off the stack.
    static CellTable table;
    static BdfReader reader;
    table.range = command.range;
    reader.source = command.file != nullptr ? command.file : "standard input";
    reader.stream = command.file != nullptr ? std::fopen(command.file, "r") : stdin;
    if (reader.stream == nullptr) read_failed(reader);
    read_font(reader, table);
    if (reader.stream != stdin) std::fclose(reader.stream);
    write_cells(table);
    return output_complete() ? STATUS_OK : STATUS_FONT_ERROR;
}
