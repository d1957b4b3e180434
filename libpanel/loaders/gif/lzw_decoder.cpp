#include "libpanel/loaders/gif/lzw_decoder.h"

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
constexpr int CHUNK = LZW_LINE_SLACK;   // indices of a string chunk
constexpr int WORD_BYTES = 8;           // bytes the bit reader takes at once

// BitReader::stop when a zero-length sub-block came before the end code. Positive, so
// that it never equals a failing source's (negative) value.
constexpr int DATA_ENDED = 1;

}  // namespace

// The strings of the codes, in two forms. One index at a time (suffix, prefix) for every
// code, as the standard defines them. CHUNK at a time for the sound codes: those whose
// prefix chain runs through codes defined before each one that names them, down to a
// root. Damaged data can make a chain run through a code not defined (yet) or loop; such
// a code is unsound (length 0) and its string is walked one index at a time, with checks.
//
// A sound code's string of length n is its chunk_prefix's string (n - k indices, a
// multiple of CHUNK) followed by its chunk's first k = (n - 1) % CHUNK + 1 indices; every
// code on the chunk_prefix chain is sound and has a full chunk. Roots are sound, of
// length 1. Every code stored in prefix and chunk_prefix is below MAX_CODES.
//
// All that a code has lies together, in 32 bytes that never straddle two cache lines.
struct alignas(32) CodeEntry {
    std::uint8_t chunk[CHUNK];    // a sound code's last indices (see above)
    std::uint16_t length;         // a sound code's string length, 1 .. MAX_CODES - 1; 0: unsound
    std::uint8_t first;           // a sound code's first index
    std::uint8_t suffix;          // the last index of the code's string
    std::int16_t prefix;          // the code of the string minus that index
    std::int16_t chunk_prefix;    // a sound code's string before its chunk
};

struct LzwTables {
    CodeEntry codes[MAX_CODES];
    std::uint8_t stack[MAX_CODES + CHUNK];    // a string that does not fit in the row
};

const int LZW_TABLE_BYTES = sizeof(LzwTables);

