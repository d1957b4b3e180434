#include "paneld/api_reads.h"

#include <arpa/inet.h>

#include <thread>

#include "libpanel/link/remote_keys.h"
#include "paneld/base64.h"
#include "paneld/key_actions.h"

namespace {

using nlohmann::json;
using Steady = std::chrono::steady_clock;

// A stream with nothing new hears this often that paneld is still there.
constexpr auto HEARTBEAT = std::chrono::seconds(5);

const char* content_name(ContentKind kind) {
    switch (kind) {
    case CONTENT_FRAMES: return "frames";
    case CONTENT_SCROLL: return "scroll";
    case CONTENT_CLOCK: return "clock";
    }
    return "frames";
}

json showing_of(const LoopStatus& status) {
    switch (status.showing) {
    case SHOWING_APP:
        return {{"kind", "app"}, {"name", status.showing_name}, {"content", content_name(status.showing_content)},
                {"since", status.showing_since_ms}};
    case SHOWING_NOTIFICATION:
        return {{"kind", "notification"}, {"id", status.showing_id}, {"content", content_name(status.showing_content)},
                {"since", status.showing_since_ms}};
    case SHOWING_NOTHING: break;
    }
    return {{"kind", "nothing"}, {"since", status.showing_since_ms}};
}

void append_frame_event(std::string& out, const ScreenSnapshot& screen) {
    out += "event: frame\ndata: {\"frames\":";
    out += std::to_string(screen.count);
    out += ",\"at\":";
    out += std::to_string(screen.at_ms);
    out += ",\"bits\":\"";
    append_base64(out, screen.pixels.data(), screen.pixels.size());
    out += "\"}\n\n";
}

void append_key_events(EventViewer& viewer, std::string& out) {
    for (const KeyEvent& key : keys_after(*viewer.handover, viewer.keys_seen)) {
        const json data = {{"number", key.number},
                           {"name", visible_key_name(remote_key_patterns[key.key])},
                           {"action", key_action_name(key_action(key.key))},
                           {"at", key.at_ms}};
        out += "event: key\ndata: " + json_text(data) + "\n\n";
        viewer.keys_seen = key.number;
    }
}

// The newest frame, when it is newer than the one sent; waits for the viewer's pace first.
void append_newest_frame(EventViewer& viewer, std::string& out) {
    thread_local ScreenSnapshot screen;
    screen_snapshot(*viewer.handover, screen);
    if (screen.count == viewer.frames_seen) return;
    if (Steady::now() < viewer.next_frame_due) {
        std::this_thread::sleep_until(viewer.next_frame_due);
        screen_snapshot(*viewer.handover, screen);
    }
    viewer.frames_seen = screen.count;
    viewer.next_frame_due = Steady::now() + EVENT_FRAME_INTERVAL;
    append_frame_event(out, screen);
}

}  // namespace

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string address_text_of(in_addr address) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Each board of the canvas with its link, row by row, the top row first.
json boards_of(const LoopStatus& status) {
    json boards = json::array();
    for (int i = 0; i < status.board_count; ++i) {
        const BoardStatus& board = status.boards[i];
        boards.push_back({{"board", board.name != nullptr ? board.name : ""},
                          {"address", address_text_of(board.address)},
                          {"link", board.link_up ? "up" : "down"},
                          {"frames_sent", board.frames_sent},
                          {"frames_acknowledged", board.frames_acknowledged},
                          {"resends", board.resends},
                          {"round_trip_ms", board.round_trip_ms}});
    }
    return boards;
}

json stats_of(const LoopStatus& status, const char* board, in_addr address, const Canvas& canvas) {
    const std::string address_text = address_text_of(address);
    json last_key = nullptr;
    if (status.last_key >= 0) {
        last_key = {{"name", visible_key_name(remote_key_patterns[status.last_key])}, {"at", status.last_key_at_ms}};
    }
    return {{"board", board},
            {"address", address_text},
            {"link", status.link_up ? "up" : "down"},
            {"frames_sent", status.frames_sent},
            {"frames_acknowledged", status.frames_acknowledged},
            {"resends", status.resends},
            {"round_trip_ms", status.round_trip_ms},
            {"last_key", last_key},
            {"canvas",
             {{"width", wall_width(canvas)}, {"height", wall_height(canvas)}, {"columns", canvas.columns},
              {"rows", canvas.rows}}},
            {"boards", boards_of(status)},
            {"showing", showing_of(status)},
            {"apps", status.apps},
            {"notifications",
             {{"waiting", status.notifications_waiting},
              {"accepted", status.notifications_accepted},
              {"shown", status.notifications_shown},
              {"refused", status.notifications_refused}}}};
}

bool next_events(EventViewer& viewer, std::string& out) {
    out.clear();
    if (!viewer.greeted) {
        viewer.greeted = true;
        out = "retry: 1000\n\n";
        viewer.keys_seen = keys_so_far(*viewer.handover);   // a new viewer hears the keys from now on
        append_newest_frame(viewer, out);
        return true;
    }
    if (!await_screen_change(*viewer.handover, viewer.frames_seen, viewer.keys_seen, Steady::now() + HEARTBEAT)) return false;
    append_key_events(viewer, out);
    append_newest_frame(viewer, out);
    if (out.empty()) out = ": paneld is there\n\n";
    return true;
}
