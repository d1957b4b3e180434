// Opening an image file: the one place where every loader opens what it reads.
#pragma once

#include <cstdio>

// Opens the named file for reading in binary mode. A name that cannot be opened, or that
// names a directory, gives nullptr after perror("open(infile)").
std::FILE* open_input_file(const char* name);
