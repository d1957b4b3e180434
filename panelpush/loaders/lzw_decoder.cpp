#include "panelpush/loaders/lzw_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MIN_CODE_SIZE = 2;
constexpr int MAX_CODE_SIZE = 9;
constexpr int MAX_CODE_WIDTH = 12;
constexpr int MAX_CODES = 1 << MAX_CODE_WIDTH;   // 4096: table entries, and stack bytes
constexpr int MAX_SUB_BLOCK = 255;
constexpr int NO_CODE = -1;
constexpr int SHORT_STRING = 16;   // strings up to this long are copied without memcpy

// BitReader::stop when a zero-length sub-block came before the end code. Positive, so
// that it never equals a failing source's (negative) value.
constexpr int DATA_ENDED = 1;

// Codes are packed least significant bit first across bytes and sub-blocks. A sub-block
// is read whole, and only when a code needs one of its bits, so nothing after the
// sub-block of the end code is ever read.
struct BitReader {
    LzwByteSource source;
    int stop;                             // 0 while data flow; then DATA_ENDED or the
                                          // source's negative value
    std::uint8_t block[MAX_SUB_BLOCK];    // the current sub-block
    int block_next;                       // next byte of block to take
    int block_left;                       // bytes from block_next on: block_next +
                                          // block_left <= the sub-block's length
    std::uint32_t bits;                   // bits not yet used, the next one lowest
    int bit_count;                        // how many: 0 .. MAX_CODE_WIDTH + 7
};

// Codes below clear_code are roots: each stands for the one index equal to it. The codes
// first_free .. next_free - 1 are defined since the last clear code (suffix and prefix
// set); the entries from next_free up are never read. A defined code's prefix is a code
// below MAX_CODES, but damaged data can make it one that is not defined (yet): the
// string walk refuses those.
struct CodeTable {
    std::uint8_t* suffix;   // MAX_CODES entries: the last index of each code's string
    std::int16_t* prefix;   // MAX_CODES entries: the code of the string minus that index
    int code_size;          // MIN_CODE_SIZE .. MAX_CODE_SIZE
    int clear_code;         // 2^code_size
    int end_code;           // clear_code + 1
    int first_free;         // clear_code + 2
    int next_free;          // first_free .. MAX_CODES
    int code_width;         // code_size + 1 .. MAX_CODE_WIDTH
    int width_limit;        // 2^code_width; next_free <= width_limit
};

// The row being assembled: 0 <= filled < width, or width == 0 and nothing is kept.
struct RowBuilder {
    std::uint8_t* line;     // width + 1 bytes
    int width;
    int filled;
    LzwLineSink sink;
};

// Reads the next sub-block whole. False when it has length 0 or the source fails.
bool take_sub_block(BitReader& reader) {
    const int length = reader.source();
    if (length <= 0) {
        reader.stop = length == 0 ? DATA_ENDED : length;
        return false;
    }
    const int bytes = std::min(length, MAX_SUB_BLOCK);   // a source gives bytes, at most 255
    for (int i = 0; i < bytes; ++i) {
        const int byte = reader.source();
        if (byte < 0) {
            reader.stop = byte;
            return false;
        }
        reader.block[i] = static_cast<std::uint8_t>(byte);
    }
    reader.block_next = 0;
    reader.block_left = bytes;
    return true;
}

// The next code of the given width, or NO_CODE once reader.stop is set.
inline int read_code(BitReader& reader, int width) {
    while (reader.bit_count < width) {
        if (reader.block_left == 0 && !take_sub_block(reader)) return NO_CODE;
        reader.bits |= static_cast<std::uint32_t>(reader.block[reader.block_next++]) << reader.bit_count;
        --reader.block_left;
        reader.bit_count += 8;
    }
    const int code = static_cast<int>(reader.bits & ((1u << width) - 1));
    reader.bits >>= width;
    reader.bit_count -= width;
    return code;
}

void restart_table(CodeTable& table) {
    table.next_free = table.first_free;
    table.code_width = table.code_size + 1;
    table.width_limit = 1 << table.code_width;
}

// Defines next_free as previous's string followed by root; widens the codes once
// next_free reaches 2^code_width. A full table (4096 codes) stays as it is.
inline bool define_code(CodeTable& table, int previous, std::uint8_t root) {
    if (table.next_free >= MAX_CODES) return false;
    table.suffix[table.next_free] = root;
    table.prefix[table.next_free] = static_cast<std::int16_t>(previous);
    ++table.next_free;
    if (table.next_free == table.width_limit && table.code_width < MAX_CODE_WIDTH) {
        ++table.code_width;
        table.width_limit <<= 1;
    }
    return true;
}

// Writes the string of code into the end of stack (MAX_CODES bytes), first index first,
// and gives where it begins; NO_CODE when its prefix chain is broken. A code at or above
// next_free stands for previous's string followed by its first index: at next_free that
// is the standard case of the code this step defines, above it damaged data decoded alike.
inline int expand_string(const CodeTable& table, int code, int previous, std::uint8_t first_index,
                         std::uint8_t* stack) {
    int top = MAX_CODES;
    int walk = code;
    if (code >= table.next_free) {
        stack[--top] = first_index;
        walk = previous;
    }
    while (walk >= table.first_free) {
        // Only codes defined since the clear code are walked; a chain that would leave no
        // room for its root is longer than any table holds, so it loops.
        if (walk >= table.next_free || top <= 1) return NO_CODE;
        stack[--top] = table.suffix[walk];
        walk = table.prefix[walk];
    }
    stack[--top] = static_cast<std::uint8_t>(walk);   // a root; code size 9 keeps its low 8 bits
    return top;
}

