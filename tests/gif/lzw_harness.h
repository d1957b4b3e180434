// An in-memory byte source and a recording line sink for driving lzw_decode alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libpanel/loaders/gif/lzw_decoder.h"
#include "tests/gif/gif_builder.h"

// The source gives the bytes of `bytes`, then end_value (-1 unless set) for every call.
struct MemorySource {
    std::string bytes;
    std::size_t position = 0;
    int end_value = -1;
};
inline MemorySource memory_source_state;

inline int memory_source() {
    MemorySource& source = memory_source_state;
    if (source.position >= source.bytes.size()) return source.end_value;
    return static_cast<std::uint8_t>(source.bytes[source.position++]);
}

// The same bytes as a block source: a request beyond the end takes what is left and
// gives end_value.
inline int memory_block_source(std::uint8_t* into, int count) {
    MemorySource& source = memory_source_state;
    const std::size_t left = source.bytes.size() - source.position;
    const std::size_t wanted = static_cast<std::size_t>(count);
    const std::size_t taken = std::min(left, wanted);
    source.bytes.copy(reinterpret_cast<char*>(into), taken, source.position);
    source.position += taken;
    return taken == wanted ? 0 : source.end_value;
}

// The sink records every row; the call numbered stop_at_call (0-based) returns
// stop_value instead of result.
struct RecordingSink {
    std::vector<std::vector<std::uint8_t>> rows;
    int result = 0;
    int stop_at_call = -1;
    int stop_value = 0;
};
inline RecordingSink recording_sink_state;

inline int recording_sink(const std::uint8_t* row, int count) {
    RecordingSink& sink = recording_sink_state;
    sink.rows.emplace_back(row, row + count);
    if (static_cast<int>(sink.rows.size()) - 1 == sink.stop_at_call) return sink.stop_value;
    return sink.result;
}

// What one decode of `data` with the given line width did.
struct DecodeRun {
    int result;
    std::vector<std::vector<std::uint8_t>> rows;
    std::size_t bytes_read;
};

// A decoder through a byte source: lzw_decode, or the tests' reference.
using ByteDecoder = int (*)(int line_width, LzwByteSource source, LzwLineSink sink);

inline DecodeRun run_decode(const std::string& data, int line_width, RecordingSink sink = {},
                            ByteDecoder decoder = lzw_decode) {
    memory_source_state = MemorySource{data};
    recording_sink_state = std::move(sink);
    const int result = decoder(line_width, memory_source, recording_sink);
    return {result, recording_sink_state.rows, memory_source_state.position};
}

inline DecodeRun run_decode_blocks(const std::string& data, int line_width, RecordingSink sink = {}) {
    memory_source_state = MemorySource{data};
    recording_sink_state = std::move(sink);
    const int result = lzw_decode_blocks(line_width, memory_block_source, recording_sink);
    return {result, recording_sink_state.rows, memory_source_state.position};
}

// Image data of random bytes: a code size of 2 to 9, then 1 to most_blocks sub-blocks of
// random lengths 0 to 255 (a zero length ends the data there).
inline std::string random_image_data(TestRandom& random, int most_blocks) {
    std::string data(1, static_cast<char>(2 + random.below(8)));
    const int blocks = 1 + random.below(most_blocks);
    for (int b = 0; b < blocks; ++b) {
        const int length = random.below(256);
        data += static_cast<char>(length);
        for (int i = 0; i < length; ++i) data += static_cast<char>(random.below(256));
    }
    return data;
}

// Every index of the rows in order.
inline std::vector<int> joined(const std::vector<std::vector<std::uint8_t>>& rows) {
    std::vector<int> out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}
