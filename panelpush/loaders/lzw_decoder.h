// The variable-length-code LZW decoder of GIF image data (the GIF89a standard).
#pragma once

#include <cstdint>

// Gives the next byte of the image data (0 to 255), or a negative value when no byte
// can be had; the decoder hands a negative value up as its result.
using LzwByteSource = int (*)();

// Takes one row of colour indices; the row lives only for the call. A negative result
// stops the decode and becomes its result.
using LzwLineSink = int (*)(const std::uint8_t* row, int count);

// Results of lzw_decode besides the values of the source and the sink. Every failure the
// decoder finds itself is one of these.
constexpr int LZW_OK = 0;
constexpr int LZW_ERR_BROKEN_CHAIN = -1;  // a string ran through undefined codes, looped,
                                          // or outgrew the 4096-entry stack
constexpr int LZW_ERR_NO_MEMORY = -10;    // a buffer could not be had; nothing was read
constexpr int LZW_ERR_CODE_SIZE = -20;    // the code-size byte was below 2 or above 9

// Decodes one image's data (code-size byte, sub-blocks) into rows of line_width indices;
// a line_width of 0 or below keeps no indices and calls the sink never. The data end
// with the end code or with a zero-length sub-block met before it. At that end a pending
// incomplete row goes to the sink and the sink's result is returned; nothing after the
// end is read. All buffers are obtained and released within the call; no state is kept
// from one decode to the next.
int lzw_decode(int line_width, LzwByteSource source, LzwLineSink sink);
