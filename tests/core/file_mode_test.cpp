// panelpush run as a user runs it: the command line, the loads and the frame file written.
// Every run has its own folder and its own network namespace, in which no name resolves
// except through /etc/hosts and loopback is down.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/core/frame_samples.h"
#include "tests/support/background_program.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/test_network.h"

using namespace frame_samples;

namespace {

const std::string USAGE =
    "Usage: panelpush [options] infile.rgb outfile.bin\n"
    "    or panelpush [options] infile.rgb outfile.c\n"
    "    or panelpush [options] infile.rgb hostname\n"
    "Options:\n"
    "-s  scroll the image (only if hostname was given)\n"
    "Press return to continue ...\n";
const std::string SCROLL = "Enabling scroll, press ctrl-c to quit\n";
const std::string CLEAN = "Pixel errors: red 0, green 0, blue 0\n";
const std::string RED_3 = "Pixel errors: red 3, green 0, blue 0\n";
const std::string BINARY = "Converting to binary image ...\n";
const std::string C_SOURCE = "Converting to c source code ...\n";
const std::string SENDING = "Sending via udp ...\n";
const std::string INTERRUPTED = "Caught ctrl-c, exiting ...\n";
const std::string OWN_ADDRESS =
    "The display address 127.0.0.1 is this machine: port 4711 is panelpush's own. "
    "Use a board on another host, or panelsim in a namespace of its own "
    "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";

// The line for an output name without an ending that no host answers to.
std::string no_host(const std::string& name) {
    return name + ": no host of that name was found, so it is written as a frame file\n";
}

// What every run finds in its folder. in.rgb is a clean picture whose frame holds every
// byte value; bg.rgb has three red components the board cannot show.
std::set<std::string> prepare_inputs(const TempDir& dir) {
    const Rgb half_red = {128, 0, 0};
    write_file(dir.file("in.rgb"), raw_picture_of(counting_frame()));
    write_file(dir.file("bg.rgb"), raw_picture({{0, half_red}, {40, half_red}, {2559, half_red}}));
    write_file(dir.file("short.rgb"), std::string(RAW_SIZE - 1, '\0'));
    write_file(dir.file("long.rgb"), std::string(RAW_SIZE + 1, '\0'));
    write_file(dir.file("empty.rgb"), "");
    // A valid raw picture: only its name keeps it from loading.
    write_file(dir.file("pic.bmp"), raw_picture({}));
    // Longer than a frame file, so a run that does not truncate it shows.
    write_file(dir.file("old.bin"), std::string(4000, 'x'));
    // Frame files that a run may replace: two frames, and a C file as panelpush writes one.
    write_file(dir.file("two.bin"), std::string(2 * FRAME_SIZE, 'x'));
    write_file(dir.file("old.c"), c_frame_text("old.c", filled_frame(0x11)) + "/* the rest of it */\n");
    write_file(dir.file("empty.c"), "");
    // Frame files as input: in.rgb's frame, under either case, and one byte short.
    write_file(dir.file("frame.bin"), as_string(counting_frame()));
    write_file(dir.file("FRAME.BIN"), as_string(counting_frame()));
    write_file(dir.file("short.bin"), std::string(FRAME_SIZE - 1, '\0'));
    std::filesystem::create_directory(dir.file("gfx"));
    // Folders with the names of images.
    std::filesystem::create_directory(dir.file("folder.rgb"));
    std::filesystem::create_directory(dir.file("folder.gif"));
    std::filesystem::create_directory(dir.file("folder.bin"));
    return {"in.rgb",    "bg.rgb",    "short.rgb", "long.rgb",   "empty.rgb",  "pic.bmp",   "old.bin", "two.bin",
            "old.c",     "empty.c",
            "frame.bin", "FRAME.BIN", "short.bin", "gfx",        "folder.rgb", "folder.gif", "folder.bin"};
}

std::set<std::string> folder_contents(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        names.insert(entry.path().lexically_relative(dir.path).string());   // links as links
    }
    return names;
}

ProgramOptions options_in(const TempDir& dir) {
    ProgramOptions options;
    options.directory = dir.path;
    options.input = "\n";
    options.unset = {"POSIXLY_CORRECT"};
    options.timeout_seconds = 20;
    return options;
}

std::vector<std::string> command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PANELPUSH_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

enum FileKind { NO_FILE, BINARY_FILE, C_FILE };

// The file a run writes from in.rgb, named as in the folder.
std::string expected_content(FileKind kind, const std::string& written) {
    if (kind == BINARY_FILE) return as_string(counting_frame());
    return c_frame_text(written.substr(written.find_last_of('/') + 1), counting_frame());
}

}  // namespace

struct FileModeCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    FileKind kind = NO_FILE;
    const char* written = "";   // the one file the run leaves behind, if any
    bool posixly_correct = false;
    const char* input = "\n";
};

void PrintTo(const FileModeCase& c, std::ostream* stream) { *stream << c.what; }

class FileMode : public testing::TestWithParam<FileModeCase> {};

