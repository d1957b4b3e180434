// The C files that panelpush and glyphrow write, built into real ATmega firmware with
// avr-gcc and avr-libc and run in simavr: the arrays must lie in program memory and read
// back, byte for byte, with pgm_read_byte.
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include "tests/firmware/avr_tools.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const MCU = "atmega1284p";  // 128 KiB of flash, USART0
const std::string DUMP_SOURCE = std::string(SOURCE_DIR) + "/tests/firmware/dump_table.c";

ProgramOptions tool_options(const std::string& directory, const std::string& input = "") {
    ProgramOptions options;
    options.directory = directory;
    options.input = input;
    options.timeout_seconds = 60;
    return options;
}

// Bytes 0, 1, ..., 255, 0, 1, ... : every byte value, each at a known place.
std::vector<unsigned char> counting_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i % 256);
    return bytes;
}

// The 7680-byte raw RGB picture whose frame is the given 640 bytes: each pixel code drawn
// as red and green at full strength, blue dark.
std::string rgb_for_frame(const std::vector<unsigned char>& frame) {
    std::string rgb;
    for (std::size_t pixel = 0; pixel < frame.size() * 4; ++pixel) {
        unsigned code = (frame[pixel / 4] >> (6 - 2 * (pixel % 4))) & 3u;
        rgb += static_cast<char>(code & 1u ? 255 : 0);
        rgb += static_cast<char>(code & 2u ? 255 : 0);
        rgb += '\0';
    }
    return rgb;
}

// The ASCII art for glyphs whose five column bytes follow each other in columns.
std::string font_drawing(const std::vector<unsigned char>& columns) {
    std::string drawing;
    for (std::size_t glyph = 0; glyph + 5 <= columns.size(); glyph += 5) {
        for (int bit = 7; bit >= 0; --bit) {
            for (std::size_t j = 0; j < 5; ++j) drawing += (columns[glyph + j] >> bit) & 1 ? '*' : ' ';
            drawing += '\n';
        }
    }
    return drawing;
}

// Writes a C frame file (frame.c unless named otherwise) with panelpush from a raw picture.
std::string make_frame_file(const TempDir& dir, const std::vector<unsigned char>& frame,
                            const std::string& name = "frame.c") {
    write_file(dir.file("frame.rgb"), rgb_for_frame(frame));
    ProgramResult result = run_program({PANELPUSH_PATH, "frame.rgb", name}, tool_options(dir.path));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(file_exists(dir.file(name))) << name;
    return dir.file(name);
}

std::string make_font_file(const TempDir& dir, const std::vector<unsigned char>& columns) {
    ProgramOptions options = tool_options(dir.path, font_drawing(columns));
    options.own_network = false;
    ProgramResult result = run_program({GLYPHROW_PATH}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    write_file(dir.file("font.c"), result.out);
    return dir.file("font.c");
}

// Compiles the dump firmware around the generated file; returns false after reporting why.
bool build_firmware(const TempDir& dir, const std::string& table_file, const std::string& array) {
    ProgramResult compiled = run_avr_tool(dir.path, {"avr-gcc", std::string("-mmcu=") + MCU, "-Os", "-std=gnu11", "-Wall",
                                                 "-Wextra", "-Werror", "-DTABLE_FILE=\"" + table_file + "\"",
                                                 "-DTABLE=" + array, "-c", DUMP_SOURCE, "-o", "dump.o"});
    EXPECT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    if (compiled.status != 0) return false;
    ProgramResult linked = run_avr_tool(dir.path, {"avr-gcc", std::string("-mmcu=") + MCU, "dump.o", "-o", "dump.elf"});
    EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
    return linked.status == 0;
}

// The line of a symbol table listing that names the symbol, or "" if none does.
std::string symbol_line(const std::string& listing, const std::string& symbol) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::size_t end = line.find_last_not_of(" \t");
        if (end == std::string::npos || end + 1 < symbol.size()) continue;
        std::size_t start = end + 1 - symbol.size();
        if (line.compare(start, symbol.size(), symbol) == 0 && (start == 0 || std::isspace(line[start - 1])))
            return line;
    }
    return "";
}

