// panelpush run as a user runs it: the command line, the loads and the frame file written.
// Every run has its own folder and its own network namespace, in which no name resolves
// except through /etc/hosts and loopback is down.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/core/frame_samples.h"
#include "tests/support/run_program.h"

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
    write_file(dir.file("pic.png"), raw_picture({}));
    // Longer than a frame file, so a run that does not truncate it shows.
    write_file(dir.file("old.bin"), std::string(4000, 'x'));
    // Frame files as input: in.rgb's frame, under either case, and one byte short.
    write_file(dir.file("frame.bin"), as_string(counting_frame()));
    write_file(dir.file("FRAME.BIN"), as_string(counting_frame()));
    write_file(dir.file("short.bin"), std::string(FRAME_SIZE - 1, '\0'));
    std::filesystem::create_directory(dir.file("gfx"));
    return {"in.rgb",  "bg.rgb",    "short.rgb", "long.rgb",  "empty.rgb", "pic.png",
            "old.bin", "frame.bin", "FRAME.BIN", "short.bin", "gfx"};
}

std::set<std::string> folder_contents(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        names.insert(std::filesystem::relative(entry.path(), dir.path).string());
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

// A test name made of the case's description: "-s before the operands" -> s_before_the_operands.
std::string case_name(const testing::TestParamInfo<FileModeCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        bool word = std::isalnum(static_cast<unsigned char>(*p)) != 0;
        if (word) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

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
                     .args = {"-b", "pic.png", "in.rgb", "out.bin"},
                     .out = "Loading background pic.png\n" + CLEAN + BINARY, .err = "", .status = 0,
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
        FileModeCase{.what = "lone dash as the input operand has neither extension", .args = {"-", "out.bin"},
                     .out = "", .err = "", .status = 255},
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
        FileModeCase{.what = "pic.png foreground", .args = {"pic.png", "out.bin"},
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
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "c"},
        FileModeCase{.what = "an existing file is replaced", .args = {"in.rgb", "old.bin"},
                     .out = CLEAN + BINARY, .err = "", .status = 0,
                     .kind = BINARY_FILE, .written = "old.bin"},
        FileModeCase{.what = "a folder as output", .args = {"in.rgb", "gfx"},
                     .out = CLEAN + BINARY, .err = "open(outfile): Is a directory\n", .status = 1},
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
    case_name);

// The help names every option and each form of both operands, on standard output.
TEST(Help, NamesEveryOptionAndOperand) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    ProgramResult result = run_program(command({"--help"}), options_in(dir));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: panelpush [options] INPUT OUTPUT\n", 0), 0u) << result.out;
    for (const char* item : {"  -s ", "  -b FILE ", "  -a ", "  -p MS ", "  -w SECONDS ", "  --help ", "  --version ",
                             "NAME.rgb", "NAME.gif", "NAME.bin", "HOST", "NAME.c, NAME.h", "  NAME "}) {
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
                    PixelCase{{11, 244, 0}, 0x00, "Pixel errors: red 1, green 1, blue 0\n"}));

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
                                     CLEAN + C_SOURCE}));

// An output name the resolver knows is a display host, not a file. Loopback is down in
// the run's own namespace, so every send fails and every silent second rings the bell;
// the run never ends by itself and is killed after two seconds.
class DisplayHost : public testing::TestWithParam<const char*> {};

TEST_P(DisplayHost, EntersDisplayModeAndWritesNoFile) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    const std::set<std::string> inputs = prepare_inputs(dir);
    ProgramOptions options = options_in(dir);
    options.timeout_seconds = 2;
    options.expect_timeout = true;

    ProgramResult result = run_program(command({"in.rgb", GetParam()}), options);

    EXPECT_EQ(result.status, 128 + SIGKILL);
    const std::string start = CLEAN + "Sending via udp ...\n";
    ASSERT_EQ(result.out.substr(0, start.size()), start);
    const std::string bells = result.out.substr(start.size());
    EXPECT_FALSE(bells.empty());
    EXPECT_EQ(bells, std::string(bells.size(), '\a'));
    const std::string send_error = "sendto error on socket: Network is unreachable\n";
    ASSERT_FALSE(result.err.empty());
    std::string repeated;
    while (repeated.size() < result.err.size()) repeated += send_error;
    EXPECT_EQ(result.err, repeated);
    EXPECT_EQ(folder_contents(dir), inputs);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DisplayHost, testing::Values("127.0.0.1", "localhost"));
