// What a name leads to, for the writers that must not harm what is not theirs.
#pragma once

#include <cstdio>

// True when name itself (lstat: not what a link leads to) is the regular file open as
// stream: a write that fails may then remove it.
bool names_open_regular_file(const char* name, std::FILE* stream);

// True when both names lead (through any links) to one file.
bool is_same_file(const char* name, const char* other);
