// Opening an image file: the one place where every loader opens what it reads.
#pragma once

#include <cstdio>

// Opens the named file for reading in binary mode. A name that cannot be opened, or that
// names a directory, gives nullptr after perror("open(infile)").
std::FILE* open_input_file(const char* name);

// The size of an open file, measured by seeking to its end and back to its start: what
// ftell reports there (a pipe, which cannot seek, gives -1).
long measure_input_size(std::FILE* stream);
