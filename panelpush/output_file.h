// A file that file mode writes: opened after its "Converting" line, removed after a failure
// or an interrupt while it is panelpush's own, and closed with its write errors reported.
#pragma once

#include <cstdio>

struct OutputFile {
    const char* name;
    std::FILE* stream;
    bool removable;   // name itself is the regular file written: a failure removes it
};

// Prints the "Converting" line (converting, such as "c source code") and opens name for
// writing, text mode for C source (text) and binary otherwise; false after
// perror("open(outfile)"). From here an interrupt (SIGINT, SIGTERM, SIGHUP) removes the
// file while it is ours.
bool open_output(const char* name, const char* converting, bool text, OutputFile& output);

// Closes a complete output; a write or close that failed is reported, and the file removed.
// Gives the run's status.
int close_output(const OutputFile& output);

// Closes an output that cannot be completed, whose failure has been reported, and removes
// it when it is ours. Gives the run's status, 1.
int abandon_output(const OutputFile& output);
