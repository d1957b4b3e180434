#include "libpanel/loaders/input_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "libpanel/report/report.h"

std::FILE* open_input_file(const char* name) {
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) {
        report_system_error("open(infile)");
        return nullptr;
    }
    // A directory opens for reading, but its size reads as nonsense and its bytes fail;
    // it is refused the way the system refuses to write one.
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        report_system_error("open(infile)");
        return nullptr;
    }
    return stream;
}

long measure_input_size(std::FILE* stream) {
    std::fseek(stream, 0, SEEK_END);
    long size = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    return size;
}
