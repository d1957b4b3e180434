#include "libpanel/loaders/frame_loader.h"

#include <cstdio>

#include "libpanel/loaders/input_file.h"
#include "libpanel/report/report.h"

void report_frame_file_size(long size, CanvasSize canvas) {
    report(REPORT_PROGRESS, "unexpected image size %ld, expected %d*%d/%d\n", size, canvas.width, canvas.height,
           PIXELS_PER_BYTE);
}

PackedImage* load_frame_image(const char* name, CanvasSize canvas) {
    std::FILE* stream = open_input_file(name);
    if (stream == nullptr) return nullptr;
    long size = measure_input_size(stream);
    if (size != static_cast<long>(canvas_bytes(canvas))) {
        report_frame_file_size(size, canvas);
        std::fclose(stream);
        return nullptr;
    }
    PackedImage* image = create_image(canvas.width, canvas.height);
    if (image == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    // A file that shrank after the size test leaves its missing pixels dark.
    std::fread(image->pixels, 1, canvas_bytes(canvas), stream);
    std::fclose(stream);
    return image;
}
