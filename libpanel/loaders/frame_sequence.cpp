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
    long frame_count;           // the file's size over 640, at least 1
    long frames_read;
    AnimationStep ended;        // ANIMATION_FRAME while frames remain; then how it ended
};

FrameSequence* open_frame_sequence(const char* name) {
    std::FILE* file = open_input_file(name);
    if (file == nullptr) return nullptr;
    const long size = measure_input_size(file);
    if (size < FRAME_BYTES || size % FRAME_BYTES != 0) {
        report_frame_file_size(size);
        std::fclose(file);
        return nullptr;
    }
    auto* sequence = static_cast<FrameSequence*>(std::calloc(1, sizeof(FrameSequence)));
    if (sequence == nullptr) {
        report_out_of_memory();
        std::fclose(file);
        return nullptr;
    }
    *sequence = {name, file, size / FRAME_BYTES, 0, ANIMATION_FRAME};
    return sequence;
}

AnimationStep next_sequence_frame(FrameSequence& sequence, FrameSpan frame) {
    if (sequence.ended != ANIMATION_FRAME) return sequence.ended;
    if (sequence.frames_read == sequence.frame_count) {
        sequence.ended = ANIMATION_END;
        return sequence.ended;
    }
    if (std::fread(frame.data(), 1, FRAME_BYTES, sequence.file) != FRAME_BYTES) {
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
