// paneld on an MQTT broker: the MQTT front end (paneld/mqtt) fed from the board's loop and
// feeding the one command path. Commands from the broker run as the API's do; a thread of
// its own watches the hand-over's snapshots, as an event stream does, and offers the
// state, every key report and the acknowledged screen to the front end. The board's loop
// neither knows nor waits for it.
#pragma once

#include <string>

#include "paneld/api_server.h"
#include "paneld/commands.h"
#include "paneld/mqtt/mqtt_settings.h"

struct MqttBridge;

// Connects to the broker of settings (enabled) and starts watching. nullptr with error in one
// line when the front end cannot start.
MqttBridge* start_mqtt_bridge(const MqttSettings& settings, Service& service, const BoardName& board,
                              std::string& error);

// Once the hand-over has stopped: ends the watching thread, says "offline" and disconnects.
// nullptr: nothing to do.
void stop_mqtt_bridge(MqttBridge* bridge);
