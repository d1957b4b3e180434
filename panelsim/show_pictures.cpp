#include "panelsim/show_pictures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libpanel/link/compose.h"
#include "libpanel/loaders/frame_loader.h"
#include "libpanel/loaders/load_image.h"
#include "panelsim/frame_drawing.h"

namespace {

constexpr int TITLE_BYTES = 4096 + 96;

// A name that is missing or a folder is refused with the system's own words, before any
// loader opens it (which keeps a FIFO's bytes for the loader).
bool readable_file(const char* name) {
    struct stat status;
    const int error = stat(name, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        std::fprintf(stderr, "panelsim: can't read %s: %s\n", name, std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace

int show_pictures(const SimOptions& options) {
    const DrawStyle style = style_for(options.draw);
    for (int i = 0; i < options.file_count; ++i) {
        const char* name = options.files[i];
        if (!readable_file(name)) return SIM_EXIT_FILE;
        // A name without a loader's ending is what panelpush writes for every output name
        // but .c and .h: a frame file.
        PackedImage* image = has_image_loader(name) ? load_image(name) : load_frame_image(name);
        if (image == nullptr) {
            std::fflush(stdout);   // the loader's own lines first
            std::fprintf(stderr, "panelsim: can't show %s: panelpush loads no picture from it\n", name);
            return SIM_EXIT_FILE;
        }
        DisplayFrame frame;
        compose_frame(*image, nullptr, frame);
        char title[TITLE_BYTES];
        if (is_frame_sized(*image)) {
            std::snprintf(title, sizeof title, "%s", name);
        } else {
            std::snprintf(title, sizeof title, "%s (%d x %d; the board shows its top-left %d x %d)", name,
                          static_cast<int>(image->width), static_cast<int>(image->height), FRAME_WIDTH, FRAME_HEIGHT);
        }
        release_image(image);
        Canvas canvas = {stdout, style, 0};
        draw_frame(canvas, frame, title, nullptr);
    }
    return SIM_EXIT_OK;
}
