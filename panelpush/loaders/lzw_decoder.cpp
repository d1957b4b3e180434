#include "panelpush/loaders/lzw_decoder.h"

// Placeholder until the decoder lands: every decode fails as a bad code size.
int lzw_decode(int, LzwByteSource, LzwLineSink) { return LZW_ERR_CODE_SIZE; }
