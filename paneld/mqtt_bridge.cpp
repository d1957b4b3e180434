#include "paneld/mqtt_bridge.h"

#include <chrono>
#include <thread>

#include "paneld/api_reads.h"
#include "paneld/mqtt/mqtt_client.h"

namespace {

// The state is looked at this often even when no frame or key comes, so that a change of the
// link (which brings no frame) reaches the broker soon.
constexpr auto STATE_LOOK = std::chrono::milliseconds(500);
// While frames come fast (a scroll), the screen is looked at no more often than this: the
// front end publishes at most one a second anyway, and a key waits no longer.
constexpr auto SCREEN_LOOK = std::chrono::milliseconds(100);

}  // namespace

struct MqttBridge {
    Service* service = nullptr;
    BoardName board = {};
    MqttClient* client = nullptr;
    std::thread watcher;
};

namespace {

CommandVerb verb_of(MqttCommandKind kind) {
    switch (kind) {
    case MQTT_NOTIFY: return VERB_NOTIFY;
    case MQTT_APP_SET: return VERB_PUT_APP;
    case MQTT_APP_DELETE: return VERB_DELETE_APP;
    case MQTT_NEXT: return VERB_NEXT;
    case MQTT_PREVIOUS: return VERB_PREVIOUS;
    case MQTT_DISMISS: return VERB_DISMISS;
    }
    return VERB_NEXT;
}

// A command from the broker, run as the API runs the same request; a refusal's words go back
// to the broker's error topic.
bool run_mqtt_command(void* context, const MqttCommand& command, std::string& error) {
    MqttBridge& bridge = *static_cast<MqttBridge*>(context);
    CommandRequest request = {verb_of(command.kind), std::string(command.app_name), command.body, "application/json",
                              nlohmann::json::object()};
    const CommandResult result = run_command(*bridge.service, request);
    if (result.status < 400) return true;
    const nlohmann::json& body = result.body;
    error = body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                   : "refused";
    return false;
}

void offer_state(MqttBridge& bridge) {
    LoopHandover& handover = *bridge.service->handover;
    mqtt_offer_state(bridge.client, json_text(stats_of(status_snapshot(handover), bridge.board.name,
                                                       bridge.board.address, bridge.service->prepare.canvas)));
}

void offer_keys(MqttBridge& bridge, long& keys_seen) {
    for (const KeyEvent& key : keys_after(*bridge.service->handover, keys_seen)) {
        mqtt_offer_key(bridge.client, key.key,
                       std::chrono::system_clock::time_point(std::chrono::milliseconds(key.at_ms)));
        keys_seen = key.number;
    }
}

// True when a new screen was offered.
bool offer_screen(MqttBridge& bridge, long& frames_seen, ScreenSnapshot& screen) {
    screen_snapshot(*bridge.service->handover, screen);
    if (screen.count == frames_seen) return false;
    frames_seen = screen.count;
    const Canvas& canvas = bridge.service->prepare.canvas;
    mqtt_offer_screen(bridge.client, screen.pixels.data(), wall_width(canvas), wall_height(canvas));
    return true;
}

// Until the hand-over stops: whatever came since the last look goes to the front end, which
// decides what to publish and when.
void watch(MqttBridge& bridge) {
    LoopHandover& handover = *bridge.service->handover;
    long keys_seen = keys_so_far(handover);
    long frames_seen = 0;   // a dark board, before any frame, is no screen to show
    ScreenSnapshot screen;
    for (;;) {
        offer_state(bridge);
        offer_keys(bridge, keys_seen);
        if (offer_screen(bridge, frames_seen, screen)) std::this_thread::sleep_for(SCREEN_LOOK);
        if (!await_screen_change(handover, frames_seen, keys_seen, std::chrono::steady_clock::now() + STATE_LOOK)) {
            return;
        }
    }
}

}  // namespace

MqttBridge* start_mqtt_bridge(const MqttSettings& settings, Service& service, const BoardName& board,
                              std::string& error) {
    auto* bridge = new MqttBridge;
    bridge->service = &service;
    bridge->board = board;
    bridge->client = start_mqtt(settings, {run_mqtt_command, bridge}, error);
    if (bridge->client == nullptr) {
        delete bridge;
        return nullptr;
    }
    bridge->watcher = std::thread(watch, std::ref(*bridge));
    return bridge;
}

void stop_mqtt_bridge(MqttBridge* bridge) {
    if (bridge == nullptr) return;
    if (bridge->watcher.joinable()) bridge->watcher.join();
    stop_mqtt(bridge->client);
    delete bridge;
}