void expect_in_program_memory(const TempDir& dir, const std::string& array) {
    ProgramResult object_symbols = run_avr_tool(dir.path, {"avr-objdump", "-t", "dump.o"});
    ASSERT_EQ(object_symbols.status, 0) << object_symbols.err;
    EXPECT_NE(symbol_line(object_symbols.out, array).find(" .progmem.data"), std::string::npos)
        << "not placed in .progmem.data:\n" << object_symbols.out;

    // Data memory starts at 0x800000 in AVR ELF files; flash is below it.
    ProgramResult elf_symbols = run_avr_tool(dir.path, {"avr-nm", "dump.elf"});
    ASSERT_EQ(elf_symbols.status, 0) << elf_symbols.err;
    std::string line = symbol_line(elf_symbols.out, array);
    ASSERT_FALSE(line.empty()) << elf_symbols.out;
    unsigned long address = std::strtoul(line.c_str(), nullptr, 16);
    EXPECT_LT(address, 0x800000ul) << line;
}

// The bytes that the firmware sent between its markers. simavr shows the USART's lines
// (control characters as dots) on one of its output streams; text is that, colours removed.
bool table_from_console(const std::string& text, std::vector<unsigned char>& bytes, std::string& problem) {
    std::size_t begin = text.find("TABLE BEGIN");
    std::size_t end = text.find("TABLE END");
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        problem = "no complete table in the output";
        return false;
    }
    std::string hex;
    for (std::size_t i = begin + 11; i < end; ++i) {
        char c = text[i];
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += c;
        } else if (c != '.' && c != '\n' && c != '\r') {
            problem = std::string("unexpected character in the table: ") + c;
            return false;
        }
    }
    if (hex.size() % 2 != 0) {
        problem = "odd number of hexadecimal digits";
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return true;
}

void expect_firmware_reads(const TempDir& dir, const std::vector<unsigned char>& expected) {
    // A failed run has been reported; its empty console holds no table.
    const std::string console = simavr_console(dir.path, MCU, "dump.elf", 30);
    std::vector<unsigned char> bytes;
    std::string problem;
    ASSERT_TRUE(table_from_console(console, bytes, problem)) << problem << "\n" << console;
    EXPECT_EQ(bytes, expected);
}

struct FirmwareCase {
    const char* name;
    bool font;          // a glyphrow font table, else a panelpush frame file
    std::size_t bytes;  // the array's size; its bytes count 0, 1, ..., 255, 0, ...
};

void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.name; }