namespace {

// Where the image data come from: exactly one of the two is set.
struct DataSource {
    LzwByteSource bytes;
    LzwBlockSource blocks;
};

// The next byte (0 to 255), or the source's negative value.
int next_source_byte(const DataSource& source) {
    if (source.bytes != nullptr) return source.bytes();
    std::uint8_t byte = 0;
    const int result = source.blocks(&byte, 1);
    return result < 0 ? result : byte;
}

// Fills into[0, count): 0, or the source's negative value at the first byte it lacks.
int read_source_bytes(const DataSource& source, std::uint8_t* into, int count) {
    if (source.blocks != nullptr) return std::min(source.blocks(into, count), 0);
    for (int i = 0; i < count; ++i) {
        const int byte = source.bytes();
        if (byte < 0) return byte;
        into[i] = static_cast<std::uint8_t>(byte);
    }
    return 0;
}

// Codes are packed least significant bit first across bytes and sub-blocks. A sub-block
// is read whole, and only when a code needs one of its bits, so nothing after the
// sub-block of the end code is ever read.
struct BitReader {
    DataSource source;
    int stop;                             // 0 while data flow; then DATA_ENDED or the
                                          // source's negative value
    std::uint8_t block[MAX_SUB_BLOCK];    // the current sub-block
    int block_next;                       // next byte of block to take
    int block_left;                       // bytes from block_next on: block_next +
                                          // block_left <= the sub-block's length
    std::uint64_t bits;                   // bits not yet used, the next one lowest; the
                                          // bits from bit_count up are 0
    int bit_count;                        // how many: 0 .. 63
};

// Codes below clear_code are roots: each stands for the one index equal to it. The codes
// first_free .. next_free - 1 are defined since the last clear code; the entries from
// next_free up are never read. A defined code's prefix is a code below MAX_CODES, but
// damaged data can make it one that is not defined (yet): the string walk refuses those.
struct CodeTable {
    LzwTables* strings;
    int code_size;          // MIN_CODE_SIZE .. MAX_CODE_SIZE
    int clear_code;         // 2^code_size
    int end_code;           // clear_code + 1
    int first_free;         // clear_code + 2
    int next_free;          // first_free .. MAX_CODES
    int code_width;         // code_size + 1 .. MAX_CODE_WIDTH
    int width_limit;        // 2^code_width; next_free <= width_limit
};

// The row being assembled: 0 <= filled < width, or width == 0 and nothing is kept (the
// line width was 0, or the sink has all its rows).
struct RowBuilder {
    std::uint8_t* line;     // width + LZW_LINE_SLACK bytes
    int width;
    int filled;
    LzwLineSink sink;
};

// Reads the next sub-block whole. False when it has length 0 or the source fails.
bool take_sub_block(BitReader& reader) {
    const int length = next_source_byte(reader.source);
    if (length <= 0) {
        reader.stop = length == 0 ? DATA_ENDED : length;
        return false;
    }
    const int bytes = std::min(length, MAX_SUB_BLOCK);   // a source gives bytes, at most 255
    const int failed = read_source_bytes(reader.source, reader.block, bytes);
    if (failed < 0) {
        reader.stop = failed;
        return false;
    }
    reader.block_next = 0;
    reader.block_left = bytes;
    return true;
}

// Takes as many whole bytes of the sub-block as the bit buffer has room for: WORD_BYTES
// of them are there, of which (63 - bit_count) / 8 fit.
inline void take_word(BitReader& reader) {
    std::uint64_t word = 0;
    const std::uint8_t* bytes = reader.block + reader.block_next;
    for (int i = 0; i < WORD_BYTES; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    const int taken = (63 - reader.bit_count) / 8;   // 6 or 7, as bit_count < MAX_CODE_WIDTH
    reader.bits |= (word & ((std::uint64_t{1} << (8 * taken)) - 1)) << reader.bit_count;
    reader.bit_count += 8 * taken;
    reader.block_next += taken;
    reader.block_left -= taken;
}

// The next code of the given width, or NO_CODE once reader.stop is set.
inline int read_code(BitReader& reader, int width) {
    if (reader.bit_count < width && reader.block_left >= WORD_BYTES) take_word(reader);
    while (reader.bit_count < width) {
        if (reader.block_left == 0 && !take_sub_block(reader)) return NO_CODE;
        reader.bits |= std::uint64_t{reader.block[reader.block_next++]} << reader.bit_count;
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

// Roots stand for themselves (code size 9 keeps the low 8 bits); the clear and end codes
// name no string.
void set_roots(CodeTable& table) {
    LzwTables& strings = *table.strings;
    for (int root = 0; root < table.clear_code; ++root) {
        const auto index = static_cast<std::uint8_t>(root);
        strings.codes[root].length = 1;
        strings.codes[root].first = index;
        strings.codes[root].chunk[0] = index;
        strings.codes[root].chunk_prefix = 0;
    }
    strings.codes[table.clear_code].length = 0;
    strings.codes[table.end_code].length = 0;
}

// Makes code, just defined as previous's string followed by last, sound when previous is
// sound and defined before it: its chunk is previous's with last appended, or a new one
// when previous's is full.
inline void chunk_code(LzwTables& strings, int code, int previous, std::uint8_t last) {
    const int previous_length = previous < code ? strings.codes[previous].length : 0;
    if (previous_length == 0) {
        strings.codes[code].length = 0;
        return;
    }
    strings.codes[code].length = static_cast<std::uint16_t>(previous_length + 1);   // < code + 1 <= MAX_CODES
    strings.codes[code].first = strings.codes[previous].first;
    const int used = previous_length % CHUNK;   // indices in previous's chunk; 0: full
    if (used == 0) {
        strings.codes[code].chunk[0] = last;
        strings.codes[code].chunk_prefix = static_cast<std::int16_t>(previous);
    } else {
        std::memcpy(strings.codes[code].chunk, strings.codes[previous].chunk, CHUNK);
        strings.codes[code].chunk[used] = last;
        strings.codes[code].chunk_prefix = strings.codes[previous].chunk_prefix;
    }
}

// Defines next_free as previous's string followed by last; widens the codes once
// next_free reaches 2^code_width. A full table (4096 codes) stays as it is.
inline bool define_code(CodeTable& table, int previous, std::uint8_t last) {
    const int code = table.next_free;
    if (code >= MAX_CODES) return false;
    LzwTables& strings = *table.strings;
    strings.codes[code].suffix = last;
    strings.codes[code].prefix = static_cast<std::int16_t>(previous);
    chunk_code(strings, code, previous, last);
    ++table.next_free;
    if (table.next_free == table.width_limit && table.code_width < MAX_CODE_WIDTH) {
        ++table.code_width;
        table.width_limit <<= 1;
    }
    return true;
}

// Writes a sound code's string into out[0, length), a chunk at a time from its end. The
// code's own chunk may be partly filled: writing it whole puts up to CHUNK - 1 further
// bytes after the string, which out must have room for.
inline void spell_string(const LzwTables& strings, int code, int length, std::uint8_t* out) {
    int walk = code;
    for (int at = (length - 1) / CHUNK * CHUNK;; at -= CHUNK) {   // at: a multiple of CHUNK
        std::memcpy(out + at, strings.codes[walk].chunk, CHUNK);
        if (at == 0) return;
        walk = strings.codes[walk].chunk_prefix;
    }
}

// Writes the string of an unsound code into the end of stack (MAX_CODES bytes), first
// index first, and gives where it begins; NO_CODE when its prefix chain is broken. A code
// at or above next_free stands for previous's string followed by its first index: at
// next_free that is the standard case of the code this step defines, above it damaged
// data decoded alike.
int walk_string(const CodeTable& table, int code, int previous, std::uint8_t first_index, std::uint8_t* stack) {
    const LzwTables& strings = *table.strings;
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
        stack[--top] = strings.codes[walk].suffix;
        walk = strings.codes[walk].prefix;
    }
    stack[--top] = static_cast<std::uint8_t>(walk);   // a root; code size 9 keeps its low 8 bits
    return top;
}

// Hands a full row to the sink and starts the next one. Gives the sink's negative
// result, or 0. A sink that has all its rows gets no further row: nothing is kept from
// then on.
inline int deliver_row(RowBuilder& row) {
    row.filled = 0;
    const int result = row.sink(row.line, row.width);
    if (result == LZW_ROWS_DONE) row.width = 0;
    return result < 0 ? result : 0;
}

// Appends indices to the row and hands every full row to the sink. Gives the sink's
// negative result, or 0.
int emit(RowBuilder& row, const std::uint8_t* indices, int count) {
    while (count > 0 && row.width > 0) {
        const int take = std::min(count, row.width - row.filled);
        std::memcpy(row.line + row.filled, indices, static_cast<std::size_t>(take));
        row.filled += take;
        indices += take;
        count -= take;
        if (row.filled == row.width) {
            const int result = deliver_row(row);
            if (result < 0) return result;
        }
    }
    return 0;
}

// Appends a sound code's string to the row: straight into it when it fits (the line's
// slack takes the chunk that reaches past the string), else through the stack.
inline int emit_sound(RowBuilder& row, const CodeTable& table, int code) {
    if (row.width == 0) return 0;
    LzwTables& strings = *table.strings;
    const int length = strings.codes[code].length;
    if (length > row.width - row.filled) {
        spell_string(strings, code, length, strings.stack);   // length < MAX_CODES
        return emit(row, strings.stack, length);
    }
    spell_string(strings, code, length, row.line + row.filled);
    row.filled += length;
    return row.filled == row.width ? deliver_row(row) : 0;
}

// The end of the data: a pending incomplete row still goes to the sink.
int finish_rows(RowBuilder& row) {
    if (row.filled == 0) return LZW_OK;
    const int result = row.sink(row.line, row.filled);
    return result == LZW_ROWS_DONE ? LZW_OK : result;
}

int decode_codes(BitReader& reader, CodeTable& table, RowBuilder& row) {
    const LzwTables& strings = *table.strings;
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
            first_index = strings.codes[previous].first;
            result = emit_sound(row, table, previous);
        } else if (code < table.next_free ? strings.codes[code].length != 0
                                          : previous < table.next_free && strings.codes[previous].length != 0) {
            // A sound string. A code at or above next_free stands for previous's string
            // followed by its first index, which is the code defined now: at next_free the
            // standard case, above it damaged data decoded alike.
            const bool defined_now = code >= table.next_free;
            const int spelled = defined_now ? table.next_free : code;
            const std::uint8_t string_first = defined_now ? first_index : strings.codes[code].first;
            if (define_code(table, previous, string_first)) {
                first_index = string_first;
                previous = code;
            }
            result = emit_sound(row, table, spelled);
        } else {
            const int top = walk_string(table, code, previous, first_index, table.strings->stack);
            if (top == NO_CODE) return LZW_ERR_BROKEN_CHAIN;
            const std::uint8_t string_first = table.strings->stack[top];
            if (define_code(table, previous, string_first)) {
                first_index = string_first;
                previous = code;
            }
            result = emit(row, table.strings->stack + top, MAX_CODES - top);
        }
        if (result < 0) return result;
    }
}

int run_decode(const LzwBuffers& buffers, int line_width, const DataSource& source, LzwLineSink sink) {
    const int code_size = next_source_byte(source);
    if (code_size < 0) return code_size;
    if (code_size < MIN_CODE_SIZE || code_size > MAX_CODE_SIZE) return LZW_ERR_CODE_SIZE;

    BitReader reader = {};
    reader.source = source;
    CodeTable table = {};
    table.strings = buffers.tables;
    table.code_size = code_size;
    table.clear_code = 1 << code_size;
    table.end_code = table.clear_code + 1;
    table.first_free = table.clear_code + 2;
    restart_table(table);
    set_roots(table);
    RowBuilder row = {buffers.line, std::clamp(line_width, 0, buffers.line_capacity), 0, sink};
    return decode_codes(reader, table, row);
}

// One decode with buffers of its own.
int decode_alone(int line_width, const DataSource& source, LzwLineSink sink) {
    LzwBuffers buffers;
    if (!obtain_lzw_buffers(buffers, line_width)) return LZW_ERR_NO_MEMORY;
    const int result = run_decode(buffers, line_width, source, sink);
    release_lzw_buffers(buffers);
    return result;
}

}  // namespace

