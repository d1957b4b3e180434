// What the API reads of the board: the figures of /api/stats and the events of /api/events,
// made from the hand-over's snapshots in the reader's own thread.
#pragma once

#include <chrono>
#include <string>

#include <netinet/in.h>
#include <nlohmann/json.hpp>

#include "paneld/loop_handover.h"

// The board as /api/stats tells it: its name and address (for a wall: the list as given, and
// the first board's), the canvas's size (what /api/screen holds, which the page draws), the
// link and what shows, and each board's link.
nlohmann::json stats_of(const LoopStatus& status, const char* board, in_addr address, const Canvas& canvas);

// One viewer of the event stream: what it was last sent and when its next frame may go.
struct EventViewer {
    LoopHandover* handover;
    bool greeted = false;
    long frames_seen = -1;
    long keys_seen = 0;
    std::chrono::steady_clock::time_point next_frame_due = std::chrono::steady_clock::now();
    std::string event;   // the event being sent; its room kept for the next
};

// The next piece of the viewer's stream into out: the greeting, the keys that came, the newest
// frame when one is due (at most one each EVENT_FRAME_INTERVAL), or a heartbeat after a quiet
// while. False when the loop stops.
bool next_events(EventViewer& viewer, std::string& out);

// A JSON text of value, with any bytes that are not UTF-8 replaced.
std::string json_text(const nlohmann::json& value);
