// What paneld shows: content prepared off the board's loop (texts drawn, pictures decoded,
// a clock's face made ready), immutable once it is handed to the loop, and how long an item
// of it stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "paneld/canvas.h"

enum ContentKind {
    CONTENT_FRAMES,   // a still, an animation or the frames of a .bin: canvas pictures, each with its delay
    CONTENT_SCROLL,   // a wide picture that moves one column a step, wrapping round
    CONTENT_CLOCK,    // the time, drawn as text; its face is prepared ahead of each boundary
};

// How long an item stays and how it moves.
struct ShowSettings {
    long duration_ms;   // at least this long, 0 to MAX_DURATION_SECONDS * 1000
    long repeat;        // a scroll lasts at least until it has crossed the canvas this often
    long pace_ms;       // a scroll: from one step's first send to the next; 0: as the board acknowledges
    bool hold;          // a notification that stays until it is dismissed
};

struct ClockFace;

struct PreparedContent {
    ContentKind kind;
    ShowSettings show;
    Canvas canvas;
    // CONTENT_FRAMES: delays_ms.size() frames (at least 1) of canvas_bytes each, one after the
    // other in frames; each stays its delay; played plays times (0: without end), after which
    // the last one stays.
    std::vector<std::uint8_t> frames;
    std::vector<long> delays_ms;
    long plays = 1;
    // CONTENT_SCROLL: the picture, picture_width x picture_height, rows of picture_width / 4
    // bytes; picture_width is a multiple of 4 and at least 4.
    std::int32_t picture_width = 0;
    std::int32_t picture_height = 0;
    std::vector<std::uint8_t> picture;
    // CONTENT_SCROLL: the picture moves right a column a step instead (a text that reads right
    // to left: the text followed by the dark canvas, entering at the canvas's left edge).
    bool rightward = false;
    // CONTENT_CLOCK.
    std::shared_ptr<ClockFace> clock;
    // What the request asked for: "kind" and the fields in force, for listings and the state.
    nlohmann::json description;
};

using ContentPointer = std::shared_ptr<const PreparedContent>;

inline std::size_t frame_count(const PreparedContent& content) { return content.delays_ms.size(); }

inline const std::uint8_t* frame_pixels(const PreparedContent& content, std::size_t index) {
    return content.frames.data() + index * wall_bytes(content.canvas);
}

// The scroll's picture as an image record, for the window cuts; its pixels stay the content's.
inline PackedImage scroll_picture(const PreparedContent& content) {
    return {content.picture_width, content.picture_height, const_cast<std::uint8_t*>(content.picture.data())};
}

// The packed bytes the content holds, which MAX_CONTENT_BYTES bounds.
inline std::size_t content_bytes(const PreparedContent& content) {
    return content.frames.size() + content.picture.size();
}
