// Opening an image file: the one place where every loader opens what it reads.
#pragma once

#include <cstdio>

// A file to load: the path it is opened by, and the name its messages give it: the name
// as it was typed, or "standard input" for what was read from there into a file of its own.
struct InputName {
    const char* path;
    const char* shown;
};

// A file named as it is opened.
inline InputName named_file(const char* name) { return {name, name}; }

// Opens the named file for reading in binary mode. A name that cannot be opened, or that
// names a directory, gives nullptr after perror("open(infile)").
std::FILE* open_input_file(const char* name);

// The size of an open file, measured by seeking to its end and back to its start: what
// ftell reports there (a pipe, which cannot seek, gives -1).
long measure_input_size(std::FILE* stream);