class FirmwareTable : public testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareTable, LiesInFlashAndReadsBack) {
    REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
    REQUIRE_TOOL("avr-objdump", "binutils-avr");
    REQUIRE_TOOL("simavr", "simavr");
    REQUIRE_NAMESPACES();  // panelpush must never look its output name up on a real network
    const FirmwareCase& c = GetParam();
    TempDir dir;
    std::vector<unsigned char> expected = counting_bytes(c.bytes);
    std::string table_file = c.font ? make_font_file(dir, expected) : make_frame_file(dir, expected);
    ASSERT_FALSE(testing::Test::HasFailure());
    std::string array = c.font ? "font" : "frame";
    ASSERT_TRUE(build_firmware(dir, table_file, array));
    expect_in_program_memory(dir, array);
    expect_firmware_reads(dir, expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, FirmwareTable,
                         testing::Values(FirmwareCase{"FrameWithEveryByteValue", false, 640},
                                         FirmwareCase{"FontOf256Glyphs", true, 256 * 5},
                                         FirmwareCase{"EmptyFont", true, 0}),
                         [](const testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

struct ArrayNameCase {
    const char* output_name;
    const char* array;   // the identifier panelpush makes of it
};

void PrintTo(const ArrayNameCase& c, std::ostream* os) { *os << c.output_name << " names " << c.array; }

class FirmwareArrayName : public testing::TestWithParam<ArrayNameCase> {};

// Output names that are no C identifiers as they stand still give C that builds and reads back.
TEST_P(FirmwareArrayName, AnyOutputNameGivesAnArrayThatCompiles) {
    REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
    REQUIRE_TOOL("avr-objdump", "binutils-avr");
    REQUIRE_TOOL("simavr", "simavr");
    REQUIRE_NAMESPACES();
    const ArrayNameCase& c = GetParam();
    TempDir dir;
    std::vector<unsigned char> expected = counting_bytes(640);
    std::string table_file = make_frame_file(dir, expected, c.output_name);
    ASSERT_FALSE(testing::Test::HasFailure());
    ASSERT_TRUE(build_firmware(dir, table_file, c.array));
    expect_in_program_memory(dir, c.array);
    expect_firmware_reads(dir, expected);
}

INSTANTIATE_TEST_SUITE_P(Names, FirmwareArrayName,
                         testing::Values(ArrayNameCase{"my-logo.c", "my_logo"}, ArrayNameCase{"2024.c", "frame_2024"},
                                         ArrayNameCase{"int.c", "int_"}, ArrayNameCase{"my logo.H", "my_logo"},
                                         ArrayNameCase{"PROGMEM.c", "PROGMEM_"}, ArrayNameCase{"_Foo.c", "Foo"}),
                         [](const testing::TestParamInfo<ArrayNameCase>& info) {
                             return spelled_name_of(info.param.output_name);
                         });

// Every name a C file declares, for a still (-a: an animation) under these output names,
// compiles beside every device-independent header of avr-libc, in C and in C++, and is
// no name that C or C++ reserves (clang's -Wreserved-identifier judges).
struct CNameCase {
    const char* output_name;
    bool animation;
    const char* name;   // the array, or the head of the animation's names
};

void PrintTo(const CNameCase& c, std::ostream* os) {
    *os << (c.animation ? "animation " : "still ") << c.output_name << " names " << c.name;
}

const std::string AVR_LIBC_HEADERS = std::string(SOURCE_DIR) + "/tests/firmware/avr_libc_headers.h";

// A firmware that includes every header, then the file, and uses every name it declares.
std::string unit_using(const CNameCase& c, const std::string& file) {
    const std::string name = c.name;
    std::string unit = "#include \"" + AVR_LIBC_HEADERS + "\"\n#include \"" + file + "\"\nint main(void) {\n";
    if (c.animation) {
        unit += "    volatile uint32_t delay = " + name + "_delay_ms(0);\n"
                "    volatile unsigned char first = " + name + "_read_byte(" + name + "_frame_address(0));\n"
                "    (void)delay;\n    (void)first;\n"
                "    return (int)(" + name + "_frame_count + " + name + "_plays);\n}\n";
    } else {
        unit += "    return pgm_read_byte(&" + name + "[sizeof " + name + " - 1]);\n}\n";
    }
    return unit;
}

class FirmwareCNames : public testing::TestWithParam<CNameCase> {};

TEST_P(FirmwareCNames, CompileBesideAvrLibcAndReserveNothing) {
    REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
    REQUIRE_TOOL("avr-g++", "gcc-avr");
    REQUIRE_TOOL("clang", "clang");
    REQUIRE_NAMESPACES();
    const CNameCase& c = GetParam();
    TempDir dir;
    if (c.animation) {
        write_file(dir.file("frames.bin"), std::string(640, '\x5a') + std::string(640, '\0'));
        ProgramResult written = run_program({PANELPUSH_PATH, "-a", "frames.bin", c.output_name}, tool_options(dir.path));
        ASSERT_EQ(written.status, 0) << written.out << written.err;
    } else {
        make_frame_file(dir, counting_bytes(640), c.output_name);
    }
    ASSERT_FALSE(testing::Test::HasFailure());
    write_file(dir.file("unit.c"), unit_using(c, dir.file(c.output_name)));
    const std::vector<std::string> flags = {std::string("-mmcu=") + MCU, "-DF_CPU=16000000UL", "-Os", "-Wall",
                                            "-Wextra", "-Werror", "-c", "unit.c"};
    for (std::vector<std::string> compiler : {std::vector<std::string>{"avr-gcc", "-std=gnu11", "-o", "unit.o"},
                                              std::vector<std::string>{"avr-g++", "-x", "c++", "-std=gnu++17", "-o",
                                                                       "unit-cxx.o"}}) {
        compiler.insert(compiler.end(), flags.begin(), flags.end());
        ProgramResult built = run_avr_tool(dir.path, compiler);
        EXPECT_EQ(built.status, 0) << compiler[0] << ":\n" << built.out << built.err;
    }
    for (const char* language : {"c", "c++"}) {
        ProgramResult judged = run_avr_tool(
            dir.path, {"clang", "--target=avr", std::string("-mmcu=") + MCU, "-isystem", "/usr/lib/avr/include",
                       "-fsyntax-only", "-Wno-unknown-attributes", "-Werror=reserved-identifier", "-include",
                       "avr/pgmspace.h", "-x", language, c.output_name});
        EXPECT_EQ(judged.status, 0) << language << ":\n" << judged.out << judged.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FirmwareCNames,
    testing::Values(CNameCase{"PROGMEM.c", false, "PROGMEM_"}, CNameCase{"uint8_t.c", false, "uint8_t_"},
                    CNameCase{"_Foo.c", false, "Foo"}, CNameCase{"__x.c", false, "x"},
                    CNameCase{"_2024.c", false, "frame_2024"}, CNameCase{"int.c", false, "int_"},
                    CNameCase{"my_logo.c", false, "my_logo"}, CNameCase{"abs.h", false, "abs_"},
                    CNameCase{"SREG.c", false, "SREG_"}, CNameCase{"main.c", false, "main_"},
                    CNameCase{"long.c", true, "long"}, CNameCase{"int_.c", true, "int"},
                    CNameCase{"pgm.c", true, "pgm_animation"}, CNameCase{"eeprom.c", true, "eeprom_animation"},
                    CNameCase{"PROGMEM.c", true, "PROGMEM"}, CNameCase{"__x.h", true, "x"},
                    CNameCase{"2024.c", true, "frame_2024"}),
    [](const testing::TestParamInfo<CNameCase>& info) {
        return std::string(info.param.animation ? "animation_" : "still_") + spelled_name_of(info.param.output_name);
    });

// The names panelpush keeps its C files from taking are every one that the installed
// avr-libc declares for every device, as tools/avr-libc-names.py finds them.
TEST(FirmwareCNames, TheTableHoldsEveryNameOfTheInstalledAvrLibc) {
    REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
    ProgramOptions options;
    options.own_network = false;
    ProgramResult listed =
        run_program({"/usr/bin/python3", std::string(SOURCE_DIR) + "/tools/avr-libc-names.py"}, options);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string table = read_file(std::string(SOURCE_DIR) + "/panelpush/avr_libc_names.inc");
    std::istringstream lines(listed.out);
    std::size_t names = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("\"", 0) != 0) continue;
        ++names;
        EXPECT_NE(table.find("\n" + line + "\n"), std::string::npos)
            << line << " is missing: run tools/avr-libc-names.py > panelpush/avr_libc_names.inc";
    }
    EXPECT_GT(names, 1000u);
}

#ifdef BDF2GLYPHROW_PATH   // a build with FreeType
// The misc-fixed 5 x 8 font that Debian's xfonts-base installs, in the PCF format.
const char* const MISC_FIXED_5X8 = "/usr/share/fonts/X11/misc/5x8.pcf.gz";

// The bytes of a glyphrow table, in order: every 0xNN after the header.
std::vector<unsigned char> table_bytes(const std::string& table) {
    std::vector<unsigned char> bytes;
    std::size_t body = table.find('{');
    for (std::size_t at = table.find("0x", body); at != std::string::npos; at = table.find("0x", at + 4)) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(table.substr(at + 2, 2), nullptr, 16)));
    }
    return bytes;
}

