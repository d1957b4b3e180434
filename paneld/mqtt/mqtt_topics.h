// The topics of one board under its prefix, and what a message on one of them asks for.
#pragma once

#include <string>
#include <string_view>

#include "paneld/mqtt/mqtt_settings.h"

// What paneld is asked to do from the broker: the commands of its HTTP API.
enum MqttCommandKind {
    MQTT_NOTIFY,       // PREFIX/notify or GROUP/notify: as POST /api/notify
    MQTT_APP_SET,      // PREFIX/apps/NAME/set with a payload: as PUT /api/apps/NAME
    MQTT_APP_DELETE,   // PREFIX/apps/NAME/set with none: as DELETE /api/apps/NAME
    MQTT_NEXT,         // PREFIX/next, PREFIX/previous, PREFIX/dismiss: as POST /api/next ...
    MQTT_PREVIOUS,
    MQTT_DISMISS,
};

struct MqttTopics {
    // Published.
    std::string availability;   // "online" (retained) while connected, "offline" as the will and at a stop
    std::string state;          // retained JSON as GET /api/stats
    std::string key;            // {"key", "at"} for every key report, not retained
    std::string screen;         // retained PNG of the acknowledged frame
    std::string error;          // {"topic", "error"} for every refused payload
    // Subscribed.
    std::string notify;
    std::string group_notify;   // "" without --mqtt-group
    std::string apps;           // PREFIX/apps/+/set, the filter of every app's topic
    std::string next;
    std::string previous;
    std::string dismiss;
    std::string apps_start;     // PREFIX/apps/ : the app's topic without its name and /set
};

MqttTopics mqtt_topics(const MqttSettings& settings);

// The topic of the app named name: PREFIX/apps/NAME/set.
std::string app_topic(const MqttTopics& topics, std::string_view name);

// What a message on topic asks for. known is false for a topic that is none of the board's
// commands; app_name points into topic.
struct TopicCommand {
    bool known;
    MqttCommandKind kind;
    std::string_view app_name;
};
TopicCommand command_of_topic(const MqttTopics& topics, std::string_view topic, bool empty_payload);
