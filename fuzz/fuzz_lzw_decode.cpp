// libFuzzer target: lzw_decode_with over arbitrary bytes, through an in-memory source and
// a sink that checks every call against what the decoder promises.
//
// The code table is obtained once and kept from run to run, as an animation's player
// keeps it from image to image, so every decode also shows that nothing of an earlier one
// leaks into it; and a fresh table of 135 KB a run, written whole by the sanitizer's
// allocator, would cost more than most decodes. The line is allocated for each run at its
// exact size, so that a write past the line and its slack is caught.
//
// Input layout:
//   line width   s < 0x80:               width s (0 to 127)
//                0x80 <= s < 0xC0, b:    width (s & 0x3F) << 8 | b (0 to 16383)
//                s >= 0xC0, lo, hi:      width lo | hi << 8 (0 to 65535: a descriptor can give
//                                        widths above the decoder's 32767)
//   sink control c: with bit 7 set the sink stops the decode at its call number c & 0x0F
//                   with the result -(100 + (c >> 4 & 7)); otherwise it gives 0 until
//                   INDEX_BUDGET indices have come, then stops with BUDGET_SPENT
//   the rest:    the image data (code-size byte, then sub-blocks) as the source hands it out
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "libpanel/loaders/gif/lzw_decoder.h"

namespace {

struct DecodeRun {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;          // index of the next byte the source hands out
    std::size_t data_start;    // index of the code-size byte
    int failed_reads;          // times the source had no byte left
    int line_width;
    int stop_call;             // sink call that stops the decode, or -1
    int stop_result;
    int calls;
    long delivered;            // indices handed to the sink
    bool stopped;
    bool short_row_seen;
    unsigned checksum;         // keeps the reads of every row from being optimised away
};

DecodeRun run;
LzwBuffers kept;   // tables kept for every run; the line is each run's own

// A few kilobytes of codes can expand to millions of indices (4096 codes of one long run
// give 8 million). Past this many the sink stops the decode, which keeps each input fast
// and takes the decoder's path for a stopping sink.
constexpr long INDEX_BUDGET = 1L << 18;
constexpr int BUDGET_SPENT = -99;

[[noreturn]] void fail(const char* what) {
    fuzz_fail("fuzz_lzw_decode: %s (line width %d, %zu of %zu bytes read)", what, run.line_width,
              run.next, run.size);
}

int fuzz_source() {
    if (run.stopped) fail("source read after the sink stopped the decode");
    if (run.failed_reads > 0) fail("source read again after it had failed");
    if (run.next >= run.size) {
        ++run.failed_reads;
        return -1;
    }
    return run.data[run.next++];
}

int fuzz_sink(const std::uint8_t* row, int count) {
    if (run.stopped) fail("sink called after it stopped the decode");
    if (run.short_row_seen) fail("sink called after an incomplete row");
    if (row == nullptr) fail("sink given no row");
    if (run.line_width == 0) fail("sink called although the line width is 0");
    if (count <= 0) fail("sink given an empty row");
    if (count > run.line_width) fail("sink given a row longer than the line width");
    if (count < run.line_width) run.short_row_seen = true;
    // Every index of the row must lie inside the decoder's buffer.
    for (int i = 0; i < count; ++i) run.checksum += row[i];
    run.delivered += count;
    if (run.calls++ == run.stop_call) {
        run.stopped = true;
        return run.stop_result;
    }
    if (run.delivered >= INDEX_BUDGET) {
        run.stopped = true;
        run.stop_result = BUDGET_SPENT;
        return run.stop_result;
    }
    return 0;
}

// Reads the line width and the sink control; false when the input is too short for them.
bool read_header(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    if (size < 1) return false;
    std::uint8_t selector = data[at++];
    if (selector < 0x80) {
        run.line_width = selector;
    } else if (selector < 0xC0) {
        if (size < at + 1) return false;
        run.line_width = (selector & 0x3F) << 8 | data[at++];
    } else {
        if (size < at + 2) return false;
        run.line_width = data[at] | data[at + 1] << 8;
        at += 2;
    }
    if (size < at + 1) return false;
    std::uint8_t control = data[at++];
    run.stop_call = (control & 0x80) != 0 ? control & 0x0F : -1;
    run.stop_result = -(100 + (control >> 4 & 7));
    run.data_start = at;
    run.next = at;
    return true;
}

// The decoder takes whole sub-blocks: when it stops for any reason but a failing source,
// it has read up to the end of a sub-block (or only the code-size byte).
bool at_sub_block_boundary(std::size_t position) {
    std::size_t boundary = run.data_start + 1;
    while (boundary < position) boundary += 1 + std::size_t{run.data[boundary]};
    return boundary == position;
}

void check_result(int result) {
    if (run.stopped) {
        if (result != run.stop_result) fail("the sink's stop result was not returned");
        if (!at_sub_block_boundary(run.next)) fail("stopped inside a sub-block");
        return;
    }
    if (run.failed_reads != 0) {
        if (result != -1) fail("the source failed but its value was not returned");
        return;
    }
    // From here on the decoder stopped by itself: at the code size, or between two codes.
    std::uint8_t code_size = run.data[run.data_start];
    bool bad_code_size = code_size < 2 || code_size > 9;
    if (bad_code_size != (result == LZW_ERR_CODE_SIZE)) fail("code size judged wrongly");
    if (bad_code_size) {
        if (run.next != run.data_start + 1) fail("bytes read after a bad code size");
        return;
    }
    if (result == LZW_ERR_BROKEN_CHAIN) {
        if (!at_sub_block_boundary(run.next)) fail("a broken chain reported inside a sub-block");
        return;
    }
    if (result == LZW_ERR_NO_MEMORY) fail("out of memory for buffers of a few kilobytes");
    if (result != LZW_OK) fail("a result no part of the decode gave");
    if (!at_sub_block_boundary(run.next)) fail("the decode ended inside a sub-block");
}

// The run's buffers: the kept tables and a line of exactly this width and its slack.
LzwBuffers buffers_for(int line_width) {
    LzwBuffers buffers = kept;
    buffers.line_capacity = line_width;
    buffers.line = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(line_width) + LZW_LINE_SLACK));
    if (buffers.line == nullptr) fail("out of memory for a line");
    return buffers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    if (!obtain_lzw_buffers(kept, 0)) fuzz_fail("fuzz_lzw_decode: no memory for the code table");
    std::free(kept.line);
    kept.line = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run = DecodeRun{};
    run.data = data;
    run.size = size;
    if (!read_header(data, size)) return 0;
    const LzwBuffers buffers = buffers_for(run.line_width);
    const int result = lzw_decode_with(buffers, run.line_width, fuzz_source, fuzz_sink);
    std::free(buffers.line);
    check_result(result);
    return 0;
}
