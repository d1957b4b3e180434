// The two frame files: 640 raw bytes, and the C array for the firmware.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panelpush/frame_file.h"
#include "panelpush/image.h"
#include "tests/core/frame_samples.h"
#include "tests/support/case_name.h"

using namespace frame_samples;

namespace {

// A stream into memory; take() closes it and gives what was written.
class MemoryStream {
public:
    MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        if (stream_ != nullptr) std::fclose(stream_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* stream() const { return stream_; }
    std::string take() {
        std::fclose(stream_);
        stream_ = nullptr;
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

FrameView view_of(const Frame& frame) { return FrameView(frame.data(), FRAME_BYTES); }

std::string binary_file_of(const Frame& frame) {
    MemoryStream memory;
    write_binary_frame(memory.stream(), view_of(frame));
    return memory.take();
}

std::string c_file_of(const std::string& output_name, const Frame& frame) {
    MemoryStream memory;
    write_c_frame(memory.stream(), output_name.c_str(), view_of(frame));
    return memory.take();
}

std::string line_of(const std::string& text, int number) {
    std::size_t start = 0;
    for (int i = 0; i < number; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) + 1 - start);
}

}  // namespace

TEST(BinaryFrameFile, IsTheFrameBytesAndNothingElse) {
    const Frame frame = counting_frame();
    EXPECT_EQ(binary_file_of(frame), as_string(frame));
    EXPECT_EQ(binary_file_of(Frame(FRAME_SIZE, 0)), std::string(FRAME_SIZE, '\0'));
}

TEST(CFrameFile, AllDarkFrameGivesFortyLinesOfZeroItems) {
    std::string zero_line;
    for (int i = 0; i < 15; ++i) zero_line += "0x00, ";
    zero_line += "0x00,\n";
    std::string expected = "/* dark.c */\nconst unsigned char dark[] PROGMEM = {\n";
    for (int line = 0; line < 40; ++line) expected += zero_line;
    expected += "};\n";
    EXPECT_EQ(c_file_of("dark.c", Frame(FRAME_SIZE, 0)), expected);
}

TEST(CFrameFile, EveryByteIsTwoLowercaseDigitsWithItsComma) {
    const std::string text = c_file_of("gfx/logo.c", counting_frame());
    EXPECT_EQ(text, c_frame_text("logo.c", counting_frame()));
    // Data lines 1, 9 and 16 of the file (after comment and declaration) as a reader sees them.
    EXPECT_EQ(line_of(text, 2),
              "0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, "
              "0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,\n");
    EXPECT_EQ(line_of(text, 10),
              "0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, "
              "0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,\n");
    EXPECT_EQ(line_of(text, 17),
              "0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, "
              "0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,\n");
    EXPECT_EQ(line_of(text, 42), "};\n");
    EXPECT_EQ(text.size(), 3883u + 2 * 6);
}

struct NameCase {
    const char* output_name;
    const char* base_name;    // in the comment line
    const char* array_name;   // in the declaration line
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << "output name " << c.output_name; }

class CFrameFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(CFrameFileNames, CommentHoldsTheBaseNameAndTheArrayIsAnIdentifierMadeOfIt) {
    const NameCase& name = GetParam();
    const std::string text = c_file_of(name.output_name, counting_frame());
    EXPECT_EQ(line_of(text, 0), std::string("/* ") + name.base_name + " */\n");
    EXPECT_EQ(line_of(text, 1), std::string("const unsigned char ") + name.array_name + "[] PROGMEM = {\n");
    EXPECT_EQ(text.substr(text.size() - 3), "};\n");
    EXPECT_EQ(text.size(), 3885 + std::strlen(name.base_name) + std::strlen(name.array_name));
    EXPECT_STREQ(frame_base_name(name.output_name), name.base_name);
    EXPECT_EQ(frame_array_name(name.output_name), name.array_name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CFrameFileNames,
    testing::Values(
        NameCase{"x.h", "x.h", "x"},
        NameCase{"dir\\sub/logo.C", "logo.C", "logo"},
        // A slash anywhere decides, even with a backslash after it.
        NameCase{"a/b\\logo.c", "b\\logo.c", "b_logo"},
        NameCase{"d:\\gfx\\logo.h", "logo.h", "logo"},
        NameCase{"gfx/logo.c", "logo.c", "logo"},
        NameCase{"frame_2.c", "frame_2.c", "frame_2"},
        NameCase{"_Logo9.h", "_Logo9.h", "_Logo9"},
        // What is not an identifier becomes one.
        NameCase{".c", ".c", "_"},
        NameCase{"my-logo.c", "my-logo.c", "my_logo"},
        NameCase{"2024.c", "2024.c", "_2024"},
        NameCase{"my logo.v2.c", "my logo.v2.c", "my_logo_v2"},
        NameCase{"l\xc3\xb6go.c", "l\xc3\xb6go.c", "l__go"},
        NameCase{"int.c", "int.c", "int_"},
        NameCase{"class.h", "class.h", "class_"},
        NameCase{"interval.c", "interval.c", "interval"}),
    [](const testing::TestParamInfo<NameCase>& info) { return spelled_name_of(info.param.output_name); });

struct KindCase {
    const char* output_name;
    bool c_source;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << '"' << c.output_name << (c.c_source ? "\" is C source" : "\" is binary");
}

class OutputKind : public testing::TestWithParam<KindCase> {};

TEST_P(OutputKind, LastTwoCharactersDotCOrDotHInAnyCaseMeanCSource) {
    EXPECT_EQ(is_c_source_name(GetParam().output_name), GetParam().c_source) << GetParam().output_name;
}

INSTANTIATE_TEST_SUITE_P(Names, OutputKind,
                         testing::Values(KindCase{"OUT.C", true}, KindCase{"out.H", true},
                                         KindCase{"x.h", true}, KindCase{".c", true},
                                         KindCase{"out.bin", false}, KindCase{"out.cc", false},
                                         KindCase{"out.hh", false}, KindCase{"o", false},
                                         KindCase{"c", false}, KindCase{"", false},
                                         KindCase{"x.c ", false}, KindCase{"x_c", false}),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             return spelled_name_of(info.param.output_name) +
                                    (info.param.c_source ? "_is_C_source" : "_is_binary");
                         });

TEST(ReleaseImage, AcceptsNoImage) { release_image(nullptr); }

TEST(ReleaseImage, GivesBackARealImage) {
    // Under the address sanitizer a leak or a double release of either part shows here.
    PackedImage* image = create_image(FRAME_WIDTH, FRAME_HEIGHT);
    ASSERT_NE(image, nullptr);
    release_image(image);
}
