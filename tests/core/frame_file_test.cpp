// The two frame files: 640 raw bytes, and the C array for the firmware.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panelpush/frame_file.h"
#include "libpanel/image/image.h"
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
        NameCase{"logo_.c", "logo_.c", "logo_"},
        // What is not an identifier becomes one.
        NameCase{"my-logo.c", "my-logo.c", "my_logo"},
        NameCase{"my logo.v2.c", "my logo.v2.c", "my_logo_v2"},
        // Reserved at file scope in C and C++: a leading '_', and "__" anywhere (C++).
        NameCase{"_Logo9.h", "_Logo9.h", "Logo9"},
        NameCase{"__x.c", "__x.c", "x"},
        NameCase{"_foo.c", "_foo.c", "foo"},
        NameCase{"a__b.c", "a__b.c", "a_b"},
        NameCase{"l\xc3\xb6go.c", "l\xc3\xb6go.c", "l_go"},
        NameCase{"2024.c", "2024.c", "frame_2024"},
        NameCase{"_2024.c", "_2024.c", "frame_2024"},
        NameCase{".c", ".c", "frame"},
        NameCase{"-.c", "-.c", "frame"},
        // Keywords, and the names of the file's own declaration and of avr-libc.
        NameCase{"int.c", "int.c", "int_"},
        NameCase{"class.h", "class.h", "class_"},
        NameCase{"interval.c", "interval.c", "interval"},
        NameCase{"PROGMEM.c", "PROGMEM.c", "PROGMEM_"},
        NameCase{"uint8_t.c", "uint8_t.c", "uint8_t_"},
        NameCase{"pgm_read_byte.h", "pgm_read_byte.h", "pgm_read_byte_"},
        NameCase{"abs.c", "abs.c", "abs_"},
        NameCase{"main.c", "main.c", "main_"},
        NameCase{"size_t.c", "size_t.c", "size_t_"},
        NameCase{"pgm.c", "pgm.c", "pgm"}),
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

namespace {

// A C-source animation as the writer wrote it, cut back into its parts.
struct WrittenAnimation {
    std::string text;
    std::vector<std::vector<Frame>> tables;                  // each table's frames, in order
    std::vector<std::vector<unsigned long>> table_delays;    // each table's delays
    std::vector<long> frame_numbers;                         // from the frames' comments
    std::string tail;                                        // from the first #define on
};

struct GivenFrame {
    Frame frame;
    std::uint32_t delay_ms;
};

// Reads the tables of NAME, checking the lines between them as it goes.
WrittenAnimation parse_animation(const std::string& text, const std::string& name) {
    WrittenAnimation written{text, {}, {}, {}, ""};
    std::size_t at = text.find("const unsigned char ");
    for (std::size_t t = 0; at != std::string::npos && text.compare(at, 20, "const unsigned char ") == 0; ++t) {
        const std::string head = "const unsigned char " + name + "_frames_" + std::to_string(t) + "[][640] PROGMEM = {\n";
        EXPECT_EQ(text.compare(at, head.size(), head), 0) << text.substr(at, head.size());
        at += head.size();
        written.tables.emplace_back();
        while (text.compare(at, 11, "{ /* frame ") == 0) {
            const std::size_t comment_end = text.find(" */\n", at);
            written.frame_numbers.push_back(std::stol(text.substr(at + 11, comment_end - at - 11)));
            const std::size_t body = comment_end + 4, end = text.find("},\n", body);
            EXPECT_EQ(end - body, 40u * 96) << "forty lines of sixteen items";
            written.tables.back().push_back(frame_of_items(text.substr(body, end - body)));
            at = end + 3;
        }
        const std::string delays_head =
            "};\nconst uint32_t " + name + "_delays_ms_" + std::to_string(t) + "[] PROGMEM = {\n";
        EXPECT_EQ(text.compare(at, delays_head.size(), delays_head), 0) << text.substr(at, delays_head.size());
        at += delays_head.size();
        const std::size_t end = text.find("};\n", at);
        written.table_delays.emplace_back();
        add_delays_of(text.substr(at, end - at), written.table_delays.back());
        at = end + 3;
    }
    if (at != std::string::npos) written.tail = text.substr(at);
    return written;
}

std::string c_animation_of(const std::string& output_name, const std::vector<GivenFrame>& frames, std::uint32_t plays) {
    MemoryStream memory;
    CAnimation animation;
    begin_c_animation(animation, memory.stream(), output_name.c_str());
    for (const GivenFrame& given : frames) add_c_animation_frame(animation, view_of(given.frame), given.delay_ms);
    end_c_animation(animation, plays);
    return memory.take();
}

// Two frames that differ, alternating, count of them: nothing to merge.
std::vector<GivenFrame> alternating_frames(long count) {
    std::vector<GivenFrame> frames;
    for (long n = 0; n < count; ++n) frames.push_back({filled_frame(static_cast<std::uint8_t>(n % 2)), 10});
    return frames;
}

}  // namespace

