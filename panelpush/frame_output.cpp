#include "panelpush/frame_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "libpanel/files/opened_files.h"
#include "panelpush/frame_file.h"
#include "panelpush/output_checks.h"
#include "panelpush/output_file.h"
#include "panelpush/picture_output.h"
#include "panelpush/run_status.h"

namespace {

constexpr char TOO_MANY_FRAMES_MESSAGE[] = "%s: %ld frames, more than the %ld that program memory addresses reach\n";
constexpr const char* CONVERTING_TO_C = "c source code";
constexpr const char* CONVERTING_TO_BINARY = "binary image";

// The 80 x 32 image that a file of one frame needs; false after the size line.
bool is_one_frame(const PackedImage& image) {
    if (is_frame_sized(image)) return true;
    std::printf("image size is not %d x %d\n", FRAME_WIDTH, FRAME_HEIGHT);
    return false;
}

// Opens a file of raw frames or C source, after the line for a name that no host answered
// to when it may have been meant as one.
bool open_frames_output(const char* name, bool c_source, OutputFile& output) {
    note_no_such_host(name);
    return open_output(name, c_source ? CONVERTING_TO_C : CONVERTING_TO_BINARY, c_source, output);
}

int write_frame_file(const PackedImage& image, const char* name, bool c_source) {
    if (!is_one_frame(image)) return STATUS_FAILURE;
    OutputFile output;
    if (!open_frames_output(name, c_source, output)) return STATUS_FAILURE;
    const FrameView frame(image.pixels, FRAME_BYTES);
    if (c_source) {
        write_c_frame(output.stream, name, frame);
    } else {
        write_binary_frame(output.stream, frame);
    }
    return close_output(output);
}

// One play of frames as it is made: a C animation or every frame's bytes.
int write_animation_file(FrameSource& frames, const LinkTiming& timing, const char* name, bool c_source) {
    OutputFile output;
    if (!open_frames_output(name, c_source, output)) return STATUS_FAILURE;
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

// The one frame a PNG shows: the still image, or with -a or -s the first frame.
int write_png_file(FrameSource& frames, const OutputRequest& request) {
    DisplayFrame frame;
    if (request.animate || request.scroll) {
        long hold_ms = 0;
        if (make_next_frame(frames, frame, hold_ms) != FRAME_MADE) return STATUS_FAILURE;
    } else {
        const PackedImage& image = *source_picture(frames);
        if (!is_one_frame(image)) return STATUS_FAILURE;
        std::copy(image.pixels, image.pixels + FRAME_BYTES, frame.begin());
    }
    OutputFile output;
    if (!open_output(request.name, CONVERTING_TO_PNG, false, output)) return STATUS_FAILURE;
    return write_png_output(frame, output);
}

int write_gif_file(FrameSource& frames, const OutputRequest& request) {
    const bool one_image = !request.animate && !request.scroll;
    if (one_image && !is_one_frame(*source_picture(frames))) return STATUS_FAILURE;
    OutputFile output;
    if (!open_output(request.name, CONVERTING_TO_GIF, false, output)) return STATUS_FAILURE;
    if (one_image) return write_gif_output(FrameView(source_picture(frames)->pixels, FRAME_BYTES), output);
    return write_gif_animation_output(frames, request.timing, request.scroll, output);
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

int write_output_file(FrameSource& frames, const OutputRequest& request) {
    const char* name = request.name;
    const OutputKind kind = output_kind_of(name);
    // The input is read while an animation is written: the checks matter all the more.
    if (!output_spares_inputs(name, request.inputs) || !output_kind_is_written(name, kind) ||
        !output_may_be_replaced(name, kind)) {
        return STATUS_FAILURE;
    }
    frames.background = nullptr;
    switch (kind) {
    case OUTPUT_PNG: return write_png_file(frames, request);
    case OUTPUT_GIF: return write_gif_file(frames, request);
    case OUTPUT_FRAMES:
    case OUTPUT_C_SOURCE: break;
    case OUTPUT_REFUSED: return STATUS_FAILURE;
    }
    const bool c_source = kind == OUTPUT_C_SOURCE;
    if (request.animate) return write_animation_file(frames, request.timing, name, c_source);
    return write_frame_file(*source_picture(frames), name, c_source);
}
