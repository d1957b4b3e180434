// What file mode makes of its output's name before it writes anything: the kind of file by
// the name's ending, the line for a name that may have been meant as a host, and the
// refusals of a kind this build does not write and of a file that is not panelpush's own.
#pragma once

enum OutputKind {
    OUTPUT_FRAMES,      // any other name: raw frames, 640 bytes each
    OUTPUT_C_SOURCE,    // ".c", ".h"
    OUTPUT_PNG,         // ".png": a picture of the frame
    OUTPUT_GIF,         // ".gif": a picture, or an animation with -a or -s
    OUTPUT_REFUSED,     // another ending of a picture panelpush reads: not written
};

// The kind by the name's ending, in any letter case.
OutputKind output_kind_of(const char* name);

// For a name that no host answered to and that has no ending, and could have been meant as
// a host (letters, digits, '-' and '_' alone, no '-' at either end, as "bord" for "board"):
// one line on standard error that says it is written as a frame file ("NAME: no host of
// that name was found, so it is written as a frame file"). Nothing for any other name.
void note_no_such_host(const char* name);

// True when this build writes the kind; otherwise one line on standard error: the endings
// it writes (OUTPUT_REFUSED), or the library this build lacks (PNG, GIF).
bool output_kind_is_written(const char* name, OutputKind kind);

// True when writing name loses nothing: it names nothing yet, or no regular file (a FIFO or a
// device; a folder fails at the open), or a regular file (links followed) that is a frame
// file of the kind: empty; N x 640 bytes of raw frames; for C source a file that begins as
// panelpush's C files begin; a PNG or GIF in the board's four colours as panelpush draws
// them. Otherwise one line on standard error ("The output OUT exists and is not a frame
// file: nothing written") and false.
bool output_may_be_replaced(const char* name, OutputKind kind);
