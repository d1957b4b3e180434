#include "panelpush/frame_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "libpanel/files/opened_files.h"
#include "panelpush/frame_file.h"
#include "panelpush/interrupts.h"
#include "panelpush/run_status.h"

namespace {

constexpr char TOO_MANY_FRAMES_MESSAGE[] = "%s: %ld frames, more than the %ld that program memory addresses reach\n";

// A frame file open for writing.
struct OutputFile {
    const char* name;
    std::FILE* stream;
    bool removable;   // name itself is the regular file written: a failure removes it
};

// True when name itself is a regular file or nothing yet: opening it for writing then
// makes or truncates a regular file of ours. A link, a device or a pipe is not ours.
bool may_become_own_file(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return S_ISREG(status.st_mode);
    return errno == ENOENT;
}

// Prints the "Converting" line of the kind of file and opens it; false after
// perror("open(outfile)"). From here an interrupt removes the file while it is ours.
bool open_output(const char* name, bool c_source, OutputFile& output) {
    std::printf(c_source ? "Converting to c source code ...\n" : "Converting to binary image ...\n");
    // Set before the open, which may make the file, and may block on a FIFO.
    set_removable_output(name, may_become_own_file(name));
    std::FILE* stream = std::fopen(name, c_source ? "w" : "wb");
    if (stream == nullptr) {
        set_removable_output(name, false);
        std::perror("open(outfile)");
        return false;
    }
    output = {name, stream, names_open_regular_file(name, stream)};
    set_removable_output(name, output.removable);
    return true;
}

// The end of every output: removed after a failure when it is ours; the run's status.
int finish_output(const OutputFile& output, bool failed) {
    if (failed && output.removable) std::remove(output.name);
    set_removable_output(output.name, false);
    return failed ? STATUS_FAILURE : STATUS_OK;
}

// Closes a complete output; a write or close that failed is reported.
int close_output(const OutputFile& output) {
    bool failed = std::ferror(output.stream) != 0;
    if (std::fclose(output.stream) != 0) failed = true;
    if (failed) std::perror("write(outfile)");
    return finish_output(output, failed);
}

// Closes an output that cannot be completed, whose failure has been reported.
int abandon_output(const OutputFile& output) {
    std::fclose(output.stream);
    return finish_output(output, true);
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
    OutputFile output;
    if (!open_output(name, c_source, output)) return STATUS_FAILURE;
    const FrameView frame(image.pixels, FRAME_BYTES);
    if (c_source) {
        write_c_frame(output.stream, name, frame);
    } else {
        write_binary_frame(output.stream, frame);
    }
    return close_output(output);
}

int write_animation_file(FrameSource& frames, const LinkTiming& timing, const char* name, const RunInputs& inputs) {
    // The input is read while the output is written: the check matters all the more.
    if (!output_spares_inputs(name, inputs)) return STATUS_FAILURE;
    const bool c_source = is_c_source_name(name);
    OutputFile output;
    if (!open_output(name, c_source, output)) return STATUS_FAILURE;
    end_after_first_play(frames);
    CAnimation animation;
    if (c_source) begin_c_animation(animation, output.stream, name);
    DisplayFrame frame;
    long hold_ms = 0;
    FrameStep step;
    // A write that failed ends the loop; close_output reports it.
    while ((step = make_next_frame(frames, frame, hold_ms)) == FRAME_MADE && std::ferror(output.stream) == 0) {
        if (c_source) {
            // Every hold is at most a day (-p) or 65535 hundredths of a second.
            add_c_animation_frame(animation, frame, static_cast<std::uint32_t>(paced_hold_ms(timing, hold_ms)));
        } else {
            write_binary_frame(output.stream, frame);
        }
    }
    if (step == FRAMES_FAILED) return abandon_output(output);
    if (c_source && animation.frame_count > C_ANIMATION_MAX_FRAMES) {
        std::fprintf(stderr, TOO_MANY_FRAMES_MESSAGE, name, animation.frame_count, C_ANIMATION_MAX_FRAMES);
        return abandon_output(output);
    }
    if (c_source) end_c_animation(animation, static_cast<std::uint32_t>(source_play_count(frames)));
    return close_output(output);
}
