// Where paneld draws texts and decodes pictures: off the board's loop, in the thread that
// asked (an API worker, the clock's preparer), one at a time, because the loaders and the
// text renderer keep process-wide state (the GIF colour codes, the raw loader's error
// counters). Their messages are captured, so that a client hears panelpush's own words.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "libpanel/image/image.h"
#include "libpanel/report/report.h"
#include "paneld/canvas.h"

// Holds the one drawing lock and captures the calling thread's reports while it lives.
struct DrawingSession {
    DrawingSession();
    ~DrawingSession();
    DrawingSession(const DrawingSession&) = delete;
    DrawingSession& operator=(const DrawingSession&) = delete;

    ReportCapture reports;
    std::unique_lock<std::mutex> hold;
};

// The one call of the text renderer: text drawn for the canvas in font (nullptr: the default
// font) and colour, laid out to scroll in from the right edge or not. Called inside a
// DrawingSession; nullptr after the renderer's message.
PackedImage* draw_canvas_text(std::string_view text, const char* font, PixelCode colour, bool scroll,
                              const Canvas& canvas);

// What a session's reports say of a failure: the error lines (or, where a loader says why on
// standard output, as the raw and frame file loaders do of a size, the progress lines), the
// last newline dropped, with every mention of hidden (a private file's path) written as shown.
std::string reported_error(const ReportCapture& reports, const std::string& hidden = "", const std::string& shown = "");

// The renderer's remarks on a success (a glyph the font lacks, a font chosen in place of
// another): its error lines, the last newline dropped; "" when there were none.
std::string reported_warnings(const ReportCapture& reports);
