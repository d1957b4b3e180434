#include "panelpush/options.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "libpanel/loaders/load_image.h"
#include "panelpush/run_status.h"
#include "libpanel/text/text_picture.h"

namespace {

constexpr int OPERAND_COUNT = 2;

constexpr const char* USAGE_TEXT =
    "Usage: panelpush [options] infile.rgb outfile.bin\n"
    "    or panelpush [options] infile.rgb outfile.c\n"
    "    or panelpush [options] infile.rgb hostname\n"
    "Options:\n"
    "-s  scroll the image (only if hostname was given)\n"
    "Press return to continue ...\n";

constexpr const char* HELP_TEXT =
    "Usage: panelpush [options] INPUT OUTPUT\n"
    "Turns INPUT into a frame for the 80 x 32 display board and writes it to OUTPUT\n"
    "or sends it there.\n"
    "INPUT:\n"
    "  NAME.rgb        raw RGB, exactly 80 x 32 pixels (7680 bytes)\n"
    "  NAME.gif        GIF, 32 rows high, any width (80 x 32 for a file without -a)\n"
    "  NAME.bin        binary frame file, exactly 640 bytes (N x 640 with -a)\n"
    "  NAME.png, NAME.jpg, NAME.jpeg, NAME.webp, NAME.tif, NAME.tiff,\n"
    "  NAME.ppm, NAME.pgm, NAME.pbm, NAME.pnm\n"
    "                  a picture, scaled to fit 80 x 32 (kept as it is when 32 rows\n"
    "                  high; 32 rows high with -s)\n"
    "  -               standard input, a GIF or a picture, told by its content\n"
    "OUTPUT:\n"
    "  HOST            a host name or IPv4 address: send the frame to the board (UDP)\n"
    "  HOST1,HOST2,... a wall of boards, left to right, as one canvas of 80 x 32 each\n"
    "  NAME.c, NAME.h  write the frame as a C array for the firmware\n"
    "  NAME.png, NAME.gif\n"
    "                  write a picture of the frame (a GIF with -a: every frame;\n"
    "                  with -s: one pass across)\n"
    "  NAME            any other name: write the 640 frame bytes\n"
    "  An existing file is replaced only when it is a frame file of its kind.\n"
    "Options (display mode only, but for -a, -p, and -s to a picture):\n"
    "  -s              scroll the image a pixel per acknowledged frame until ctrl-c\n"
    "  -b FILE         lay the image over the 80 x 32 background FILE\n"
    "  -a              play every frame of an animated GIF, WebP or PNG or of a\n"
    "                  .bin, or write all of them, with their delays in C, to a file\n"
    "  -p MS           send frames at least MS milliseconds apart (with -s),\n"
    "                  or show each image MS milliseconds (with -a)\n"
    "  -w SECONDS      give up when a frame is not acknowledged within SECONDS\n"
    "  -g COLSxROWS    arrange the wall's boards in rows, top row first (e.g. 2x2)\n"
    "Text, in place of INPUT (panelpush [options] -t TEXT OUTPUT):\n"
    "  -t TEXT         draw TEXT (UTF-8; - reads it from standard input), shaped and\n"
    "                  in reading order, right to left too\n"
    "  -f FONT         in FONT: a BDF, PCF or TrueType/OpenType file, or a fontconfig\n"
    "                  name such as 'DejaVu Sans:bold:pixelsize=16' (without a pixel\n"
    "                  size: the largest at which the ink fits 80 x 32, with -s the\n"
    "                  32 rows)\n"
    "  -c COLOUR       in red (the default), green or yellow\n"
    "Options for pictures (PNG, JPEG, WebP, TIFF, PNM; and GIF with -m):\n"
    "  -m              take a GIF as a picture: scaled, its colours mapped to the\n"
    "                  board's (-z and -d imply it)\n"
    "  -z              scale to cover 80 x 32 and cut out the middle (else fit it)\n"
    "  -d              dither the colours (Floyd-Steinberg), not cut them at half\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n";

// The largest values of -p and -w: a day.
constexpr long MAX_PACE_MS = 24L * 60 * 60 * 1000;
constexpr long MAX_WAIT_SECONDS = 24L * 60 * 60;

constexpr const char* BAD_VALUE_MESSAGE = "Bad value `%s' for option `-%c' (%s from %ld to %ld).\n";
constexpr const char* ANIMATE_AND_SCROLL_MESSAGE = "Options `-a' and `-s' cannot be used together.\n";
constexpr const char* ANIMATE_AND_TEXT_MESSAGE = "Options `-a' and `-t' cannot be used together.\n";
constexpr const char* BAD_NAME_MESSAGE = "Bad value `%s' for option `-%c' (%s).\n";
constexpr const char* NO_TEXT_MESSAGE = "Option `-t' is not available: this build draws no text (it has no FreeType and fontconfig).\n";
constexpr const char* WALL_COUNT_MESSAGE = "Option `-g %dx%d' asks for %d boards; `%s' names %d.\n";

// getopt hands option bytes above 0x7f over as negative values; they are shown unsigned
// and never count as printable.
[[noreturn]] void reject_option(int option) {
    unsigned byte = static_cast<unsigned char>(option);
    if (byte >= 0x20 && byte <= 0x7e) {
        std::fprintf(stderr, "Unknown option `-%c'.\n", static_cast<int>(byte));
    } else {
        std::fprintf(stderr, "Unknown option character `\\x%x'.\n", byte);
    }
    std::exit(STATUS_FAILURE);
}

// Loads a -b image; one of the wrong size (not the canvas's: 80 x 32 for one board) is
// released, and the run goes on without it. A picture is always fitted to the canvas.
PackedImage* load_background(const char* name, const PictureSettings& pictures) {
    std::printf("Loading background %s\n", name);
    PackedImage* image =
        load_image(name, {PICTURE_BACKGROUND, pictures.cover, pictures.dither, pictures.gif_as_picture, pictures.canvas});
    if (image != nullptr && !is_canvas_sized(*image, pictures.canvas)) {
        std::printf("background image size is not %d x %d, ignoring\n", pictures.canvas.width, pictures.canvas.height);
        release_image(image);
        return nullptr;
    }
    return image;
}

// A whole number from low to high written in decimal digits alone, or else the option's
// refusal: one line on standard error and status 1.
long option_value(int option, const char* text, const char* unit, long low, long high) {
    long value = 0;
    bool valid = *text != '\0';
    for (const char* digit = text; valid && *digit != '\0'; ++digit) {
        valid = *digit >= '0' && *digit <= '9' && value <= (high - (*digit - '0')) / 10;
        if (valid) value = value * 10 + (*digit - '0');
    }
    if (!valid || value < low) {
        std::fprintf(stderr, BAD_VALUE_MESSAGE, text, option, unit, low, high);
        std::exit(STATUS_FAILURE);
    }
    return value;
}

[[noreturn]] void refuse(const char* message) {
    std::fputs(message, stderr);
    std::exit(STATUS_FAILURE);
}

// -c's colour, in any letter case.
PixelCode colour_value(const char* text) {
    static constexpr struct {
        const char* name;
        PixelCode code;
    } COLOURS[] = {{"red", PIXEL_RED}, {"green", PIXEL_GREEN}, {"yellow", PIXEL_RED_GREEN}};
    for (const auto& colour : COLOURS) {
        if (strcasecmp(text, colour.name) == 0) return colour.code;
    }
    std::fprintf(stderr, BAD_NAME_MESSAGE, text, 'c', "red, green or yellow");
    std::exit(STATUS_FAILURE);
}

const char* font_value(const char* text) {
    if (font_option_is_valid(text)) return text;
    std::fprintf(stderr, BAD_NAME_MESSAGE, text, 'f', "a font file, or a fontconfig name, pixelsize from 1 to 32");
    std::exit(STATUS_FAILURE);
}

void set_scroll(Options& options, const char*) { options.scroll = true; }
void set_animate(Options& options, const char*) { options.animate = true; }
void set_pace(Options& options, const char* value) {
    options.timing.pace_ms = option_value('p', value, "milliseconds", 0, MAX_PACE_MS);
}
void set_give_up(Options& options, const char* value) {
    options.timing.give_up_seconds = option_value('w', value, "seconds", 1, MAX_WAIT_SECONDS);
}
void set_text(Options& options, const char* value) {
    if (!build_draws_text()) refuse(NO_TEXT_MESSAGE);
    options.text.text = value;
}
void set_font(Options& options, const char* value) { options.text.font = font_value(value); }
void set_colour(Options& options, const char* value) { options.text.colour = colour_value(value); }
void set_wall(Options& options, const char* value) {
    if (parse_wall_shape(value, options.wall)) {
        options.wall_given = true;
        return;
    }
    std::fprintf(stderr, BAD_NAME_MESSAGE, value, 'g', "COLUMNSxROWS, at most 64 boards in all");
    std::exit(STATUS_FAILURE);
}
// -d and -z ask for a picture's colours and layout: a GIF is then taken as a picture too.
void set_dither(Options& options, const char*) { options.pictures.dither = options.pictures.gif_as_picture = true; }
void set_cover(Options& options, const char*) { options.pictures.cover = options.pictures.gif_as_picture = true; }
void set_gif_as_picture(Options& options, const char*) { options.pictures.gif_as_picture = true; }

using OptionSetter = void (*)(Options& options, const char* value);

// Every option: its letter, whether a value follows it, and what the first pass does with
// it (nothing for -b, which the second pass loads in its turn).
struct OptionRow {
    char letter;
    bool takes_value;
    OptionSetter set;
};
constexpr OptionRow OPTION_TABLE[] = {
    {'s', false, set_scroll}, {'a', false, set_animate}, {'b', true, nullptr},      {'p', true, set_pace},
    {'w', true, set_give_up}, {'t', true, set_text},     {'f', true, set_font},     {'c', true, set_colour},
    {'d', false, set_dither}, {'z', false, set_cover},     {'m', false, set_gif_as_picture},
    {'g', true, set_wall},
};
constexpr std::size_t OPTION_COUNT = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];

