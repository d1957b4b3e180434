// What the fuzz targets share: a failure report that survives -close_fd_mask, the
// in-memory file through which the GIF targets hand their input to the loaders, a bounded
// cursor over the input, the check for a descriptor left open, and the row order of
// interlaced GIF images.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's -close_fd_mask=3 sends the loader's stdout and stderr to /dev/null after
// LLVMFuzzerInitialize; a copy of the original stderr made there still reaches the log.
inline int fuzz_report_descriptor = 2;

inline void keep_report_stream() {
    int copy = dup(2);
    if (copy >= 0) fuzz_report_descriptor = copy;
}

// Says what broke and aborts, which libFuzzer records as a crash with this input.
[[noreturn]] [[gnu::format(printf, 1, 2)]] inline void fuzz_fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    vdprintf(fuzz_report_descriptor, format, arguments);
    va_end(arguments);
    dprintf(fuzz_report_descriptor, "\n");
    std::abort();
}

// A file that lives in memory and that the loader opens by its /proc/self/fd name.
struct InputFile {
    int descriptor;
    char name[64];
};

inline InputFile make_input_file(const char* label) {
    InputFile file{};
    file.descriptor = memfd_create(label, 0);
    if (file.descriptor < 0) fuzz_fail("cannot make the in-memory input file");
    std::snprintf(file.name, sizeof file.name, "/proc/self/fd/%d", file.descriptor);
    return file;
}

// Makes bytes the whole content of the file.
inline void store_input(const InputFile& file, const std::uint8_t* bytes, std::size_t size) {
    if (ftruncate(file.descriptor, 0) != 0) fuzz_fail("cannot empty the input file");
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = pwrite(file.descriptor, bytes + done, size - done, static_cast<off_t>(done));
        if (written <= 0) fuzz_fail("cannot write the input file");
        done += static_cast<std::size_t>(written);
    }
}

// The target's own reading of its input: a cursor over the bytes, every read bounded.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;   // the next byte to read: next <= size
};

// Points bytes at the next count bytes and moves past them; false when fewer are left.
inline bool take(Cursor& cursor, std::size_t count, const std::uint8_t** bytes) {
    if (cursor.size - cursor.next < count) return false;
    *bytes = cursor.data + cursor.next;
    cursor.next += count;
    return true;
}

inline bool take_byte(Cursor& cursor, std::uint8_t& byte) {
    const std::uint8_t* at = nullptr;
    if (!take(cursor, 1, &at)) return false;
    byte = *at;
    return true;
}

// Passes over GIF sub-blocks up to and including the zero-length one; false when the
// input ends first.
inline bool skip_sub_blocks(Cursor& cursor) {
    for (std::uint8_t length = 1; length != 0;) {
        const std::uint8_t* skipped = nullptr;
        if (!take_byte(cursor, length) || !take(cursor, length, &skipped)) return false;
    }
    return true;
}

// The number the next opened descriptor gets (the lowest free one), so that a target can
// tell whether the code it ran left a file open.
inline int lowest_free_descriptor(const InputFile& file) {
    int probe = dup(file.descriptor);
    if (probe < 0) fuzz_fail("cannot duplicate a descriptor");
    close(probe);
    return probe;
}

// The GIF89a interlace passes deliver rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ...,
// then the odd rows. The place among the delivered rows of the picture's row `row` of
// `height`.
inline std::int64_t interlaced_delivery(std::int64_t row, std::int64_t height) {
    const std::int64_t pass_rows[4] = {(height + 7) / 8, (height + 3) / 8, (height + 1) / 4, height / 2};
    if (row % 8 == 0) return row / 8;
    if (row % 8 == 4) return pass_rows[0] + row / 8;
    if (row % 4 == 2) return pass_rows[0] + pass_rows[1] + row / 4;
    return pass_rows[0] + pass_rows[1] + pass_rows[2] + row / 2;
}
