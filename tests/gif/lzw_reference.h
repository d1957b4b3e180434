// A reference LZW decoder for differential tests: the plainest form of the decoder's
// rules, one index at a time through a stack, one source byte per call, with the same
// answers for damaged data (codes above the table, chains through undefined codes,
// chains that loop, a zero-length sub-block before the end code).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libpanel/loaders/gif/lzw_decoder.h"

inline int reference_lzw_decode(int line_width, LzwByteSource source, LzwLineSink sink) {
    constexpr int CODES = 4096;
    const int width = std::max(line_width, 0);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) + 1), stack(CODES), suffix(CODES);
    std::vector<int> prefix(CODES);
    int filled = 0;
    auto put = [&](std::uint8_t index) {
        if (width == 0) return 0;
        line[static_cast<std::size_t>(filled++)] = index;
        if (filled < width) return 0;
        filled = 0;
        return std::min(sink(line.data(), width), 0);
    };
    auto finish = [&] { return filled > 0 ? sink(line.data(), filled) : LZW_OK; };

    const int code_size = source();
    if (code_size < 0) return code_size;
    if (code_size < 2 || code_size > 9) return LZW_ERR_CODE_SIZE;
    const int clear = 1 << code_size, end = clear + 1, first_free = clear + 2;
    int next_free = first_free, code_width = code_size + 1;

    std::uint8_t block[255];
    int block_next = 0, block_left = 0, stop = 0;   // stop: 1 at a zero length, else the source's value
    std::uint32_t bits = 0;
    int bit_count = 0;
    auto read_code = [&]() -> int {
        while (bit_count < code_width) {
            if (block_left == 0) {
                const int length = source();
                if (length <= 0) {
                    stop = length == 0 ? 1 : length;
                    return -1;
                }
                for (int i = 0; i < std::min(length, 255); ++i) {
                    const int byte = source();
                    if (byte < 0) {
                        stop = byte;
                        return -1;
                    }
                    block[i] = static_cast<std::uint8_t>(byte);
                }
                block_next = 0;
                block_left = std::min(length, 255);
            }
            bits |= std::uint32_t{block[block_next++]} << bit_count;
            --block_left;
            bit_count += 8;
        }
        const int code = static_cast<int>(bits & ((1u << code_width) - 1));
        bits >>= code_width;
        bit_count -= code_width;
        return code;
    };

    int previous = -1;
    std::uint8_t first_index = 0;
    for (;;) {
        const int code = read_code();
        if (code < 0) return stop == 1 ? finish() : stop;
        if (code == end) return finish();
        if (code == clear) {
            next_free = first_free;
            code_width = code_size + 1;
            previous = -1;
            continue;
        }
        int top = CODES;
        if (previous < 0) {
            previous = code < clear ? code : 0;
            first_index = static_cast<std::uint8_t>(previous);
            stack[--top] = first_index;
        } else {
            int walk = code;
            if (code >= next_free) {
                stack[--top] = first_index;
                walk = previous;
            }
            while (walk >= first_free) {
                if (walk >= next_free || top <= 1) return LZW_ERR_BROKEN_CHAIN;
                stack[--top] = suffix[walk];
                walk = prefix[walk];
            }
            stack[--top] = static_cast<std::uint8_t>(walk);
            if (next_free < CODES) {
                suffix[next_free] = stack[top];
                prefix[next_free] = previous;
                ++next_free;
                if (next_free == 1 << code_width && code_width < 12) ++code_width;
                first_index = stack[top];
                previous = code;
            }
        }
        for (; top < CODES; ++top) {
            const int result = put(stack[top]);
            if (result < 0) return result;
        }
    }
}