// Consecutive equal frames become one with their delays added; an equal frame after
// another one stays a frame of its own.
TEST(CAnimationFile, ConsecutiveRepeatsAreWrittenOnceWithTheirDelaysAdded) {
    const Frame a = counting_frame(), b = filled_frame(0x5a), c = filled_frame(0xff);
    const std::string text = c_animation_of("gfx/blink.c", {{a, 10}, {b, 20}, {b, 30}, {c, 40}, {b, 50}, {b, 0}}, 3);
    EXPECT_EQ(text.rfind("/* blink.c */\n", 0), 0u) << text;
    const WrittenAnimation written = parse_animation(text, "blink");
    ASSERT_EQ(written.tables.size(), 1u) << text;
    EXPECT_EQ(written.tables[0], (std::vector<Frame>{a, b, c, b}));
    EXPECT_EQ(written.table_delays[0], (std::vector<unsigned long>{10, 50, 40, 50}));
    EXPECT_EQ(written.frame_numbers, (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(written.tail.rfind("#define blink_frame_count 4u\n#define blink_plays 3ul /* 0: without end */\n", 0), 0u)
        << written.tail;
}

// A sum of delays that would pass 2^32 - 1 ms starts the same frame again.
TEST(CAnimationFile, DelaysThatWouldPassThirtyTwoBitsStartTheFrameAgain) {
    const Frame a = counting_frame();
    const std::uint32_t most = 4294967295u;
    WrittenAnimation merged = parse_animation(c_animation_of("a.c", {{a, most - 1}, {a, 1}}, 0), "a");
    ASSERT_EQ(merged.tables.size(), 1u);
    EXPECT_EQ(merged.table_delays[0], (std::vector<unsigned long>{most}));
    WrittenAnimation split = parse_animation(c_animation_of("a.c", {{a, most}, {a, 1}, {a, 2}}, 0), "a");
    ASSERT_EQ(split.tables.size(), 1u);
    EXPECT_EQ(split.tables[0], (std::vector<Frame>{a, a}));
    EXPECT_EQ(split.table_delays[0], (std::vector<unsigned long>{most, 3}));
    EXPECT_EQ(split.tail.rfind("#define a_frame_count 2u\n#define a_plays 0ul", 0), 0u) << split.tail;
}

// An animation declares its head with suffixes: a keyword stays as it is (long_frames_0 is
// no keyword), a '_' at the end goes (no "__"), and a head whose names avr-libc has (its
// pgm_read_byte, eeprom_read_byte) becomes NAME_animation.
TEST(CAnimationNames, AreHeadsThatNoSuffixMakesTaken) {
    const struct {
        const char* output_name;
        const char* head;
    } cases[] = {{"blink.c", "blink"},      {"long.c", "long"},           {"int_.h", "int"},
                 {"logo__.c", "logo"},      {"_2024.c", "frame_2024"},    {"PROGMEM.c", "PROGMEM"},
                 {"pgm.c", "pgm_animation"}, {"eeprom.c", "eeprom_animation"}, {"__x.c", "x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(animation_array_name(c.output_name), c.head) << c.output_name;
        const std::string text = c_animation_of(c.output_name, {{counting_frame(), 10}}, 1);
        EXPECT_NE(text.find("const unsigned char " + std::string(c.head) + "_frames_0[][640] PROGMEM"),
                  std::string::npos) << text.substr(0, 400);
        EXPECT_EQ(text.find("__", text.find('\n')), std::string::npos) << c.output_name << ": past the comment";
    }
}

class CAnimationTables : public testing::TestWithParam<long> {};

// Tables of 51 frames (32640 bytes, below avr-gcc's 32767), the last one shorter, and the
// readers' switch with a case for every table but the last, which is the default.
TEST_P(CAnimationTables, HoldFiftyOneFramesEach) {
    const long count = GetParam();
    const std::string text = c_animation_of("x.h", alternating_frames(count), 1);
    const WrittenAnimation written = parse_animation(text, "x");
    const std::size_t tables = static_cast<std::size_t>((count + 50) / 51);
    ASSERT_EQ(written.tables.size(), tables);
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t frames = t + 1 < tables ? 51u : static_cast<std::size_t>(count - 51 * (tables - 1));
        EXPECT_EQ(written.tables[t].size(), frames) << "table " << t;
        EXPECT_EQ(written.table_delays[t].size(), frames) << "table " << t;
    }
    ASSERT_EQ(written.frame_numbers.size(), static_cast<std::size_t>(count));
    for (long n = 0; n < count; ++n) EXPECT_EQ(written.frame_numbers[n], n);
    EXPECT_NE(written.tail.find("#define x_frame_count " + std::to_string(count) + "u\n"), std::string::npos);
    for (const char* table : {"frames", "delays_ms"}) {
        std::string cases;
        for (std::size_t t = 0; t + 1 < tables; ++t) {
            cases += "    case " + std::to_string(t) + ": at = pgm_get_far_address(x_" + table + "_" + std::to_string(t) +
                     "); break;\n";
        }
        cases += "    default: at = pgm_get_far_address(x_" + std::string(table) + "_" + std::to_string(tables - 1) +
                 "); break;\n    }\n";
        EXPECT_NE(written.tail.find("    switch (frame / 51u) {\n" + cases), std::string::npos) << written.tail;
    }
}

INSTANTIATE_TEST_SUITE_P(FrameCounts, CAnimationTables, testing::Values(1L, 50L, 51L, 52L, 103L),
                         [](const testing::TestParamInfo<long>& info) {
                             return std::to_string(info.param) + "_frames";
                         });

namespace {

// A stream that keeps only how many bytes it took and the last of them: long files cost
// no memory.
struct CountingSink {
    std::size_t bytes = 0;
    std::string tail;
};

ssize_t count_written(void* cookie, const char* data, std::size_t size) {
    auto* sink = static_cast<CountingSink*>(cookie);
    sink->bytes += size;
    sink->tail.append(data, size);
    if (sink->tail.size() > 256 * 1024) sink->tail.erase(0, sink->tail.size() - 128 * 1024);
    return static_cast<ssize_t>(size);
}

}  // namespace

// The most frames that program memory's 24-bit far addresses reach, with their delays, are
// written; one more and nothing is written after the frames; the count goes on.
TEST(CAnimationFile, FramesPastWhatFarAddressesReachAreOnlyCounted) {
    EXPECT_EQ(C_ANIMATION_MAX_FRAMES, 26051);
    EXPECT_LE(C_ANIMATION_MAX_FRAMES * (640 + 4), 1L << 24);
    EXPECT_GT((C_ANIMATION_MAX_FRAMES + 1) * (640 + 4), 1L << 24);
    for (long count : {C_ANIMATION_MAX_FRAMES, C_ANIMATION_MAX_FRAMES + 1, C_ANIMATION_MAX_FRAMES + 5}) {
        SCOPED_TRACE(count);
        CountingSink sink;
        std::FILE* stream = fopencookie(&sink, "w", {nullptr, count_written, nullptr, nullptr});
        ASSERT_NE(stream, nullptr);
        CAnimation animation;
        begin_c_animation(animation, stream, "longest.c");
        for (long n = 0; n < count; ++n) add_c_animation_frame(animation, view_of(filled_frame(n % 2)), 10);
        std::fflush(stream);
        const std::size_t before_end = sink.bytes;
        end_c_animation(animation, 1);
        std::fclose(stream);
        EXPECT_EQ(animation.frame_count, count);
        if (count == C_ANIMATION_MAX_FRAMES) {
            EXPECT_NE(sink.tail.find("#define longest_frame_count 26051u\n"), std::string::npos);
            EXPECT_NE(sink.tail.find("default: at = pgm_get_far_address(longest_delays_ms_510); break;"), std::string::npos);
        } else {
            EXPECT_EQ(sink.bytes, before_end);
            EXPECT_EQ(sink.tail.find("#define"), std::string::npos);
        }
    }
}
