// The endings of file names, which choose a loader, a font file or a frame file's form.
#pragma once

#include <strings.h>

#include <cstring>

// Whether name ends in ending (".gif", ".pcf.gz"), in any letter case.
inline bool has_name_ending(const char* name, const char* ending) {
    const std::size_t length = std::strlen(name);
    const std::size_t ending_length = std::strlen(ending);
    return length >= ending_length && strcasecmp(name + length - ending_length, ending) == 0;
}
