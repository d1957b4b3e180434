#include "libpanel/loaders/standard_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libpanel/report/report.h"

namespace {

constexpr std::size_t CHUNK_BYTES = 16 * 1024;
constexpr int GIF_SIGNATURE_BYTES = 3;

bool write_all(int descriptor, const char* bytes, std::size_t count) {
    // Each pass writes at least one byte or ends the loop.
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies standard input to its end into descriptor; false after its line. At most one
// chunk past the limit is read.
bool copy_standard_input(int descriptor, long long& size) {
    char chunk[CHUNK_BYTES];
    size = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            report_system_error("read(stdin)");
            return false;
        }
        if (got == 0) return true;
        size += got;
        if (size > STANDARD_INPUT_MAX_BYTES) {
            report(REPORT_ERROR, "%s: more than %lld bytes (%lld MiB), more than a picture may have\n",
                   STANDARD_INPUT_NAME, STANDARD_INPUT_MAX_BYTES, STANDARD_INPUT_MAX_BYTES >> 20);
            return false;
        }
        if (!write_all(descriptor, chunk, static_cast<std::size_t>(got))) {
            report_system_error("standard input cannot be held");
            return false;
        }
    }
}

// The loader that the first bytes call for; IMAGE_NONE when they begin no format.
ImageType type_of_content(const unsigned char* head, int length) {
    if (length >= GIF_SIGNATURE_BYTES && std::memcmp(head, "GIF", GIF_SIGNATURE_BYTES) == 0) return {IMAGE_GIF, nullptr};
    for (const PictureFormat& format : PICTURE_FORMATS) {
        if (begins_as_format(format, head, length)) return {IMAGE_PICTURE, &format};
    }
    return {IMAGE_NONE, nullptr};
}

}  // namespace

bool read_standard_input(StandardInput& input) {
    input = {};
    // Held until the process ends, as an input file is.
    const int memory = memfd_create("panelpush standard input", MFD_CLOEXEC);
    if (memory < 0) {
        report_system_error("standard input cannot be held");
        return false;
    }
    if (!copy_standard_input(memory, input.size)) {
        close(memory);
        return false;
    }
    unsigned char head[PICTURE_SIGNATURE_BYTES] = {};
    const ssize_t length = pread(memory, head, sizeof head, 0);
    input.type = type_of_content(head, length > 0 ? static_cast<int>(length) : 0);
    if (input.type.kind == IMAGE_NONE) {
        report(REPORT_ERROR, "%s: %lld bytes, which are no GIF, PNG, JPEG, WebP, TIFF or PNM picture\n",
               STANDARD_INPUT_NAME, input.size);
        close(memory);
        return false;
    }
    std::snprintf(input.path, sizeof input.path, "/proc/self/fd/%d", memory);
    return true;
}
