// Every bound of paneld in one place: what a client may ask for and what the service holds
// at most. A request beyond one of them is refused with a line that names it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The API's TCP port when --http names none: one above the board's UDP port.
constexpr std::uint16_t DEFAULT_HTTP_PORT = 4712;

// A request's body: a picture upload or a JSON text.
constexpr std::size_t API_BODY_LIMIT_BYTES = 16u << 20;

// The content of the loop and the notifications waiting to interrupt it.
constexpr int MAX_APPS = 32;
constexpr int MAX_WAITING_NOTIFICATIONS = 16;   // behind the one showing
constexpr std::size_t MAX_APP_NAME_BYTES = 64;

// One app or notification: its frames, or the picture it scrolls, packed four pixels a byte.
constexpr std::size_t MAX_CONTENT_BYTES = 1u << 20;
constexpr int MAX_FRAMES_PER_UPLOAD = 1000;

// The fields of a request.
constexpr std::size_t MAX_TEXT_FIELD_BYTES = 4096;
constexpr std::size_t MAX_CLOCK_FORMAT_BYTES = 64;
constexpr std::size_t MAX_CLOCK_TEXT_BYTES = 128;   // what the format gives
constexpr long MAX_DURATION_SECONDS = 86400;
constexpr long MAX_REPEAT = 1000;
constexpr long MAX_PACE_MS = 86400L * 1000;
constexpr long MAX_WAIT_SECONDS = 60;

// Defaults of the fields.
constexpr long DEFAULT_DURATION_MS = 10000;
constexpr long DEFAULT_REPEAT = 1;
constexpr long DEFAULT_PACE_MS = 40;             // 25 pixels a second: readable
constexpr long DEFAULT_WAIT_SECONDS = 10;

// Commands that may wait for the board's loop at once; one more is refused (503).
constexpr int COMMAND_QUEUE_CAPACITY = 64;
// How long a front end waits for the loop's answer to a command, which comes within
// microseconds unless the loop is stopping.
constexpr auto COMMAND_ANSWER_WAIT = std::chrono::seconds(5);

// A board that has acknowledged nothing for this long is down.
constexpr auto LINK_DOWN_AFTER = std::chrono::seconds(3);

// The event streams of the API: viewers at once, and the least time between two frame events.
constexpr int MAX_EVENT_VIEWERS = 32;
constexpr auto EVENT_FRAME_INTERVAL = std::chrono::milliseconds(25);