// The scanner's option string made from the table: each letter, a colon after those with a value.
constexpr std::array<char, 2 * OPTION_COUNT + 1> option_string() {
    std::array<char, 2 * OPTION_COUNT + 1> text = {};
    std::size_t at = 0;
    for (const OptionRow& row : OPTION_TABLE) {
        text[at++] = row.letter;
        if (row.takes_value) text[at++] = ':';
    }
    return text;
}
constexpr std::array<char, 2 * OPTION_COUNT + 1> OPTION_STRING = option_string();

const OptionRow* option_row(int letter) {
    for (const OptionRow& row : OPTION_TABLE) {
        if (row.letter == letter) return &row;
    }
    return nullptr;
}

// The first pass over the options takes the settings, so that a bad value or a
// forbidden pair is refused before any -b loads an image. It stops at an unknown option
// and leaves its message to the second pass, which meets it in command-line order: then
// it gives false, and optind does not stand at the operands.
bool scan_settings(int argc, char** argv, Options& options) {
    opterr = 0;
    for (int option; (option = getopt(argc, argv, OPTION_STRING.data())) != -1;) {
        const OptionRow* row = option_row(option);
        if (row == nullptr) return false;   // '?': the second pass says what was wrong
        if (row->set != nullptr) row->set(options, optarg);
    }
    if (options.scroll) options.pictures.role = PICTURE_SCROLLED;
    if (options.scroll && options.animate) refuse(ANIMATE_AND_SCROLL_MESSAGE);
    if (options.animate && options.text.text != nullptr) refuse(ANIMATE_AND_TEXT_MESSAGE);
    return true;
}