void release_lzw_buffers(LzwBuffers& buffers) {
    std::free(buffers.tables);
    std::free(buffers.line);
    buffers = {};
}

bool obtain_lzw_buffers(LzwBuffers& buffers, int line_capacity) {
    buffers = {};
    buffers.line_capacity = std::max(line_capacity, 0);
    const std::size_t line_bytes = static_cast<std::size_t>(buffers.line_capacity) + LZW_LINE_SLACK;
    buffers.line = static_cast<std::uint8_t*>(std::malloc(line_bytes));
    if (buffers.line != nullptr) {
        buffers.tables = static_cast<LzwTables*>(std::aligned_alloc(alignof(LzwTables), sizeof(LzwTables)));
    }
    if (buffers.tables != nullptr) {
        // Zeroed, so that the unused bytes of a partly filled chunk are never undefined.
        std::memset(static_cast<void*>(buffers.tables), 0, sizeof(LzwTables));
        return true;
    }
    release_lzw_buffers(buffers);
    return false;
}

int lzw_decode_with(const LzwBuffers& buffers, int line_width, LzwByteSource source, LzwLineSink sink) {
    return run_decode(buffers, line_width, DataSource{source, nullptr}, sink);
}

int lzw_decode_blocks_with(const LzwBuffers& buffers, int line_width, LzwBlockSource source, LzwLineSink sink) {
    return run_decode(buffers, line_width, DataSource{nullptr, source}, sink);
}

int lzw_decode(int line_width, LzwByteSource source, LzwLineSink sink) {
    return decode_alone(line_width, DataSource{source, nullptr}, sink);
}

int lzw_decode_blocks(int line_width, LzwBlockSource source, LzwLineSink sink) {
    return decode_alone(line_width, DataSource{nullptr, source}, sink);
}
