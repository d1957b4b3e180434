#include "panelpush/frame_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "panelpush/frame_file.h"
#include "panelpush/interrupts.h"
#include "panelpush/run_status.h"

namespace {

bool is_frame_sized(const PackedImage& image) {
    return image.width == FRAME_WIDTH && image.height == FRAME_HEIGHT;
}

// True when name itself is a regular file or nothing yet: opening it for writing then
// makes or truncates a regular file of ours. A link, a device or a pipe is not ours.
bool may_become_own_file(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return S_ISREG(status.st_mode);
    return errno == ENOENT;
}

// True when name itself (lstat: not what a link leads to) is the regular file open as stream.
bool is_own_regular_file(const char* name, std::FILE* stream) {
    struct stat named, opened;
    return lstat(name, &named) == 0 && S_ISREG(named.st_mode) && fstat(fileno(stream), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// True when both names lead (through any links) to one file.
bool is_same_file(const char* name, const char* other) {
    struct stat named, other_named;
    return stat(name, &named) == 0 && stat(other, &other_named) == 0 && named.st_dev == other_named.st_dev &&
           named.st_ino == other_named.st_ino;
}

}  // namespace

bool output_spares_inputs(const char* output, const RunInputs& inputs) {
    if (inputs.image != nullptr && is_same_file(output, inputs.image)) {
        std::fprintf(stderr, "The output %s is the input file %s: nothing written\n", output, inputs.image);
        return false;
    }
    if (inputs.background != nullptr && is_same_file(output, inputs.background)) {
        std::fprintf(stderr, "The output %s is the background file %s: nothing written\n", output,
                     inputs.background);
        return false;
    }
    return true;
}

int write_frame_file(const PackedImage& image, const char* name, const RunInputs& inputs) {
    if (!output_spares_inputs(name, inputs)) return STATUS_FAILURE;
    if (!is_frame_sized(image)) {
        std::printf("image size is not %d x %d\n", FRAME_WIDTH, FRAME_HEIGHT);
        return STATUS_FAILURE;
    }
    const bool c_source = is_c_source_name(name);
    std::printf(c_source ? "Converting to c source code ...\n" : "Converting to binary image ...\n");
    // Set before the open, which may make the file, and may block on a FIFO.
    set_removable_output(name, may_become_own_file(name));
    std::FILE* stream = std::fopen(name, c_source ? "w" : "wb");
    if (stream == nullptr) {
        set_removable_output(name, false);
        std::perror("open(outfile)");
        return STATUS_FAILURE;
    }
    const bool removable = is_own_regular_file(name, stream);
    set_removable_output(name, removable);
    const FrameView frame(image.pixels, FRAME_BYTES);
    if (c_source) {
        write_c_frame(stream, name, frame);
    } else {
        write_binary_frame(stream, frame);
    }
    bool failed = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0) failed = true;
    if (failed) {
        std::perror("write(outfile)");
        if (removable) std::remove(name);
        set_removable_output(name, false);
        return STATUS_FAILURE;
    }
    set_removable_output(name, false);
    return STATUS_OK;
}