// The output operand once the first pass has ended at the operands; nullptr when they are
// not as many as the run needs (the usage text follows later).
const char* peek_output(int argc, char** argv, const Options& options) {
    const int operands = options.text.text != nullptr ? 1 : OPERAND_COUNT;
    return argc - optind == operands ? argv[argc - 1] : nullptr;
}

// A list of boards (or any output with -g): every name resolved, and the canvas the wall's,
// before anything is loaded for it.
void find_wall(const char* output, Options& options) {
    if (output == nullptr || !(options.wall_given || names_board_list(output))) return;
    static BoardList boards;
    if (!find_boards(output, boards)) std::exit(STATUS_FAILURE);
    if (!options.wall_given) options.wall = wall_in_a_row(boards.count);
    if (wall_board_count(options.wall) != boards.count) {
        std::fprintf(stderr, WALL_COUNT_MESSAGE, options.wall.columns, options.wall.rows,
                     wall_board_count(options.wall), output, boards.count);
        std::exit(STATUS_FAILURE);
    }
    options.boards = &boards;
    options.pictures.canvas = wall_canvas(options.wall);
}

// The second pass loads the backgrounds and rejects unknown options, in their order.
void scan_backgrounds(int argc, char** argv, Options& options) {
    optind = 0;   // the scanner starts afresh
    opterr = 0;
    for (int option; (option = getopt(argc, argv, OPTION_STRING.data())) != -1;) {
        if (option == 'b') {
            // The last -b decides; an earlier background is no longer needed.
            release_image(options.background);
            options.background = load_background(optarg, options.pictures);
            options.background_file = optarg;
        } else if (option_row(option) == nullptr) {
            reject_option(optopt);
        }
    }
}

[[noreturn]] void show_usage() {
    std::fputs(USAGE_TEXT, stdout);
    std::fflush(stdout);
    std::getchar();
    std::exit(STATUS_FAILURE);
}

}  // namespace

void answer_help_or_version(int argc, char** argv) {
    if (argc != 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP_TEXT, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("panelpush %s\n", PANEL_VERSION);
    } else {
        return;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("write(stdout)");
        std::exit(STATUS_FAILURE);
    }
    std::exit(STATUS_OK);
}

Options scan_options(int argc, char** argv) {
    Options options;
    if (scan_settings(argc, argv, options)) find_wall(peek_output(argc, argv, options), options);
    scan_backgrounds(argc, argv, options);
    return options;
}

Operands take_operands(int argc, char** argv, const Options& options) {
    // A text stands in for the input image.
    if (options.text.text != nullptr) {
        if (argc - optind != 1) show_usage();
        return {nullptr, argv[optind]};
    }
    if (argc - optind != OPERAND_COUNT) show_usage();
    return {argv[optind], argv[optind + 1]};
}
