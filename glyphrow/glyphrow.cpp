// glyphrow: reads a bitmap font drawn as ASCII art on standard input and prints the
// firmware's font table as C source on standard output.
//
// A glyph is eight lines of at least five columns; "*" is a lit dot, anything else dark.
// Each glyph becomes five column bytes, the top line in the most significant bit.
// Lines are read with fgets into a 1000-byte buffer, so a longer line counts as several
// lines of at most 999 characters, and a NUL byte ends the scan of its line.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINE_BUFFER_SIZE = 1000;
constexpr int GLYPH_LINES = 8;
constexpr int GLYPH_COLUMNS = 5;
constexpr int MAX_GLYPHS = 256;

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

// What perror names for a failed write to standard output.
constexpr const char* OUTPUT_FAILURE = "glyphrow: standard output";

struct Glyph {
    unsigned char columns[GLYPH_COLUMNS];
};

struct FontTable {
    Glyph glyphs[MAX_GLYPHS];
    int count;  // complete glyphs stored, 0 to MAX_GLYPHS
};

enum ReadOutcome { READ_COMPLETE, READ_TOO_MANY_GLYPHS, READ_FAILED };

// Lights the dots of one input line in the glyph, as the row whose bit is row_bit.
void add_line(Glyph& glyph, const char* line, int row_bit) {
    for (int column = 0; column < GLYPH_COLUMNS && line[column] != '\0'; ++column) {
        if (line[column] == '*') glyph.columns[column] |= static_cast<unsigned char>(1u << row_bit);
    }
}

// Reads the eight lines of one glyph into glyph. False when the input ends first; the
// lines read so far are then dropped with it.
bool read_glyph(std::FILE* input, char* line, Glyph& glyph) {
    glyph = Glyph{};
    for (int row_bit = GLYPH_LINES - 1; row_bit >= 0; --row_bit) {
        if (std::fgets(line, LINE_BUFFER_SIZE, input) == nullptr) return false;
        add_line(glyph, line, row_bit);
    }
    return true;
}

// Fills the table with the complete glyphs of the input. Reading stops at the end of the
// input, at a read error, or as soon as a glyph beyond the table's room is complete.
ReadOutcome read_font(std::FILE* input, char* line, FontTable& font) {
    font.count = 0;
    while (font.count < MAX_GLYPHS && read_glyph(input, line, font.glyphs[font.count])) ++font.count;
    if (font.count == MAX_GLYPHS) {
        Glyph beyond_table;
        if (read_glyph(input, line, beyond_table)) return READ_TOO_MANY_GLYPHS;
    }
    return std::ferror(input) ? READ_FAILED : READ_COMPLETE;
}

void write_glyph(const Glyph& glyph, bool last) {
    std::printf("\n  {");
    for (int column = 0; column < GLYPH_COLUMNS; ++column) {
        std::printf("0x%02x%s", static_cast<unsigned>(glyph.columns[column]),
                    column < GLYPH_COLUMNS - 1 ? ", " : "");
    }
    std::printf("}%s", last ? "" : ",");
}

void write_font(const FontTable& font) {
    std::printf("const unsigned char font[%d][%d] PROGMEM = {", font.count, GLYPH_COLUMNS);
    for (int glyph = 0; glyph < font.count; ++glyph) write_glyph(font.glyphs[glyph], glyph == font.count - 1);
    std::printf("};\n");
}

constexpr const char* HELP_TEXT =
    "Usage: glyphrow < font.txt > font.c\n"
    "Reads a bitmap font drawn as ASCII art on standard input and writes the\n"
    "firmware's font table, the C array font, on standard output.\n"
    "Each glyph is eight lines, top row first; of each line the first five characters\n"
    "count: '*' is a lit dot, anything else dark. At most 256 glyphs.\n"
    "Arguments other than a lone --help or --version are ignored.\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

// True when everything written to standard output has reached it.
bool output_complete() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// A lone --help or --version prints its text and ends the run; other arguments are ignored.
void answer_help_or_version(int argc, char** argv) {
    if (argc != 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP_TEXT, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("glyphrow %s\n", PANEL_VERSION);
    } else {
        return;
    }
    if (!output_complete()) {
        std::perror(OUTPUT_FAILURE);
        std::exit(STATUS_FAILED);
    }
    std::exit(STATUS_OK);
}

}  // namespace

int main(int argc, char** argv) {
    answer_help_or_version(argc, argv);
    // Held until exit, like the table; static, so that it stays reachable to the end.
    static char* line = static_cast<char*>(std::malloc(LINE_BUFFER_SIZE));
    if (line == nullptr) {
        std::fprintf(stderr, "glyphrow: cannot allocate a line buffer of %d bytes\n", LINE_BUFFER_SIZE);
        return STATUS_FAILED;
    }
    static FontTable font;
    switch (read_font(stdin, line, font)) {
    case READ_TOO_MANY_GLYPHS:
        std::fprintf(stderr, "glyphrow: more than %d glyphs in the input; the font table holds at most %d\n",
                     MAX_GLYPHS, MAX_GLYPHS);
        return STATUS_FAILED;
    case READ_FAILED:
        std::perror("glyphrow: standard input");
        return STATUS_FAILED;
    case READ_COMPLETE:
        break;
    }
    write_font(font);
    if (!output_complete()) {
        std::perror(OUTPUT_FAILURE);
        return STATUS_FAILED;
    }
    return STATUS_OK;
}