TEST_P(FileMode, OutputStatusAndFile) {
    REQUIRE_NAMESPACES();
    const FileModeCase& c = GetParam();
    TempDir dir;
    std::set<std::string> expected_files = prepare_inputs(dir);
    ProgramOptions options = options_in(dir);
    options.input = c.input;
    if (c.posixly_correct) {
        options.unset.clear();
        options.environment = {"POSIXLY_CORRECT=1"};
    }

    ProgramResult result = run_program(command(c.args), options);

    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    if (c.kind != NO_FILE) {
        expected_files.insert(c.written);
        EXPECT_EQ(read_file(dir.file(c.written)), expected_content(c.kind, c.written));
    }
    EXPECT_EQ(folder_contents(dir), expected_files);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, FileMode,
    testing::Values(
        FileModeCase{.what = "plain binary", .args = {"in.rgb", "out.bin"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "-s before the operands", .args = {"-s", "in.rgb", "out.bin"},
                     .out = SCROLL + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "-s between the operands", .args = {"in.rgb", "-s", "out.bin"},
                     .out = SCROLL + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "-s after the operands", .args = {"in.rgb", "out.bin", "-s"},
                     .out = SCROLL + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "POSIXLY_CORRECT: -s between the operands is a third operand",
                     .args = {"in.rgb", "-s", "out.bin"},
                     .out = USAGE, .err = "", .status = 1, .posixly_correct = true},
        FileModeCase{.what = "POSIXLY_CORRECT: options before the operands still count",
                     .args = {"-s", "in.rgb", "out.bin"},
                     .out = SCROLL + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin", .posixly_correct = true},
        FileModeCase{.what = "grouped -sbFILE", .args = {"-sbbg.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background bg.rgb\n" + RED_3 + SCROLL + RED_3 + BINARY,
                     .err = "", .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "grouped -sb FILE", .args = {"-sb", "bg.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background bg.rgb\n" + RED_3 + SCROLL + RED_3 + BINARY,
                     .err = "", .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "-b takes the next argument whatever it looks like",
                     .args = {"-b", "-s", "in.rgb", "out.bin"},
                     .out = "Loading background -s\n" + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "background errors are reported twice, as totals",
                     .args = {"-b", "bg.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background bg.rgb\n" + RED_3 + RED_3 + BINARY, .err = "",
                     .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "two -b, the second missing: messages of both loads",
                     .args = {"-b", "bg.rgb", "-b", "missing.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background bg.rgb\n" + RED_3 + "Loading background missing.rgb\n" +
                            RED_3 + BINARY,
                     .err = "open(infile): No such file or directory\n", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "a background of the wrong size is left out",
                     .args = {"-b", "short.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background short.rgb\n"
                            "unexpected image size 7679, expected 3*80*32\n" + CLEAN + BINARY,
                     .err = "", .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "a background with neither extension loads silently as nothing",
                     .args = {"-b", "pic.bmp", "in.rgb", "out.bin"},
                     .out = "Loading background pic.bmp\n" + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "-b as the last argument", .args = {"in.rgb", "out.bin", "-b"},
                     .out = "", .err = "Unknown option `-b'.\n", .status = 1},
        FileModeCase{.what = "unknown option -x", .args = {"-x", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option `-x'.\n", .status = 1},
        FileModeCase{.what = "a colon is no option either", .args = {"-:", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option `-:'.\n", .status = 1},
        FileModeCase{.what = "option character 0x01", .args = {"-\x01", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option character `\\x1'.\n", .status = 1},
        FileModeCase{.what = "option character 0x7f", .args = {"-\x7f", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option character `\\x7f'.\n", .status = 1},
        FileModeCase{.what = "option byte 0xe9", .args = {"-\xe9", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option character `\\xe9'.\n", .status = 1},
        FileModeCase{.what = "-b bg.rgb -x: the background loads before the error",
                     .args = {"-b", "bg.rgb", "-x", "in.rgb", "out.bin"},
                     .out = "Loading background bg.rgb\n" + RED_3, .err = "Unknown option `-x'.\n",
                     .status = 1},
        FileModeCase{.what = "-x -b bg.rgb: nothing loads",
                     .args = {"-x", "-b", "bg.rgb", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option `-x'.\n", .status = 1},
        FileModeCase{.what = "-s -x: no scroll line", .args = {"-s", "-x", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option `-x'.\n", .status = 1},
        FileModeCase{.what = "double dash ends the options", .args = {"--", "in.rgb", "-s"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "-s"},
        FileModeCase{.what = "lone dash as the output operand", .args = {"in.rgb", "-"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "-"},
        FileModeCase{.what = "lone dash as the input operand reads standard input", .args = {"-", "out.bin"},
                     .out = "", .err = "standard input: 1 bytes, which are no GIF, PNG, JPEG, WebP, TIFF or PNM picture\n",
                     .status = 255},
        FileModeCase{.what = "no operand", .args = {}, .out = USAGE, .err = "", .status = 1},
        FileModeCase{.what = "one operand", .args = {"in.rgb"}, .out = USAGE, .err = "", .status = 1},
        FileModeCase{.what = "one operand, end of input for the key", .args = {"in.rgb"},
                     .out = USAGE, .err = "", .status = 1, .input = ""},
        FileModeCase{.what = "three operands", .args = {"in.rgb", "out.bin", "extra"},
                     .out = USAGE, .err = "", .status = 1},
        FileModeCase{.what = "-s and one operand: scroll line first", .args = {"-s", "in.rgb"},
                     .out = SCROLL + USAGE, .err = "", .status = 1},
        FileModeCase{.what = "-b and one operand: the background loads first",
                     .args = {"-b", "bg.rgb", "in.rgb"},
                     .out = "Loading background bg.rgb\n" + RED_3 + USAGE, .err = "", .status = 1},
        FileModeCase{.what = "pic.bmp foreground", .args = {"pic.bmp", "out.bin"},
                     .out = "", .err = "", .status = 255},
        FileModeCase{.what = "OUT.C is C source", .args = {"in.rgb", "OUT.C"},
                     .out = CLEAN + C_SOURCE, .err = "", .status = 0,
                     .kind = C_FILE, .written = "OUT.C"},
        FileModeCase{.what = "out.H is C source", .args = {"in.rgb", "out.H"},
                     .out = CLEAN + C_SOURCE, .err = "", .status = 0,
                     .kind = C_FILE, .written = "out.H"},
        FileModeCase{.what = "gfx/logo.c is C source named logo", .args = {"in.rgb", "gfx/logo.c"},
                     .out = CLEAN + C_SOURCE, .err = "", .status = 0,
                     .kind = C_FILE, .written = "gfx/logo.c"},
        FileModeCase{.what = "-b and -s leave the C file alone",
                     .args = {"-s", "-b", "bg.rgb", "in.rgb", "x.h"},
                     .out = "Loading background bg.rgb\n" + RED_3 + SCROLL + RED_3 + C_SOURCE,
                     .err = "", .status = 0, .kind = C_FILE, .written = "x.h"},
        FileModeCase{.what = "out.cc is binary", .args = {"in.rgb", "out.cc"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.cc"},
        FileModeCase{.what = "out.hh is binary", .args = {"in.rgb", "out.hh"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.hh"},
        FileModeCase{.what = "a one-character name is binary", .args = {"in.rgb", "c"},
                     .out = CLEAN + BINARY, .err = no_host("c"), .status = 0,
                     .kind = BINARY_FILE, .written = "c"},
        FileModeCase{.what = "an existing frame file is replaced", .args = {"in.rgb", "two.bin"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "two.bin"},
        FileModeCase{.what = "an empty file is replaced", .args = {"in.rgb", "empty.c"},
                     .out = CLEAN + C_SOURCE, .err = "", .status = 0,
                     .kind = C_FILE, .written = "empty.c"},
        FileModeCase{.what = "a C file of panelpush's is replaced", .args = {"in.rgb", "old.c"},
                     .out = CLEAN + C_SOURCE, .err = "", .status = 0,
                     .kind = C_FILE, .written = "old.c"},
        FileModeCase{.what = "a folder as output", .args = {"in.rgb", "gfx"},
                     .out = CLEAN + BINARY, .err = no_host("gfx") + "open(outfile): Is a directory\n", .status = 1},
        FileModeCase{.what = "missing output folder, binary", .args = {"in.rgb", "nodir/out.bin"},
                     .out = CLEAN + BINARY, .err = "open(outfile): No such file or directory\n",
                     .status = 1},
        FileModeCase{.what = "missing output folder, C source", .args = {"in.rgb", "nodir/out.c"},
                     .out = CLEAN + C_SOURCE, .err = "open(outfile): No such file or directory\n",
                     .status = 1},
        FileModeCase{.what = "7679-byte input", .args = {"short.rgb", "out.bin"},
                     .out = "unexpected image size 7679, expected 3*80*32\n", .err = "", .status = 255},
        FileModeCase{.what = "7681-byte input", .args = {"long.rgb", "out.bin"},
                     .out = "unexpected image size 7681, expected 3*80*32\n", .err = "", .status = 255},
        FileModeCase{.what = "empty input", .args = {"empty.rgb", "out.bin"},
                     .out = "unexpected image size 0, expected 3*80*32\n", .err = "", .status = 255},
        FileModeCase{.what = "missing input", .args = {"missing.rgb", "out.bin"},
                     .out = "", .err = "open(infile): No such file or directory\n", .status = 255},
        FileModeCase{.what = "a folder as raw input", .args = {"folder.rgb", "out.bin"},
                     .out = "", .err = "open(infile): Is a directory\n", .status = 255},
        FileModeCase{.what = "a folder as GIF input", .args = {"folder.gif", "out.bin"},
                     .out = "", .err = "open(infile): Is a directory\n", .status = 255},
        FileModeCase{.what = "a folder as raw background is left out",
                     .args = {"-b", "folder.rgb", "in.rgb", "out.bin"},
                     .out = "Loading background folder.rgb\n" + CLEAN + BINARY,
                     .err = "open(infile): Is a directory\n", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "a folder as GIF background is left out",
                     .args = {"-b", "folder.gif", "in.rgb", "out.bin"},
                     .out = "Loading background folder.gif\n" + CLEAN + BINARY,
                     .err = "open(infile): Is a directory\n", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        // getaddrinfo reads these as addresses; the classic lookup never did.
        FileModeCase{.what = "0xff is a file name", .args = {"in.rgb", "0xff"},
                     .out = CLEAN + BINARY, .err = no_host("0xff"), .status = 0,
                     .kind = BINARY_FILE, .written = "0xff"},
        FileModeCase{.what = "0x7f.1 is a file name", .args = {"in.rgb", "0x7f.1"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "0x7f.1"},
        FileModeCase{.what = "digits and dots that make no address are a file name",
                     .args = {"in.rgb", "1.2.3.4.5"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "1.2.3.4.5"},

        // Binary frame files as input.
        FileModeCase{.what = "a frame file as input", .args = {"frame.bin", "out.c"},
                     .out = C_SOURCE, .err = "", .status = 0, .kind = C_FILE, .written = "out.c"},
        FileModeCase{.what = "a frame file named in capitals", .args = {"FRAME.BIN", "out.bin"},
                     .out = BINARY, .err = "", .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "a frame file as background", .args = {"-b", "frame.bin", "in.rgb", "out.bin"},
                     .out = "Loading background frame.bin\n" + CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "639-byte frame file", .args = {"short.bin", "out.bin"},
                     .out = "unexpected image size 639, expected 80*32/4\n", .err = "", .status = 255},
        FileModeCase{.what = "4000-byte frame file", .args = {"old.bin", "out.bin"},
                     .out = "unexpected image size 4000, expected 80*32/4\n", .err = "", .status = 255},
        FileModeCase{.what = "a wrong-sized frame file as background",
                     .args = {"-b", "short.bin", "in.rgb", "out.bin"},
                     .out = "Loading background short.bin\nunexpected image size 639, expected 80*32/4\n" +
                            CLEAN + BINARY,
                     .err = "", .status = 0, .kind = BINARY_FILE, .written = "out.bin"},
        FileModeCase{.what = "missing frame file", .args = {"missing.bin", "out.bin"},
                     .out = "", .err = "open(infile): No such file or directory\n", .status = 255},
        FileModeCase{.what = "a folder as frame file input", .args = {"folder.bin", "out.bin"},
                     .out = "", .err = "open(infile): Is a directory\n", .status = 255},

        // --help and --version answer only when alone; beside anything else they are
        // unknown options as before.
        FileModeCase{.what = "version", .args = {"--version"},
                     .out = std::string("panelpush ") + PANEL_VERSION + "\n", .err = "", .status = 0},
        FileModeCase{.what = "help with operands", .args = {"--help", "in.rgb", "out.bin"},
                     .out = "", .err = "Unknown option `--'.\n", .status = 1},
        FileModeCase{.what = "version after an option", .args = {"-s", "--version"},
                     .out = "", .err = "Unknown option `--'.\n", .status = 1},
        FileModeCase{.what = "help after the double dash", .args = {"--", "--help"},
                     .out = USAGE, .err = "", .status = 1}),
    PrintedName());

// An output that is one of the run's own input files, by any name, or a file that is not a
// frame file of its kind, is refused before it is opened: one line, status 1, every file as
// it was.
struct OwnInputCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    const char* link = "";     // made before the run: link, leading to target
    const char* target = "";
    bool hard_link = false;    // a hard link instead of a symbolic one
    const char* existing = "";        // made before the run with the content below
    std::string content = "";
    const char* copied_from = "";     // or a copy of this file of the sources
};

void PrintTo(const OwnInputCase& c, std::ostream* stream) { *stream << c.what; }

// Every file in the folder with its bytes; a link stands for what it leads to.
std::map<std::string, std::string> folder_bytes(const TempDir& dir) {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        if (entry.is_regular_file()) bytes[entry.path().lexically_relative(dir.path).string()] = read_file(entry.path());
    }
    return bytes;
}

const std::string GIF_LOADED = "GIF: reading global colormap with 4 colors\nGIF: image size 80 x 32\n"
                               "GIF: mapping colors\nGIF: decoder succeeded\n";

class OwnInput : public testing::TestWithParam<OwnInputCase> {};

TEST_P(OwnInput, IsRefusedAndLeftAsItWas) {
    REQUIRE_NAMESPACES();
    const OwnInputCase& c = GetParam();
    TempDir dir;
    prepare_inputs(dir);
    std::filesystem::copy_file(std::string(SOURCE_DIR) + "/tests/gif/fixtures/quadrants_80x32.gif", dir.file("pic.gif"));
    if (*c.copied_from != '\0') {
        std::filesystem::copy_file(std::string(SOURCE_DIR) + "/" + c.copied_from, dir.file(c.existing));
    } else if (*c.existing != '\0') {
        write_file(dir.file(c.existing), c.content);
    }
    if (*c.link != '\0') {
        if (c.hard_link) {
            std::filesystem::create_hard_link(dir.file(c.target), dir.file(c.link));
        } else {
            std::filesystem::create_symlink(c.target, dir.file(c.link));
        }
    }
    const std::set<std::string> names = folder_contents(dir);
    const std::map<std::string, std::string> bytes = folder_bytes(dir);

    ProgramResult result = run_program(command(c.args), options_in(dir));

    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_contents(dir), names);
    EXPECT_TRUE(folder_bytes(dir) == bytes) << "a file was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnInput,
    testing::Values(
        OwnInputCase{.what = "the input's own name", .args = {"in.rgb", "in.rgb"}, .out = CLEAN,
                     .err = "The output in.rgb is the input file in.rgb: nothing written\n"},
        OwnInputCase{.what = "a GIF input's own name", .args = {"pic.gif", "pic.gif"}, .out = GIF_LOADED,
                     .err = "The output pic.gif is the input file pic.gif: nothing written\n"},
        OwnInputCase{.what = "a frame file's own name", .args = {"frame.bin", "frame.bin"}, .out = "",
                     .err = "The output frame.bin is the input file frame.bin: nothing written\n"},
        OwnInputCase{.what = "the input by another path", .args = {"in.rgb", "gfx/../in.rgb"}, .out = CLEAN,
                     .err = "The output gfx/../in.rgb is the input file in.rgb: nothing written\n"},
        OwnInputCase{.what = "a symbolic link to the input", .args = {"in.rgb", "link.bin"}, .out = CLEAN,
                     .err = "The output link.bin is the input file in.rgb: nothing written\n",
                     .link = "link.bin", .target = "in.rgb"},
        OwnInputCase{.what = "a hard link to the input, as C source", .args = {"in.rgb", "hard.c"}, .out = CLEAN,
                     .err = "The output hard.c is the input file in.rgb: nothing written\n",
                     .link = "hard.c", .target = "in.rgb", .hard_link = true},
        OwnInputCase{.what = "the input read through a link", .args = {"link.rgb", "in.rgb"}, .out = CLEAN,
                     .err = "The output in.rgb is the input file link.rgb: nothing written\n",
                     .link = "link.rgb", .target = "in.rgb"},
        OwnInputCase{.what = "the background's own name", .args = {"-b", "bg.rgb", "in.rgb", "bg.rgb"},
                     .out = "Loading background bg.rgb\n" + RED_3 + RED_3,
                     .err = "The output bg.rgb is the background file bg.rgb: nothing written\n"},
        OwnInputCase{.what = "a symbolic link to the background", .args = {"-b", "bg.rgb", "in.rgb", "bg.h"},
                     .out = "Loading background bg.rgb\n" + RED_3 + RED_3,
                     .err = "The output bg.h is the background file bg.rgb: nothing written\n",
                     .link = "bg.h", .target = "bg.rgb"},
        OwnInputCase{.what = "a frame file as background", .args = {"-b", "frame.bin", "in.rgb", "frame.bin"},
                     .out = "Loading background frame.bin\n" + CLEAN,
                     .err = "The output frame.bin is the background file frame.bin: nothing written\n"},
        OwnInputCase{.what = "a background left out for its size",
                     .args = {"-b", "short.rgb", "in.rgb", "short.rgb"},
                     .out = "Loading background short.rgb\nunexpected image size 7679, expected 3*80*32\n" + CLEAN,
                     .err = "The output short.rgb is the background file short.rgb: nothing written\n"}),
    PrintedName());

std::string not_a_frame_file(const std::string& name) {
    return "The output " + name + " exists and is not a frame file: nothing written\n";
}

// A file that panelpush did not write (nor could have) is never replaced, whatever the
// output's kind, also when the name was meant as a host; a link leads to what it replaces.
INSTANTIATE_TEST_SUITE_P(
    NotFrameFiles, OwnInput,
    testing::Values(
        OwnInputCase{.what = "notes under a mistyped host name", .args = {"in.rgb", "bord"}, .out = CLEAN,
                     .err = not_a_frame_file("bord"), .existing = "bord", .content = "call the board guy\n"},
        OwnInputCase{.what = "a file not a whole number of frames", .args = {"in.rgb", "old.bin"}, .out = CLEAN,
                     .err = not_a_frame_file("old.bin")},
        OwnInputCase{.what = "one byte past a frame", .args = {"frame.bin", "out.bin"}, .out = "",
                     .err = not_a_frame_file("out.bin"), .existing = "out.bin", .content = std::string(641, '\0')},
        OwnInputCase{.what = "C source of someone else", .args = {"in.rgb", "main.c"}, .out = CLEAN,
                     .err = not_a_frame_file("main.c"), .existing = "main.c",
                     .content = "/* main.c */\nint main(void) { return 0; }\n"},
        OwnInputCase{.what = "a header that begins with a comment", .args = {"-a", "frame.bin", "board.h"}, .out = "",
                     .err = not_a_frame_file("board.h"), .existing = "board.h",
                     .content = "/* board.h */\n#define ROWS 32\n"},
        OwnInputCase{.what = "a PNG picture in other colours", .args = {"in.rgb", "shot.png"}, .out = CLEAN,
                     .err = not_a_frame_file("shot.png"), .existing = "shot.png", .copied_from = "docs/panelsim.png"},
        OwnInputCase{.what = "a GIF of sixteen colours", .args = {"-a", "pic.gif", "sixteen.gif"}, .out = GIF_LOADED,
                     .err = not_a_frame_file("sixteen.gif"), .existing = "sixteen.gif",
                     .copied_from = "tests/gif/fixtures/sixteen_80x32.gif"},
        OwnInputCase{.what = "a text named like a PNG", .args = {"in.rgb", "notes.png"}, .out = CLEAN,
                     .err = not_a_frame_file("notes.png"), .existing = "notes.png", .content = "notes\n"},
        OwnInputCase{.what = "a link to notes", .args = {"in.rgb", "link.bin"}, .out = CLEAN,
                     .err = not_a_frame_file("link.bin"), .link = "link.bin", .target = "notes.txt",
                     .existing = "notes.txt", .content = "notes\n"}),
    PrintedName());

// A copy of the input is another file: it is replaced as any other frame file.
TEST(OwnInput, ACopyIsAnotherFile) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    prepare_inputs(dir);
    write_file(dir.file("copy.bin"), as_string(filled_frame(0x5a)));
    std::filesystem::copy_file(dir.file("copy.bin"), dir.file("original.bin"));
    ProgramResult result = run_program(command({"-b", "bg.rgb", "original.bin", "copy.bin"}), options_in(dir));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("copy.bin")), as_string(filled_frame(0x5a)));
    ProgramResult other = run_program(command({"in.rgb", "copy.bin"}), options_in(dir));
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(read_file(dir.file("copy.bin")), as_string(counting_frame()));
}

// The help names every option and each form of both operands, on standard output.
TEST(Help, NamesEveryOptionAndOperand) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    ProgramResult result = run_program(command({"--help"}), options_in(dir));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: panelpush [options] INPUT OUTPUT\n", 0), 0u) << result.out;
    for (const char* item : {"  -s ", "  -b FILE ", "  -a ", "  -p MS ", "  -w SECONDS ", "  --help ", "  --version ",
                             "NAME.rgb", "NAME.gif", "NAME.bin", "HOST", "NAME.c, NAME.h", "  NAME ",
                             "  -d ", "  -z ", "  -m ", "NAME.png", "NAME.jpg", "NAME.jpeg", "NAME.webp", "NAME.tif",
                             "NAME.tiff", "NAME.ppm", "NAME.pgm", "NAME.pbm", "NAME.pnm", "NAME.png, NAME.gif"}) {
        EXPECT_NE(result.out.find(item), std::string::npos) << "no '" << item << "' in:\n" << result.out;
    }
}

// The usage text waits for a key: with standard input held open the run does not end.
TEST(Usage, WaitsForAKeyBeforeEnding) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    prepare_inputs(dir);
    ProgramOptions options = options_in(dir);
    options.input = "";
    options.hold_input_open = true;
    options.timeout_seconds = 1;
    options.expect_timeout = true;
    ProgramResult result = run_program(command({"in.rgb"}), options);
    EXPECT_EQ(result.out, USAGE);
    EXPECT_EQ(result.status, 128 + SIGKILL);
}

struct PixelCase {
    Rgb first_pixel;
    std::uint8_t first_byte;
    std::string report;
};

void PrintTo(const PixelCase& c, std::ostream* stream) {
    *stream << "first pixel rgb(" << int{c.first_pixel.red} << ", " << int{c.first_pixel.green} << ", "
            << int{c.first_pixel.blue} << ")";
}

class SinglePixel : public testing::TestWithParam<PixelCase> {};

TEST_P(SinglePixel, ClassifiedIntoTheFirstFrameByte) {
    REQUIRE_NAMESPACES();
    const PixelCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("pixel.rgb"), raw_picture({{0, c.first_pixel}}));
    ProgramResult result = run_program(command({"pixel.rgb", "out.bin"}), options_in(dir));
    EXPECT_EQ(result.out, c.report + BINARY);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    Frame expected(FRAME_SIZE, 0);
    expected[0] = c.first_byte;
    EXPECT_EQ(read_file(dir.file("out.bin")), as_string(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SinglePixel,
    testing::Values(PixelCase{{255, 255, 0}, 0xc0, "Pixel errors: red 0, green 0, blue 0\n"},
                    PixelCase{{245, 0, 0}, 0x40, "Pixel errors: red 0, green 0, blue 0\n"},
                    PixelCase{{0, 245, 10}, 0x80, "Pixel errors: red 0, green 0, blue 0\n"},
                    PixelCase{{244, 0, 0}, 0x00, "Pixel errors: red 1, green 0, blue 0\n"},
                    PixelCase{{10, 10, 10}, 0x00, "Pixel errors: red 0, green 0, blue 0\n"},
                    PixelCase{{0, 0, 11}, 0x00, "Pixel errors: red 0, green 0, blue 1\n"},
                    PixelCase{{255, 255, 255}, 0xc0, "Pixel errors: red 0, green 0, blue 1\n"},
                    PixelCase{{11, 244, 0}, 0x00, "Pixel errors: red 1, green 1, blue 0\n"}),
    PrintedName());

bool is_character_device(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

struct WriteFailureCase {
    const char* what;
    const char* output;        // as typed
    const char* link_to_full;  // a name in the folder that leads to /dev/full, or ""
    std::string out;
};

void PrintTo(const WriteFailureCase& c, std::ostream* stream) { *stream << c.what; }

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

// A write that fails is a failure, and the device written to is not removed.
TEST_P(WriteFailure, IsReportedAndTheDeviceStays) {
    REQUIRE_NAMESPACES();
    if (!is_character_device("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    const WriteFailureCase& c = GetParam();
    TempDir dir;
    prepare_inputs(dir);
    if (*c.link_to_full != '\0') std::filesystem::create_symlink("/dev/full", dir.file(c.link_to_full));

    ProgramResult result = run_program(command({"in.rgb", c.output}), options_in(dir));

    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "write(outfile): No space left on device\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(is_character_device("/dev/full"));
    if (*c.link_to_full != '\0') {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link_to_full)));
        EXPECT_TRUE(is_character_device(dir.file(c.link_to_full)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WriteFailure,
    testing::Values(WriteFailureCase{"binary to /dev/full", "/dev/full", "", CLEAN + BINARY},
                    WriteFailureCase{"C source through a link to /dev/full", "full.c", "full.c",
                                     CLEAN + C_SOURCE}),
    PrintedName());

// A help or version text that cannot be written is a failure, not a success.
TEST(Help, UnwritableOutputFails) {
    REQUIRE_NAMESPACES();
    if (!is_character_device("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    TempDir dir;
    for (const char* answer : {"--help", "--version"}) {
        ProgramResult result = run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", PANELPUSH_PATH, answer},
                                           options_in(dir));
        EXPECT_EQ(result.status, 1) << answer;
        EXPECT_EQ(result.err, "write(stdout): No space left on device\n") << answer;
    }
}


// argv that runs panelpush with args under a file size limit of 100 bytes, SIGXFSZ
// ignored, so that its writes fail with EFBIG as on a full disk.
std::vector<std::string> under_size_limit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", "-c",
        "import os, resource, signal, sys\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n",
        PANELPUSH_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

struct SizeLimitCase {
    const char* what;
    const char* output;     // as typed
    const char* link_to;    // the output name is a symbolic link to this file, or ""
    std::string out;
};

void PrintTo(const SizeLimitCase& c, std::ostream* stream) { *stream << c.what; }

class WriteOverSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

// Only a name that is itself the regular file written is removed after a failed write; a
// link stays, and so does what it leads to, cut.
TEST_P(WriteOverSizeLimit, RemovesOnlyARegularFileOfThatName) {
    REQUIRE_NAMESPACES();
    REQUIRE_TOOL("python3", "python3");
    const SizeLimitCase& c = GetParam();
    TempDir dir;
    std::set<std::string> expected_files = prepare_inputs(dir);
    if (*c.link_to != '\0') {
        std::filesystem::create_symlink(c.link_to, dir.file(c.output));
        expected_files.insert({c.output, c.link_to});
    }

    ProgramResult result = run_program(under_size_limit({"in.rgb", c.output}), options_in(dir));

    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "write(outfile): File too large\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_contents(dir), expected_files);
    if (*c.link_to != '\0') {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.output)));
        EXPECT_EQ(std::filesystem::file_size(dir.file(c.link_to)), 100u) << "the target, cut at the limit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteOverSizeLimit,
    testing::Values(SizeLimitCase{"binary file is removed", "out.bin", "", CLEAN + BINARY},
                    SizeLimitCase{"C file is removed", "out.c", "", CLEAN + C_SOURCE},
                    SizeLimitCase{"link to a binary file stays", "link.bin", "target.bin", CLEAN + BINARY},
                    SizeLimitCase{"link to a C file stays", "link.c", "target.c", CLEAN + C_SOURCE}),
    PrintedName());

// An output name the resolver knows is a display host, not a file; no file is written.
// Loopback down (the run's own namespace as it is made): every send fails and every
// silent second rings the bell; the run never ends by itself and is killed after two
// seconds. Loopback up: panelpush receives its own FRAME on port 4711 and says so.
struct DisplayHostCase {
    const char* host;
    bool loopback_up;
};

void PrintTo(const DisplayHostCase& c, std::ostream* stream) {
    *stream << c.host << (c.loopback_up ? " with loopback up" : " with loopback down");
}

class DisplayHost : public testing::TestWithParam<DisplayHostCase> {};

TEST_P(DisplayHost, EntersDisplayModeAndWritesNoFile) {
    REQUIRE_NAMESPACES();
    const DisplayHostCase& c = GetParam();
    TempDir dir;
    const std::set<std::string> inputs = prepare_inputs(dir);
    ProgramOptions options = options_in(dir);
    std::vector<std::string> argv = command({"in.rgb", c.host});
    if (c.loopback_up) {
        if (ip_tool_path().empty()) GTEST_SKIP() << "ip is missing: apt-get install iproute2";
        argv.insert(argv.begin(), {"/bin/sh", "-c", ip_tool_path() + " link set lo up && exec \"$0\" \"$@\""});
    } else {
        options.timeout_seconds = 2;
        options.expect_timeout = true;
    }

    ProgramResult result = run_program(argv, options);

    EXPECT_EQ(folder_contents(dir), inputs);
    if (c.loopback_up) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, CLEAN + SENDING);
        EXPECT_EQ(result.err, OWN_ADDRESS);
        return;
    }
    EXPECT_EQ(result.status, 128 + SIGKILL);
    const std::string start = CLEAN + SENDING;
    ASSERT_EQ(result.out.substr(0, start.size()), start);
    const std::string bells = result.out.substr(start.size());
    EXPECT_FALSE(bells.empty());
    EXPECT_EQ(bells, std::string(bells.size(), '\a'));
    const std::string send_error = "sendto error on socket: Network is unreachable\n";
    ASSERT_FALSE(result.err.empty());
    std::string repeated;
    while (repeated.size() < result.err.size()) repeated += send_error;
    EXPECT_EQ(result.err, repeated);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DisplayHost,
                         testing::Values(DisplayHostCase{"127.0.0.1", false}, DisplayHostCase{"localhost", false},
                                         DisplayHostCase{"127.0.0.1", true}, DisplayHostCase{"localhost", true}),
                         PrintedName());

// Ctrl-c with -s before the display link runs: nothing was sent and no frame file is
// complete, so the run fails; a regular frame file being written is removed, a FIFO or a
// link never.
enum InterruptPoint {
    AT_THE_USAGE_PROMPT,
    WHILE_A_FIFO_OPEN_BLOCKS,    // no reader
    WHILE_A_FIFO_WRITE_BLOCKS,   // a reader that reads nothing, its buffer full
    AT_THE_CLOSE,                // the frame file open, its bytes not yet written
};

struct InterruptCase {
    const char* what;
    InterruptPoint point;
    std::vector<std::string> args;   // the output, if any, comes last
    const char* link_to;             // the output name is a symbolic link to this file, or ""
    std::vector<std::string> left;   // what the run leaves besides the inputs
    std::string out;
    int signal_number = SIGINT;      // SIGINT, SIGTERM or SIGHUP
};

// The line of an interrupted run, for each signal.
std::string interrupted_by(int signal_number) {
    switch (signal_number) {
    case SIGTERM: return "Caught SIGTERM, exiting ...\n";
    case SIGHUP: return "Caught SIGHUP, exiting ...\n";
    default: return INTERRUPTED;
    }
}

void PrintTo(const InterruptCase& c, std::ostream* stream) { *stream << c.what; }

class EarlyInterrupt : public testing::TestWithParam<InterruptCase> {
protected:
    int fifo_fd = -1;
    ~EarlyInterrupt() override {
        if (fifo_fd >= 0) close(fifo_fd);
    }

    // Opens the FIFO for reading and writing, so that an open for writing finds a reader,
    // and fills it until a write would block.
    void fill_fifo(const std::string& path) {
        fifo_fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fifo_fd, 0);
        const std::string block(4096, 'f');
        while (write(fifo_fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }
};

TEST_P(EarlyInterrupt, FailsAndRemovesOnlyAFrameFileOfItsOwn) {
    REQUIRE_NAMESPACES();
    const InterruptCase& c = GetParam();
    TempDir dir;
    std::set<std::string> expected_files = prepare_inputs(dir);
    expected_files.insert(c.left.begin(), c.left.end());
    ProgramOptions options = options_in(dir);
    const std::vector<std::string>& args = c.args;
    const std::string output = c.point == AT_THE_USAGE_PROMPT ? "" : args.back();
    if (*c.link_to != '\0') std::filesystem::create_symlink(c.link_to, dir.file(output));
    std::string wait_for = BINARY;
    switch (c.point) {
    case AT_THE_USAGE_PROMPT:
        options.input = "";
        options.hold_input_open = true;
        wait_for = "Press return to continue ...\n";
        break;
    case WHILE_A_FIFO_WRITE_BLOCKS:
        ASSERT_EQ(mkfifo(dir.file(output).c_str(), 0600), 0);
        fill_fifo(dir.file(output));
        break;
    case WHILE_A_FIFO_OPEN_BLOCKS:
        ASSERT_EQ(mkfifo(dir.file(output).c_str(), 0600), 0);
        break;
    case AT_THE_CLOSE: {
        // The preloaded library raises the signal when a stream open for writing is closed.
        options.environment = {std::string("LD_PRELOAD=") + INTERRUPT_AT_CLOSE_PATH,
                               "INTERRUPT_AT_CLOSE_SIGNAL=" + std::to_string(c.signal_number)};
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                      ":verify_asan_link_order=0");
        break;
    }
    }

    BackgroundProgram program = start_program(command(args), options);
    if (c.point != AT_THE_CLOSE) {
        ASSERT_TRUE(wait_for_output(program, wait_for, 10000)) << program.out;
        // Time to reach the blocking call; an interrupt before it ends the run alike.
        usleep(200 * 1000);
    }
    ProgramResult result = stop_program(program, c.point == AT_THE_CLOSE ? 0 : c.signal_number);

    EXPECT_EQ(result.out, c.out + interrupted_by(c.signal_number));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_contents(dir), expected_files);
    if (c.point == WHILE_A_FIFO_OPEN_BLOCKS || c.point == WHILE_A_FIFO_WRITE_BLOCKS) {
        struct stat status;
        EXPECT_TRUE(lstat(dir.file(output).c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
    }
    if (*c.link_to != '\0') {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(output)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    BeforeTheLink, EarlyInterrupt,
    testing::Values(
        InterruptCase{"at the usage prompt", AT_THE_USAGE_PROMPT, {"-s", "in.rgb"}, "", {}, SCROLL + USAGE},
        InterruptCase{"while the open of a FIFO blocks", WHILE_A_FIFO_OPEN_BLOCKS, {"-s", "in.rgb", "pipe.bin"}, "",
                      {"pipe.bin"}, SCROLL + CLEAN + BINARY},
        InterruptCase{"while the write to a full FIFO blocks", WHILE_A_FIFO_WRITE_BLOCKS,
                      {"-s", "in.rgb", "pipe.bin"}, "", {"pipe.bin"}, SCROLL + CLEAN + BINARY},
        InterruptCase{"while a binary file is written", AT_THE_CLOSE, {"-s", "in.rgb", "out.bin"}, "", {},
                      SCROLL + CLEAN + BINARY},
        InterruptCase{"while a C file is written", AT_THE_CLOSE, {"-s", "in.rgb", "out.c"}, "", {},
                      SCROLL + CLEAN + C_SOURCE},
        InterruptCase{"while a file is written through a link", AT_THE_CLOSE, {"-s", "in.rgb", "link.bin"},
                      "target.bin", {"link.bin", "target.bin"}, SCROLL + CLEAN + BINARY},
        // -a before the link ends alike; it announces nothing first.
        InterruptCase{"with -a at the usage prompt", AT_THE_USAGE_PROMPT, {"-a", "in.rgb"}, "", {}, USAGE},
        InterruptCase{"with -a while a binary file is written", AT_THE_CLOSE, {"-a", "in.rgb", "out.bin"}, "", {},
                      CLEAN + BINARY},
        InterruptCase{"with -a while a C animation is written", AT_THE_CLOSE, {"-a", "frame.bin", "anim.c"}, "", {},
                      C_SOURCE}),
    PrintedName());

// SIGTERM and SIGHUP end a run as ctrl-c does; while a file is written all three do, with or
// without -s and -a: the file is removed, a FIFO or a link's target never.
INSTANTIATE_TEST_SUITE_P(
    OtherSignals, EarlyInterrupt,
    testing::Values(
        InterruptCase{"SIGTERM while a C animation is written", AT_THE_CLOSE, {"-a", "frame.bin", "anim.c"}, "", {},
                      C_SOURCE, SIGTERM},
        InterruptCase{"SIGHUP while a C animation is written", AT_THE_CLOSE, {"-a", "frame.bin", "anim.c"}, "", {},
                      C_SOURCE, SIGHUP},
        InterruptCase{"SIGTERM at the usage prompt with -s", AT_THE_USAGE_PROMPT, {"-s", "in.rgb"}, "", {},
                      SCROLL + USAGE, SIGTERM},
        InterruptCase{"SIGHUP while the write to a full FIFO blocks", WHILE_A_FIFO_WRITE_BLOCKS,
                      {"-s", "in.rgb", "pipe.bin"}, "", {"pipe.bin"}, SCROLL + CLEAN + BINARY, SIGHUP},
        InterruptCase{"ctrl-c without -s or -a while a binary file is written", AT_THE_CLOSE, {"in.rgb", "out.bin"},
                      "", {}, CLEAN + BINARY},
        InterruptCase{"SIGTERM without -s or -a while a C file is written", AT_THE_CLOSE, {"in.rgb", "out.c"}, "",
                      {}, CLEAN + C_SOURCE, SIGTERM},
        InterruptCase{"SIGHUP without -s or -a while a PNG is written", AT_THE_CLOSE, {"in.rgb", "out.png"}, "",
                      {}, CLEAN + "Converting to PNG picture ...\n", SIGHUP},
        InterruptCase{"SIGTERM while a GIF is written through a link", AT_THE_CLOSE, {"-a", "frame.bin", "link.gif"},
                      "target.gif", {"link.gif", "target.gif"}, "Converting to GIF picture ...\n", SIGTERM}),
    PrintedName());

// A long write: -a reads a GIF from a FIFO that has given its first image and part of the
// second, so the animation file has begun and waits. SIGTERM and SIGHUP there end the run
// with their line and status 1, and what was begun is removed.
TEST(SignalDuringALongWrite, RemovesWhatWasBegun) {
    REQUIRE_NAMESPACES();
    const std::string gif = read_file(std::string(SOURCE_DIR) + "/tests/gif/fixtures/two_frames_80x32.gif");
    // The descriptor of an 80 x 32 image at the origin: the second one follows the first.
    const std::string descriptor("\x2c\0\0\0\0\x50\0\x20\0", 9);
    const std::size_t second = gif.find(descriptor, gif.find(descriptor) + 1);
    ASSERT_NE(second, std::string::npos);
    ASSERT_LT(second + 12, gif.size());
    for (int signal_number : {SIGTERM, SIGHUP}) {
        for (const char* output : {"anim.c", "anim.gif"}) {
            SCOPED_TRACE(std::string(output) + (signal_number == SIGTERM ? " SIGTERM" : " SIGHUP"));
            TempDir dir;
            ASSERT_EQ(mkfifo(dir.file("slow.gif").c_str(), 0600), 0);
            const int fifo = open(dir.file("slow.gif").c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(fifo, 0);
            const std::string given = gif.substr(0, second + 12);
            ASSERT_EQ(write(fifo, given.data(), given.size()), static_cast<ssize_t>(given.size()));
            BackgroundProgram program = start_program(command({"-a", "slow.gif", output}), options_in(dir));
            for (int waited = 0; waited < 10000 && !file_exists(dir.file(output)); waited += 10) usleep(10 * 1000);
            EXPECT_TRUE(file_exists(dir.file(output))) << "the output was never begun";
            ProgramResult result = stop_program(program, signal_number);
            close(fifo);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.out.find(interrupted_by(signal_number)), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(file_exists(dir.file(output)));
        }
    }
}

// -a in file mode with files of frames: every frame to a binary file, or the C animation
// with repeats merged, each frame 100 ms (or -p), played once; -b stays out of the file.
namespace {

const Frame FIRST = counting_frame();
const Frame SECOND = filled_frame(0x5a);
const std::string SIZE_1920 = "unexpected image size 1920, expected 80*32/4\n";

// frames.bin: the first frame, then the second twice; odd.bin one byte more.
std::set<std::string> prepare_frame_files(const TempDir& dir) {
    std::set<std::string> files = prepare_inputs(dir);
    write_file(dir.file("frames.bin"), as_string(FIRST) + as_string(SECOND) + as_string(SECOND));
    write_file(dir.file("odd.bin"), as_string(FIRST) + as_string(SECOND) + "x");
    write_file(dir.file("none.bin"), "");
    files.insert({"frames.bin", "odd.bin", "none.bin"});
    return files;
}

struct AnimationFileCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    const char* written;                    // the file left behind, or ""
    std::vector<Frame> frames = {};         // what it holds
    std::vector<unsigned long> delays_ms = {};   // for a C file
    bool size_limited = false;              // writes beyond 100 bytes fail
};

void PrintTo(const AnimationFileCase& c, std::ostream* stream) { *stream << c.what; }

class AnimationFileMode : public testing::TestWithParam<AnimationFileCase> {};

}  // namespace

TEST_P(AnimationFileMode, WritesEveryFrame) {
    REQUIRE_NAMESPACES();
    const AnimationFileCase& c = GetParam();
    TempDir dir;
    std::set<std::string> expected_files = prepare_frame_files(dir);
    ProgramResult result = run_program(c.size_limited ? under_size_limit(c.args) : command(c.args), options_in(dir));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    if (*c.written != '\0') {
        expected_files.insert(c.written);
        const std::string text = read_file(dir.file(c.written));
        if (c.delays_ms.empty()) {
            std::string bytes;
            for (const Frame& frame : c.frames) bytes += as_string(frame);
            EXPECT_EQ(text, bytes);
        } else {
            EXPECT_EQ(text.rfind(std::string("/* ") + c.written + " */\n", 0), 0u) << text;
            const std::string name = std::string(c.written).substr(0, std::strlen(c.written) - 2);
            const CAnimationContent content = c_animation_content(text, name);
            EXPECT_EQ(content.frames, c.frames);
            EXPECT_EQ(content.delays_ms, c.delays_ms);
            EXPECT_EQ(content.frame_count, static_cast<long>(c.frames.size()));
            EXPECT_EQ(content.plays, 1);
        }
    }
    EXPECT_EQ(folder_contents(dir), expected_files);
}

INSTANTIATE_TEST_SUITE_P(
    FrameFiles, AnimationFileMode,
    testing::Values(
        AnimationFileCase{"binary: every frame, nothing merged", {"-a", "frames.bin", "out.bin"}, BINARY, "", 0,
                          "out.bin", {FIRST, SECOND, SECOND}},
        AnimationFileCase{"C: repeats merged, 100 ms each", {"-a", "frames.bin", "anim.c"}, C_SOURCE, "", 0,
                          "anim.c", {FIRST, SECOND}, {100, 200}},
        AnimationFileCase{"C: -p replaces the 100 ms", {"-a", "-p", "40", "frames.bin", "anim.h"}, C_SOURCE, "", 0,
                          "anim.h", {FIRST, SECOND}, {40, 80}},
        AnimationFileCase{"-b does not enter the file",
                          {"-a", "-b", "bg.rgb", "frames.bin", "out.bin"},
                          "Loading background bg.rgb\n" + RED_3 + BINARY, "", 0, "out.bin", {FIRST, SECOND, SECOND}},
        AnimationFileCase{"a raw picture is one frame, held 0 ms", {"-a", "in.rgb", "one.c"}, CLEAN + C_SOURCE, "", 0,
                          "one.c", {FIRST}, {0}},
        AnimationFileCase{"a frame file of one frame", {"-a", "frame.bin", "out.bin"}, BINARY, "", 0, "out.bin",
                          {FIRST}},
        AnimationFileCase{"without -a three frames are the wrong size", {"frames.bin", "out.bin"}, SIZE_1920, "",
                          255, ""},
        AnimationFileCase{"not a whole number of frames", {"-a", "odd.bin", "out.c"},
                          "unexpected image size 1281, expected 80*32/4\n", "", 255, ""},
        AnimationFileCase{"no frame at all", {"-a", "none.bin", "out.c"},
                          "unexpected image size 0, expected 80*32/4\n", "", 255, ""},
        AnimationFileCase{"a folder", {"-a", "folder.bin", "out.c"}, "", "open(infile): Is a directory\n", 255, ""},
        AnimationFileCase{"a missing file", {"-a", "missing.bin", "out.c"}, "",
                          "open(infile): No such file or directory\n", 255, ""},
        AnimationFileCase{"missing output folder", {"-a", "frames.bin", "nodir/out.c"}, C_SOURCE,
                          "open(outfile): No such file or directory\n", 1, ""},
        AnimationFileCase{"the input is never the output", {"-a", "frames.bin", "./frames.bin"}, "",
                          "The output ./frames.bin is the input file frames.bin: nothing written\n", 1, "frames.bin",
                          {FIRST, SECOND, SECOND}},
        AnimationFileCase{"a C file cut by a full disk is removed", {"-a", "frames.bin", "out.c"}, C_SOURCE,
                          "write(outfile): File too large\n", 1, "", {}, {}, true},
        AnimationFileCase{"a binary file cut by a full disk is removed", {"-a", "frames.bin", "out.bin"}, BINARY,
                          "write(outfile): File too large\n", 1, "", {}, {}, true}),
    PrintedName());

// One frame more than the far addresses of program memory reach: one line names both
// counts, and the file (100 MB by then) is removed.
TEST(AnimationFileLimit, MoreFramesThanProgramMemoryAddressesReachAreRefused) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    std::set<std::string> expected_files = prepare_inputs(dir);
    std::string frames;
    for (int n = 0; n < 26052; ++n) frames += as_string(n % 2 == 0 ? FIRST : SECOND);
    write_file(dir.file("long.bin"), frames);
    expected_files.insert("long.bin");
    ProgramResult result = run_program(command({"-a", "long.bin", "long.c"}), options_in(dir));
    EXPECT_EQ(result.out, C_SOURCE);
    EXPECT_EQ(result.err, "long.c: 26052 frames, more than the 26051 that program memory addresses reach\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_contents(dir), expected_files);
}
