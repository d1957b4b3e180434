// Where paneld draws texts and decodes pictures: off the board's loop, in one drawing thread
// of its own, one job at a time, because the loaders and the text renderer keep process-wide
// state (the GIF colour codes, the raw loader's error counters); one thread also keeps what
// they allocate on the way in one place, so that a flood of requests does not leave some in
// every API worker. Their messages are captured, so that a client hears panelpush's words.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "libpanel/image/image.h"
#include "libpanel/report/report.h"
#include "libpanel/text/text_picture.h"
#include "paneld/canvas.h"

// Starts the drawing thread, which takes no signals when the caller has blocked them.
void start_drawing();
// Ends it once nothing waits for it any more.
void stop_drawing();

// Runs work in the drawing thread, what it reports captured into reports, and returns when it
// is done. Callers wait their turn.
void run_drawing(const std::function<void()>& work, ReportCapture& reports);

// The one call of the text renderer: text drawn to fill the canvas in font (nullptr: the
// default font) and colour, laid out to scroll across it or to stand on it. Called inside
// run_drawing's work; no image after the renderer's message.
TextPicture draw_canvas_text(std::string_view text, const char* font, PixelCode colour, bool scroll,
                             const Canvas& canvas);

// What the reports say of a failure: the error lines (or, where a loader says why on standard
// output, as the raw and frame file loaders do of a size, the progress lines), the last newline
// dropped, with every mention of hidden (a private file's path) written as shown.
std::string reported_error(const ReportCapture& reports, const std::string& hidden = "", const std::string& shown = "");

// The renderer's remarks on a success (a glyph the font lacks, a font chosen in place of
// another): its error lines, the last newline dropped; "" when there were none.
std::string reported_warnings(const ReportCapture& reports);