// The five column bytes of a glyph drawn in the BDF file as a full 5 x 8 box: row r of the
// bitmap is bit 7 - r of each column, the leftmost dot in bit 7 of the row's byte.
std::vector<unsigned char> bdf_glyph_columns(const std::string& bdf, int code) {
    std::size_t at = bdf.find("\nENCODING " + std::to_string(code) + "\n");
    EXPECT_NE(at, std::string::npos) << "no glyph for code " << code;
    if (at == std::string::npos) return {};
    std::size_t box = bdf.find("\nBBX ", at);
    EXPECT_EQ(bdf.compare(box, 17, "\nBBX 5 8 0 -1\nBIT"), 0) << "glyph " << code << " is not a full-cell box";
    std::istringstream rows(bdf.substr(bdf.find("\nBITMAP\n", at) + 8));
    std::vector<unsigned char> columns(5, 0);
    for (int row = 0; row < 8; ++row) {
        std::string hex;
        rows >> hex;
        unsigned bits = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
        for (int column = 0; column < 5; ++column) {
            if (bits & (0x80u >> column)) columns[column] |= static_cast<unsigned char>(0x80u >> row);
        }
    }
    return columns;
}

// A real font all the way: xfonts-base's 5 x 8 font through pcf2bdf, bdf2glyphrow and
// glyphrow into firmware, every byte read back; a few glyphs checked against the BDF bitmaps.
TEST(FirmwareFont, MiscFixed5x8FromBdfReadsBack) {
    REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
    REQUIRE_TOOL("avr-objdump", "binutils-avr");
    REQUIRE_TOOL("simavr", "simavr");
    REQUIRE_TOOL("pcf2bdf", "pcf2bdf");
    REQUIRE_TOOL("gzip", "gzip");
    if (!file_exists(MISC_FIXED_5X8)) GTEST_SKIP() << MISC_FIXED_5X8 << " is missing: apt-get install xfonts-base";
    TempDir dir;
    ProgramOptions options = tool_options(dir.path);
    options.own_network = false;
    ProgramResult converted = run_program(
        {"/bin/sh", "-c",
         std::string("gzip -dc ") + MISC_FIXED_5X8 + " > 5x8.pcf && pcf2bdf -o 5x8.bdf 5x8.pcf && '" +
             BDF2GLYPHROW_PATH + "' 5x8.bdf | '" + GLYPHROW_PATH + "' > font.c"},
        options);
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    std::string table = read_file(dir.file("font.c"));
    ASSERT_EQ(table.rfind("const unsigned char font[95][5] PROGMEM = {\n", 0), 0u) << table;
    std::vector<unsigned char> bytes = table_bytes(table);
    ASSERT_EQ(bytes.size(), 95u * 5);

    // Glyph k is code 32 + k: a space, a capital, a digit, a descender, a bar and a tilde.
    std::string bdf = read_file(dir.file("5x8.bdf"));
    for (int code : {32, int{'A'}, int{'0'}, int{'g'}, int{'|'}, int{'~'}}) {
        std::vector<unsigned char> glyph(bytes.begin() + (code - 32) * 5, bytes.begin() + (code - 32) * 5 + 5);
        EXPECT_EQ(glyph, bdf_glyph_columns(bdf, code)) << "code " << code;
    }
    std::vector<unsigned char> space(5, 0);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 5), space);

    ASSERT_TRUE(build_firmware(dir, dir.file("font.c"), "font"));
    expect_in_program_memory(dir, "font");
    expect_firmware_reads(dir, bytes);
}
#endif

}  // namespace
