// The variable-length-code LZW decoder of GIF image data (the GIF89a standard).
#pragma once

#include <cstdint>

// Gives the next byte of the image data (0 to 255), or a negative value when no byte
// can be had; the decoder hands a negative value up as its result.
using LzwByteSource = int (*)();

// Puts the next count bytes of the image data (1 to 255) into `into` and gives 0, or gives
// a negative value when they cannot all be had; the decoder hands that value up as its
// result and uses none of the bytes. A source of whole sub-blocks for a caller that can
// read many bytes at once: the decoder asks for a length byte, then for that many bytes.
using LzwBlockSource = int (*)(std::uint8_t* into, int count);

// Takes one row of colour indices; the row lives only for the call. A negative result
// stops the decode and becomes its result; LZW_ROWS_DONE says that the sink wants no
// further row: the decoder reads and checks the rest of the codes to their end as before,
// with the same result, and calls the sink no more. Any other result goes on.
using LzwLineSink = int (*)(const std::uint8_t* row, int count);

// Results of lzw_decode besides the values of the source and the sink. Every failure the
// decoder finds itself is one of these.
constexpr int LZW_OK = 0;
constexpr int LZW_ERR_BROKEN_CHAIN = -1;  // a string ran through undefined codes, looped,
                                          // or outgrew the 4096-entry stack
constexpr int LZW_ERR_NO_MEMORY = -10;    // a buffer could not be had; nothing was read
constexpr int LZW_ERR_CODE_SIZE = -20;    // the code-size byte was below 2 or above 9

// What a line sink gives once it has all the rows it takes (an image's height): the
// rows after it would be dropped, so they are not made.
constexpr int LZW_ROWS_DONE = 1;

// Decodes one image's data (code-size byte, sub-blocks) into rows of line_width indices;
// a line_width of 0 or below keeps no indices and calls the sink never. The data end
// with the end code or with a zero-length sub-block met before it. At that end a pending
// incomplete row goes to the sink and the sink's result is returned (LZW_ROWS_DONE as
// LZW_OK); nothing after the end is read. All buffers are obtained and released within the call; no state is kept
// from one decode to the next.
int lzw_decode(int line_width, LzwByteSource source, LzwLineSink sink);
// lzw_decode reading through a block source: the same bytes, asked for in the same order,
// with the same results.
int lzw_decode_blocks(int line_width, LzwBlockSource source, LzwLineSink sink);

// The code table of a decode; its layout belongs to the decoder.
struct LzwTables;

// The buffers of a decode, for a caller that decodes many images (an animation) and wants
// to obtain them once: lzw_decode_with then allocates nothing.
struct LzwBuffers {
    int line_capacity;      // the widest line these buffers take
    std::uint8_t* line;     // line_capacity + LZW_LINE_SLACK bytes
    LzwTables* tables;      // LZW_TABLE_BYTES: the code table and a string buffer
};

// Bytes of the line buffer past the widest line: a string is written into the row a
// chunk at a time, and its last chunk may reach this far past the string's end.
constexpr int LZW_LINE_SLACK = 16;
// Bytes of the fixed tables, whatever the line width.
extern const int LZW_TABLE_BYTES;

// Obtains buffers for lines of up to line_capacity indices; false (and nothing held) when
// one cannot be had.
bool obtain_lzw_buffers(LzwBuffers& buffers, int line_capacity);
// Gives back what obtain_lzw_buffers obtained; harmless on buffers that hold nothing.
void release_lzw_buffers(LzwBuffers& buffers);

// lzw_decode and lzw_decode_blocks with buffers the caller holds; a line_width above their
// capacity is cut to it.
int lzw_decode_with(const LzwBuffers& buffers, int line_width, LzwByteSource source, LzwLineSink sink);
int lzw_decode_blocks_with(const LzwBuffers& buffers, int line_width, LzwBlockSource source, LzwLineSink sink);
