// paneld's MQTT front end: a thread of its own keeps a connection to the broker (reconnecting
// with backoff while it is away), hands every command that arrives to paneld's command
// function through the command hook, and publishes what the board's loop offers it: the state,
// key reports and the acknowledged frame as a PNG. The loop never waits for it: every offer
// copies into a bounded hand-over (mqtt_outbox.h) and returns.
//
// Topics under PREFIX (default paneld/ and the board's name):
//   subscribed  PREFIX/notify, GROUP/notify, PREFIX/apps/NAME/set, PREFIX/next, PREFIX/previous,
//               PREFIX/dismiss (QoS 1; retained commands are not replayed, retained apps are)
//   published   PREFIX/availability (retained "online", "offline" as the will and at a stop),
//               PREFIX/state (retained), PREFIX/key, PREFIX/screen (retained PNG),
//               PREFIX/error ({"topic", "error"} for every refused payload)
// and, with --ha-discovery, Home Assistant's discovery configs (ha_discovery.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "libpanel/image/image.h"
#include "paneld/mqtt/mqtt_settings.h"
#include "paneld/mqtt/mqtt_topics.h"

// One command from the broker, as paneld's HTTP API would take it.
struct MqttCommand {
    MqttCommandKind kind;
    std::string_view app_name;   // MQTT_APP_SET and MQTT_APP_DELETE: NAME of PREFIX/apps/NAME/set
    std::string_view body;       // MQTT_NOTIFY and MQTT_APP_SET: the JSON body (a plain text as {"text": ...})
    std::string_view topic;      // where it came from
};

// Runs the command as every front end does, on the MQTT thread. True when it was taken;
// otherwise error holds why, in the API's words, and goes to PREFIX/error.
using MqttCommandHook = bool (*)(void* context, const MqttCommand& command, std::string& error);

struct MqttHooks {
    MqttCommandHook run_command = nullptr;
    void* context = nullptr;     // handed to run_command
};

struct MqttClient;

// Starts the front end for settings (finished by finish_mqtt_settings, enabled): its thread
// connects at once and keeps trying. nullptr with error in one line when it cannot start.
MqttClient* start_mqtt(const MqttSettings& settings, const MqttHooks& hooks, std::string& error);

// Says "offline" and disconnects cleanly (waiting a few seconds at most for the broker),
// ends the thread and frees the client. nullptr: nothing to do.
void stop_mqtt(MqttClient* client);

// The board loop's side; each returns at once. nullptr: nothing to do, so that paneld can
// call them with or without --mqtt.
// The state as GET /api/stats gives it: published when link, showing or last_key changed
// since the last one published, and at least every STATE_REFRESH_SECONDS.
void mqtt_offer_state(MqttClient* client, std::string_view stats_json);
// A key report: key is an index into remote_key_patterns. Published at once while connected
// (a key pressed while the broker is away is not sent later).
void mqtt_offer_key(MqttClient* client, int key, std::chrono::system_clock::time_point at);
// What the board acknowledged, one board's frame or a wall's canvas (width a multiple of 4,
// rows of width / 4 bytes): published as PNG when it differs from the last one, at most one a
// second (the newest then).
void mqtt_offer_screen(MqttClient* client, const std::uint8_t* pixels, int width, int height);

// --unregister: connects, removes the discovery configs (empty retained payloads), waits until
// the broker took every removal, and disconnects. False with error in one line when that
// fails within 10 s.
bool unregister_discovery(const MqttSettings& settings, std::string& error);
