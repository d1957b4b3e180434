// panelpush's command line: the options, the operands, the usage, help and version texts.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/link/board_list.h"
#include "libpanel/link/link_timing.h"
#include "libpanel/link/wall.h"
#include "libpanel/loaders/pictures/picture_settings.h"
#include "libpanel/text/text_request.h"

// What the options ask for. Settings are checked before any image is loaded; the -b
// background is loaded while the options are scanned, in command-line order.
struct Options {
    bool scroll = false;                    // -s
    bool animate = false;                   // -a
    LinkTiming timing = {.pace_ms = PACE_OWN, .give_up_seconds = WAIT_FOR_EVER};   // -p, -w
    PackedImage* background = nullptr;      // the last -b that loaded; nullptr when none
    const char* background_file = nullptr;  // the last -b's file, loaded or not; nullptr without -b
    TextRequest text = {};     // -t, -f, -c
    PictureSettings pictures = STILL_PICTURE;   // -d, -z, -m, and -s: how a picture is fitted;
                                                // its canvas is the wall's
    WallShape wall = ONE_BOARD;             // -g, or the list's boards side by side
    bool wall_given = false;                // -g was given
    const BoardList* boards = nullptr;      // the wall's boards, every one resolved; nullptr
                                            // when the output is one host or a file
};

// The two operands, in their order.
struct Operands {
    const char* input;    // the image file; nullptr with -t, which has the output alone
    const char* output;   // the display host or the output file
};

// Answers a lone --help or --version and ends the run (status 0, or 1 when standard
// output cannot take the text); any other command line returns at once.
void answer_help_or_version(int argc, char** argv);

// Scans the options in two passes: the settings first, so that a bad value or a forbidden
// pair is refused (one line on standard error, status 1) before anything is loaded; then
// the -b backgrounds and the unknown options, in their order. Ends the run on a bad option.
// Between the passes, an output that is a list of boards (or any output with -g) has every
// name resolved, before any image is loaded: a name that does not resolve, two names of
// one board, or a list that is not the -g wall's end the run (one line, status 1).
Options scan_options(int argc, char** argv);

// The operands after the scan. Without exactly two (one with -t): the usage text, one
// character read from standard input, and status 1.
Operands take_operands(int argc, char** argv, const Options& options);
