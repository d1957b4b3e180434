#include "libpanel/files/opened_files.h"

#include <sys/stat.h>

bool names_open_regular_file(const char* name, std::FILE* stream) {
    struct stat named, opened;
    return lstat(name, &named) == 0 && S_ISREG(named.st_mode) && fstat(fileno(stream), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool is_same_file(const char* name, const char* other) {
    struct stat named, other_named;
    return stat(name, &named) == 0 && stat(other, &other_named) == 0 && named.st_dev == other_named.st_dev &&
           named.st_ino == other_named.st_ino;
}
