// The clock's face: the frame of the time drawn as text, prepared before the boundary of the
// unit it shows (a second or a minute), so that the board's loop, which draws nothing, only
// copies it out on the boundary. A thread of its own keeps the next unit's frame of every
// clock ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libpanel/image/image.h"
#include "paneld/canvas.h"

struct ClockFace {
    std::string format;   // strftime's conversions, in the local time zone
    std::string font;
    PixelCode colour;
    Canvas canvas;
    int unit_seconds;     // 1 or 60: clock_unit_seconds(format)

    // The frames of two units: the one now and the next. Guarded by lock, held only to copy a
    // frame in or out.
    struct Slot {
        long long unit_start = -1;          // seconds of the Unix epoch; -1: empty
        std::vector<std::uint8_t> frame;    // wall_bytes(canvas)
    };
    std::mutex lock;
    Slot slots[2];
};

// The unit a format shows: 1 second when it has a conversion that shows seconds (%S, %T, %s,
// %r, %X, %c, %+, with any flags and modifiers), else 60.
int clock_unit_seconds(const std::string& format);

// The format's text at the second t of the Unix epoch, in the local time zone. False when the
// text would be longer than MAX_CLOCK_TEXT_BYTES.
bool clock_text(const std::string& format, long long t, std::string& text);

// The start of the face's unit that holds the moment, in seconds of the Unix epoch.
long long clock_unit_at(const ClockFace& face, std::chrono::system_clock::time_point moment);

// Copies the frame of the unit that starts at unit_start into out (canvas_bytes); false when
// that frame is not ready.
bool take_clock_frame(ClockFace& face, long long unit_start, std::uint8_t* out);

struct ClockPreparer;

// Starts the preparing thread, which takes no signals when the caller has blocked them.
ClockPreparer* start_clock_preparer();
// Ends the thread and releases the record.
void stop_clock_preparer(ClockPreparer* preparer);

// Draws face's frame for the unit now, in the calling thread (so that a font or a format that
// does not draw is refused where the request came), then lets the preparer keep it ready from
// unit to unit for as long as anything holds the face. False with the refusal.
bool start_clock_face(ClockPreparer& preparer, const std::shared_ptr<ClockFace>& face, std::string& error);
