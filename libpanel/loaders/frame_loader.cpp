#include "libpanel/loaders/frame_loader.h"

#include <cstdio>

#include "libpanel/loaders/input_file.h"
#include "libpanel/report/report.h"

void report_frame_file_size(long size) {
    report(REPORT_PROGRESS, "unexpected image size %ld, expected %d*%d/%d\n", size, FRAME_WIDTH, FRAME_HEIGHT, PIXELS_PER_BYTE);
}

PackedImage* load_frame_image(const char* name) {
    std::FILE* stream = open_input_file(name);
    if (stream == nullptr) return nullptr;
    long size = measure_input_size(stream);
    if (size != FRAME_BYTES) {
        report_frame_file_size(size);
        std::fclose(stream);
        return nullptr;
    }
    PackedImage* image = create_image(FRAME_WIDTH, FRAME_HEIGHT);
    if (image == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    // A file that shrank after the size test leaves its missing pixels dark.
    std::fread(image->pixels, 1, FRAME_BYTES, stream);
    std::fclose(stream);
    return image;
}
