// lzw_decode and lzw_decode_blocks against the reference decoder: valid streams, streams
// with flipped bits, cut or with sub-blocks of every size, and random bytes. Both sources
// must give the reference's rows and result and leave the source where it does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "libpanel/loaders/gif/lzw_decoder.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/lzw_harness.h"
#include "tests/gif/lzw_reference.h"

namespace {

// One case: the decoder through both sources and the reference, on the same data.
void expect_like_reference(const std::string& data, int width, const std::string& what, RecordingSink sink = {}) {
    const DecodeRun expected = run_decode(data, width, sink, reference_lzw_decode);
    const DecodeRun bytes = run_decode(data, width, sink);
    const DecodeRun blocks = run_decode_blocks(data, width, sink);
    for (const DecodeRun* run : {&bytes, &blocks}) {
        const char* source = run == &bytes ? "byte source" : "block source";
        ASSERT_EQ(run->result, expected.result) << what << ", " << source;
        ASSERT_EQ(run->rows, expected.rows) << what << ", " << source;
        ASSERT_EQ(run->bytes_read, expected.bytes_read) << what << ", " << source;
    }
}

struct StreamCase {
    const char* name;
    int code_size;
    int colors;
    std::size_t count;
    int width;
    LzwEncodeOptions options;
    std::size_t block_size;
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

std::string encode_case(const StreamCase& c) {
    TestRandom random(c.count * 7 + static_cast<std::size_t>(c.code_size));
    const std::vector<int> indices = picture_indices(random, c.count, c.colors);
    return image_data(c.code_size, pack_codes(lzw_encode(indices, c.code_size, c.options), c.code_size), c.block_size);
}

class LzwLikeReference : public testing::TestWithParam<StreamCase> {};

// Valid streams: strings that fit the row, that cross row ends, rows shorter than a chunk.
TEST_P(LzwLikeReference, ValidStream) {
    const StreamCase& c = GetParam();
    expect_like_reference(encode_case(c) + "after", c.width, "valid");
}

// Every single-bit flip in the first bytes, and many further ones: codes above the next
// free code, chains through codes not defined yet, loops, early end codes, stray clear codes.
TEST_P(LzwLikeReference, FlippedBits) {
    const StreamCase& c = GetParam();
    const std::string data = encode_case(c);
    TestRandom random(c.count);
    const std::size_t bits = (data.size() - 1) * 8;   // the code-size byte stays
    for (int flip = 0; flip < 600; ++flip) {
        const std::size_t bit = flip < 200 ? 8 + static_cast<std::size_t>(flip) : 8 + random.next() % bits;
        std::string damaged = data;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_NO_FATAL_FAILURE(expect_like_reference(damaged, c.width, "bit " + std::to_string(bit) + " flipped"));
    }
}

// Cuts anywhere, and a sink that stops at some row.
TEST_P(LzwLikeReference, CutAndStopped) {
    const StreamCase& c = GetParam();
    const std::string data = encode_case(c);
    TestRandom random(c.count + 1);
    for (int cut = 0; cut < 150; ++cut) {
        const std::size_t at = random.next() % data.size();
        ASSERT_NO_FATAL_FAILURE(expect_like_reference(data.substr(0, at), c.width, "cut at " + std::to_string(at)));
    }
    for (int call = 0; call < 6; ++call) {
        RecordingSink sink;
        sink.stop_at_call = call * 3;
        sink.stop_value = -5;
        ASSERT_NO_FATAL_FAILURE(expect_like_reference(data, c.width, "stopped at call " + std::to_string(call * 3), sink));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LzwLikeReference,
    testing::Values(StreamCase{"four_colours_wide_rows", 2, 4, 40000, 4000, {}, 255},
                    StreamCase{"four_colours_rows_of_3", 2, 4, 5000, 3, {}, 255},
                    StreamCase{"sixteen_colours_rows_of_7", 4, 16, 8000, 7, {}, 31},
                    StreamCase{"code_size_8", 8, 256, 30000, 300, {}, 255},
                    StreamCase{"code_size_9", 9, 512, 20000, 64, {}, 100},
                    StreamCase{"no_leading_clear", 3, 8, 6000, 90, {false, true}, 255},
                    StreamCase{"table_full_goes_on_at_12_bits", 2, 4, 200000, 1000, {true, false}, 1},
                    StreamCase{"width_0", 2, 4, 3000, 0, {}, 255}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Random bytes behind every code size, in sub-blocks of random lengths.
TEST(LzwLikeReferenceRandom, RandomData) {
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        TestRandom random(seed);
        const std::string data = random_image_data(random, 12);
        ASSERT_NO_FATAL_FAILURE(expect_like_reference(data, random.below(100), "seed " + std::to_string(seed)));
    }
}

}  // namespace
