#include "libpanel/loaders/frame_sequence.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/loaders/frame_loader.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/report/report.h"

// Invariant: 0 <= frames_read <= frame_count; the file stands at frame frames_read.
struct FrameSequence {
    const char* name;           // the caller's, for messages
    std::FILE* file;
    CanvasSize canvas;          // the size of each frame
    long frame_count;           // the file's size over the frame's bytes, at least 1
    long frames_read;
    AnimationStep ended;        // ANIMATION_FRAME while frames remain; then how it ended
};

FrameSequence* open_frame_sequence(const char* name, CanvasSize canvas) {
    std::FILE* file = open_input_file(name);
    if (file == nullptr) return nullptr;
    const long size = measure_input_size(file);
    const long frame_bytes = static_cast<long>(canvas_bytes(canvas));
    if (size < frame_bytes || size % frame_bytes != 0) {
        report_frame_file_size(size, canvas);
        std::fclose(file);
        return nullptr;
    }
    auto* sequence = static_cast<FrameSequence*>(std::calloc(1, sizeof(FrameSequence)));
    if (sequence == nullptr) {
        report_out_of_memory();
        std::fclose(file);
        return nullptr;
    }
    *sequence = {name, file, canvas, size / frame_bytes, 0, ANIMATION_FRAME};
    return sequence;
}

AnimationStep next_sequence_frame(FrameSequence& sequence, CanvasSpan frame) {
    if (frame.size() != canvas_bytes(sequence.canvas)) return ANIMATION_FAILED;
    if (sequence.ended != ANIMATION_FRAME) return sequence.ended;
    if (sequence.frames_read == sequence.frame_count) {
        sequence.ended = ANIMATION_END;
        return sequence.ended;
    }
    if (std::fread(frame.data(), 1, frame.size(), sequence.file) != frame.size()) {
        const long number = sequence.frames_read + 1;
        if (std::ferror(sequence.file) != 0) {
            report(REPORT_ERROR, "%s: frame %ld cannot be read: %s\n", sequence.name, number, std::strerror(errno));
        } else {
            report(REPORT_ERROR, "%s: frame %ld is truncated\n", sequence.name, number);
        }
        sequence.ended = ANIMATION_FAILED;
        return sequence.ended;
    }
    ++sequence.frames_read;
    return ANIMATION_FRAME;
}

void close_frame_sequence(FrameSequence* sequence) {
    if (sequence == nullptr) return;
    std::fclose(sequence->file);
    std::free(sequence);
}
