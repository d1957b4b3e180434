// lzw_decode alone: an in-memory source, a recording sink, streams built code by code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libpanel/loaders/gif/lzw_decoder.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/lzw_harness.h"

namespace {

// Code size 2: indices 0..3, clear code 4, end code 5, first free code 6.
constexpr int CLEAR = 4;
constexpr int END = 5;

std::string codes_data(const std::vector<int>& codes, int code_size = 2) {
    return image_data(code_size, pack_codes(codes, code_size));
}

std::vector<std::vector<std::uint8_t>> rows_of(const std::vector<int>& indices, int width) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::size_t at = 0; at < indices.size(); at += static_cast<std::size_t>(width)) {
        const std::size_t end = std::min(indices.size(), at + static_cast<std::size_t>(width));
        rows.emplace_back();
        for (std::size_t i = at; i < end; ++i) rows.back().push_back(static_cast<std::uint8_t>(indices[i]));
    }
    return rows;
}

// Leaves the decoder's memory full of another decode's table, so that a decode which
// walked entries it did not define would show it.
void dirty_the_tables() {
    TestRandom random(99);
    run_decode(encoded_data(picture_indices(random, 30000, 256), 8), 100);
}

struct RoundTripCase {
    const char* name;
    int code_size;
    int colors;
    std::size_t count;
    int width;
    LzwEncodeOptions options;
    std::size_t block_size;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class LzwRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Encoded pictures come back index for index, in rows of the line width, with one last
// call for a remainder; nothing after the end code's sub-block is read.
TEST_P(LzwRoundTrip, DecodesWhatWasEncoded) {
    const RoundTripCase& c = GetParam();
    TestRandom random(c.count + static_cast<std::size_t>(c.code_size));
    std::vector<int> indices = picture_indices(random, c.count, c.colors);
    const std::string data =
        image_data(c.code_size, pack_codes(lzw_encode(indices, c.code_size, c.options), c.code_size), c.block_size);

    RecordingSink sink;
    sink.result = 7;   // a positive result lets the decode go on, and shows where it is returned
    DecodeRun run = run_decode(data + "after", c.width, sink);

    std::vector<int> expected = indices;
    for (int& index : expected) index &= 0xFF;   // code size 9 keeps the low 8 bits
    EXPECT_EQ(run.rows, rows_of(expected, c.width));
    EXPECT_EQ(run.result, c.count % static_cast<std::size_t>(c.width) == 0 ? LZW_OK : 7);
    EXPECT_EQ(run.bytes_read, data.size() - 1) << "the terminator and what follows stay unread";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LzwRoundTrip,
    testing::Values(RoundTripCase{"whole_rows", 2, 4, 80 * 32, 80, {}, 255},
                    RoundTripCase{"remainder_row", 2, 4, 80 * 3 + 17, 80, {}, 255},
                    RoundTripCase{"one_byte_sub_blocks", 3, 8, 2000, 33, {}, 1},
                    RoundTripCase{"no_leading_clear", 4, 16, 3000, 50, {false, true}, 255},
                    RoundTripCase{"code_size_8", 8, 256, 50000, 300, {}, 255},
                    RoundTripCase{"code_size_9_roots_above_255", 9, 512, 20000, 64, {}, 255},
                    RoundTripCase{"table_full_then_clear", 2, 4, 300000, 1000, {}, 255},
                    RoundTripCase{"table_full_goes_on_at_12_bits", 2, 4, 300000, 1000, {true, false}, 255},
                    RoundTripCase{"table_full_code_size_8_no_clear", 8, 256, 200000, 640, {true, false}, 200},
                    RoundTripCase{"width_above_32767", 2, 4, 40000 * 2 + 5, 40000, {}, 255},
                    RoundTripCase{"width_65535", 3, 8, 65535 * 2, 65535, {}, 255},
                    RoundTripCase{"width_1", 2, 3, 500, 1, {}, 255}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// The longest strings a table can hold: a run of one index fills all 4096 codes with
// strings of up to 4091 indices, then the stream goes on at 12 bits with the longest.
TEST(LzwMaximalChain, RunOfOneIndexFillsTheTableAndGoesOn) {
    const std::size_t filled = 4090u * 4091u / 2;   // codes 6..4095 and their strings
    const std::vector<int> indices(filled + 3 * 4091 + 100, 3);
    const std::string data = image_data(2, pack_codes(lzw_encode(indices, 2, {true, false}), 2));
    DecodeRun run = run_decode(data, 4096);
    EXPECT_EQ(run.result, LZW_OK);
    EXPECT_EQ(joined(run.rows), std::vector<int>(indices.begin(), indices.end()));
}

struct CodesCase {
    const char* name;
    std::vector<int> codes;   // code size 2
    int width;
    std::vector<std::vector<std::uint8_t>> rows;
    int result;
};

void PrintTo(const CodesCase& c, std::ostream* os) { *os << c.name; }

class LzwCodes : public testing::TestWithParam<CodesCase> {};

// Hand-made code sequences: clear-code runs, codes outside the defined table, broken
// prefix chains. Each runs after another decode left its table behind in memory.
TEST_P(LzwCodes, DecodesAsDecided) {
    const CodesCase& c = GetParam();
    dirty_the_tables();
    DecodeRun run = run_decode(codes_data(c.codes), c.width);
    EXPECT_EQ(run.rows, c.rows);
    EXPECT_EQ(run.result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LzwCodes,
    testing::Values(
        CodesCase{"end_code_first", {END}, 4, {}, LZW_OK},
        CodesCase{"clear_then_end", {CLEAR, END}, 4, {}, LZW_OK},
        CodesCase{"clear_code_run", {CLEAR, CLEAR, CLEAR, 1, 2, CLEAR, CLEAR, 3, END}, 8, {{1, 2, 3}}, LZW_OK},
        CodesCase{"clear_then_end_delivers_pending_row", {CLEAR, 1, 2, 3, CLEAR, END}, 2, {{1, 2}, {3}}, LZW_OK},
        CodesCase{"first_code_names_no_root", {CLEAR, 6, 1, END}, 8, {{0, 1}}, LZW_OK},
        CodesCase{"first_code_without_clear_names_no_root", {7, 2, END}, 8, {{0, 2}}, LZW_OK},
        CodesCase{"code_equal_to_next_free", {CLEAR, 1, 6, 6, END}, 8, {{1, 1, 1, 1, 1}}, LZW_OK},
        CodesCase{"code_above_next_free_decodes_alike", {CLEAR, 1, 7, END}, 8, {{1, 1, 1}}, LZW_OK},
        // After a clear code, 7 names nothing any more: the previous string + its first index.
        CodesCase{"no_entry_survives_a_clear_code", {CLEAR, 0, 1, 2, 3, CLEAR, 0, 7, END}, 8,
                  {{0, 1, 2, 3, 0, 0, 0}}, LZW_OK},
        // 15 leaves a prefix that names it while undefined; 9 then walks into it.
        CodesCase{"chain_through_an_undefined_code", {CLEAR, 0, 1, 2, 15, 1, 9, END}, 1,
                  {{0}, {1}, {2}, {2}, {2}, {1}}, LZW_ERR_BROKEN_CHAIN},
        // 7 above the next free code makes slot 7 its own prefix: a loop.
        CodesCase{"chain_that_loops", {CLEAR, 1, 7, 2, 7, END}, 3, {{1, 1, 1}}, LZW_ERR_BROKEN_CHAIN}),
    [](const testing::TestParamInfo<CodesCase>& info) { return std::string(info.param.name); });

TEST(LzwCodeSize, NineIsTheLargestAndKeepsLowBitsOfIndices) {
    // Clear 512, end 513; 514 is defined as 300 then 255.
    DecodeRun run = run_decode(codes_data({512, 300, 255, 514, 513}, 9), 8);
    EXPECT_EQ(run.result, LZW_OK);
    EXPECT_EQ(run.rows, (std::vector<std::vector<std::uint8_t>>{{44, 255, 44, 255}}));
}

TEST(LzwCodeSize, OutsideTwoToNineReadsNothingMore) {
    for (int code_size : {0, 1, 10, 11, 12, 13, 255}) {
        memory_source_state = MemorySource{std::string(1, static_cast<char>(code_size)) + std::string(300, '\x01')};
        const int result = lzw_decode(8, memory_source, recording_sink);
        EXPECT_EQ(result, LZW_ERR_CODE_SIZE) << "code size " << code_size;
        EXPECT_EQ(memory_source_state.position, 1u) << "code size " << code_size;
    }
}

TEST(LzwSource, FailureValueIsHandedUpUnchanged) {
    memory_source_state = MemorySource{"", 0, -7};
    EXPECT_EQ(lzw_decode(8, memory_source, recording_sink), -7) << "before the code-size byte";

    TestRandom random(5);
    const std::string data = encoded_data(picture_indices(random, 400, 4), 2);
    memory_source_state = MemorySource{data.substr(0, data.size() / 2), 0, -7};
    recording_sink_state = {};
    EXPECT_EQ(lzw_decode(10, memory_source, recording_sink), -7) << "inside the data";
}

// Data cut anywhere before the terminator end with the source's -1 and a prefix of the
// rows; a cut inside a sub-block decodes nothing of the part that was read.
TEST(LzwSource, CutAtEveryByte) {
    TestRandom random(11);
    const std::vector<int> indices = picture_indices(random, 3000, 16);
    const std::string data = image_data(4, pack_codes(lzw_encode(indices, 4), 4), 16);
    const auto all_rows = rows_of(indices, 25);
    for (std::size_t cut = 0; cut + 1 < data.size(); ++cut) {
        DecodeRun run = run_decode(data.substr(0, cut), 25);
        ASSERT_EQ(run.result, -1) << "cut at " << cut;
        ASSERT_LE(run.rows.size(), all_rows.size());
        ASSERT_TRUE(std::equal(run.rows.begin(), run.rows.end(), all_rows.begin())) << "cut at " << cut;
    }
    // Cuts inside each sub-block deliver what the cut at its length byte delivers.
    for (std::size_t block = 1; block + 1 < data.size(); block += 1 + static_cast<std::uint8_t>(data[block])) {
        const std::size_t length = static_cast<std::uint8_t>(data[block]);
        const auto at_length_byte = run_decode(data.substr(0, block), 25).rows;
        for (std::size_t inside = block + 1; inside <= block + length; ++inside) {
            ASSERT_EQ(run_decode(data.substr(0, inside), 25).rows, at_length_byte) << "cut at " << inside;
        }
    }
    EXPECT_EQ(run_decode(data.substr(0, data.size() - 1), 25).result, LZW_OK) << "terminator missing";
}

// A zero-length sub-block before the end code ends the data like the end code.
TEST(LzwSource, ZeroLengthSubBlockEndsTheData) {
    // Widths 3, 3, 3, 3, 4: two whole bytes, no padding that would read as a code.
    const std::string packed = pack_codes({CLEAR, 1, 2, 3, 1}, 2);
    ASSERT_EQ(packed.size(), 2u);
    const std::string data = image_data(2, packed) + "\x03xyz";
    RecordingSink sink;
    sink.result = 3;
    DecodeRun run = run_decode(data, 3, sink);
    EXPECT_EQ(run.rows, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {1}}));
    EXPECT_EQ(run.result, 3) << "the pending row's sink result";
    EXPECT_EQ(run.bytes_read, data.size() - 4) << "nothing after the zero length is read";
}

TEST(LzwSink, NegativeResultStopsTheDecode) {
    TestRandom random(3);
    const std::vector<int> indices = picture_indices(random, 1000, 4);
    const std::string data = image_data(2, pack_codes(lzw_encode(indices, 2), 2), 8);
    RecordingSink sink;
    sink.stop_at_call = 3;
    sink.stop_value = -5;
    DecodeRun run = run_decode(data, 10, sink);
    EXPECT_EQ(run.result, -5);
    EXPECT_EQ(run.rows.size(), 4u);
    EXPECT_LT(run.bytes_read, data.size() / 2);

    sink.stop_at_call = 100;   // the incomplete last row
    run = run_decode(encoded_data(std::vector<int>(1005, 1), 2), 10, sink);
    EXPECT_EQ(run.result, -5);
    EXPECT_EQ(run.rows.size(), 101u);
}

TEST(LzwLineWidth, ZeroKeepsNoIndicesAndNeverCallsTheSink) {
    DecodeRun run = run_decode(encoded_data(std::vector<int>(5000, 2), 2), 0);
    EXPECT_EQ(run.result, LZW_OK);
    EXPECT_TRUE(run.rows.empty());
    run = run_decode(encoded_data(std::vector<int>(50, 2), 2), -3);
    EXPECT_EQ(run.result, LZW_OK);
    EXPECT_TRUE(run.rows.empty());
}

// Random bytes behind every code size: an outcome of the decoder's table, rows no longer
// than the line, and no access outside a buffer (the sanitizer build watches).
TEST(LzwDamage, RandomDataEndsInADeclaredOutcome) {
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        TestRandom random(seed);
        const std::string data = random_image_data(random, 20);
        const int width = 1 + random.below(70);
        DecodeRun run = run_decode(data, width);
        ASSERT_TRUE(run.result == LZW_OK || run.result == -1) << "seed " << seed << " gave " << run.result;
        for (const auto& row : run.rows) ASSERT_LE(row.size(), static_cast<std::size_t>(width));
    }
}

}  // namespace