// Appends indices to the row and hands every full row to the sink. Gives the sink's
// negative result, or 0.
inline int emit(RowBuilder& row, const std::uint8_t* indices, int count) {
    if (row.width == 0) return 0;
    // Most strings of busy images are a few indices long and fit the row: copying them
    // byte by byte costs less than a call of memcpy.
    if (count < row.width - row.filled && count <= SHORT_STRING) {
        std::uint8_t* out = row.line + row.filled;
        for (int i = 0; i < count; ++i) out[i] = indices[i];
        row.filled += count;
        return 0;
    }
    while (count > 0) {
        const int take = std::min(count, row.width - row.filled);
        std::memcpy(row.line + row.filled, indices, static_cast<std::size_t>(take));
        row.filled += take;
        indices += take;
        count -= take;
        if (row.filled == row.width) {
            row.filled = 0;
            const int result = row.sink(row.line, row.width);
            if (result < 0) return result;
        }
    }
    return 0;
}

// The end of the data: a pending incomplete row still goes to the sink.
int finish_rows(RowBuilder& row) {
    return row.filled > 0 ? row.sink(row.line, row.filled) : LZW_OK;
}

int decode_codes(BitReader& reader, CodeTable& table, RowBuilder& row, std::uint8_t* stack) {
    int previous = NO_CODE;        // the code decoded last; NO_CODE after a clear code
    std::uint8_t first_index = 0;  // the first index of previous's string
    for (;;) {
        const int code = read_code(reader, table.code_width);
        if (code == NO_CODE) return reader.stop == DATA_ENDED ? finish_rows(row) : reader.stop;
        if (code == table.end_code) return finish_rows(row);
        if (code == table.clear_code) {
            restart_table(table);
            previous = NO_CODE;
            continue;
        }
        int result;
        if (previous == NO_CODE) {
            // The first code must name a root; anything else is damage and means index 0.
            previous = code < table.clear_code ? code : 0;
            first_index = static_cast<std::uint8_t>(previous);
            result = emit(row, &first_index, 1);
        } else {
            const int top = expand_string(table, code, previous, first_index, stack);
            if (top == NO_CODE) return LZW_ERR_BROKEN_CHAIN;
            if (define_code(table, previous, stack[top])) {
                first_index = stack[top];
                previous = code;
            }
            result = emit(row, stack + top, MAX_CODES - top);
        }
        if (result < 0) return result;
    }
}

int run_decode(const LzwBuffers& buffers, int line_width, LzwByteSource source, LzwLineSink sink) {
    const int code_size = source();
    if (code_size < 0) return code_size;
    if (code_size < MIN_CODE_SIZE || code_size > MAX_CODE_SIZE) return LZW_ERR_CODE_SIZE;

    BitReader reader = {};
    reader.source = source;
    CodeTable table = {};
    table.suffix = buffers.suffix;
    table.prefix = buffers.prefix;
    table.code_size = code_size;
    table.clear_code = 1 << code_size;
    table.end_code = table.clear_code + 1;
    table.first_free = table.clear_code + 2;
    restart_table(table);
    RowBuilder row = {buffers.line, line_width, 0, sink};
    return decode_codes(reader, table, row, buffers.stack);
}

}  // namespace

void release_lzw_buffers(LzwBuffers& buffers) {
    std::free(buffers.prefix);
    std::free(buffers.suffix);
    std::free(buffers.stack);
    std::free(buffers.line);
    buffers = {};
}

bool obtain_lzw_buffers(LzwBuffers& buffers, int line_capacity) {
    buffers = {};
    buffers.line_capacity = std::max(line_capacity, 0);
    buffers.line = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(buffers.line_capacity) + 1));
    if (buffers.line != nullptr) buffers.stack = static_cast<std::uint8_t*>(std::malloc(MAX_CODES));
    if (buffers.stack != nullptr) buffers.suffix = static_cast<std::uint8_t*>(std::malloc(MAX_CODES));
    if (buffers.suffix != nullptr) {
        buffers.prefix = static_cast<std::int16_t*>(std::malloc(MAX_CODES * sizeof(std::int16_t)));
    }
    if (buffers.prefix != nullptr) return true;
    release_lzw_buffers(buffers);
    return false;
}

int lzw_decode_with(const LzwBuffers& buffers, int line_width, LzwByteSource source, LzwLineSink sink) {
    const int width = std::clamp(line_width, 0, buffers.line_capacity);
    return run_decode(buffers, width, source, sink);
}

int lzw_decode(int line_width, LzwByteSource source, LzwLineSink sink) {
    LzwBuffers buffers;
    if (!obtain_lzw_buffers(buffers, line_width)) return LZW_ERR_NO_MEMORY;
    const int result = lzw_decode_with(buffers, line_width, source, sink);
    release_lzw_buffers(buffers);
    return result;
}
