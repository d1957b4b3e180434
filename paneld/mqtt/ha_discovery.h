// Home Assistant's MQTT discovery: one retained config per entity of the board, under
// DISCOVERY/<component>/<node_id>/<object_id>/config, so that the board appears in Home
// Assistant as a device of its own with no configuration there. An empty retained payload
// on the same topics removes them again.
#pragma once

#include <string>
#include <vector>

#include "paneld/mqtt/mqtt_settings.h"
#include "paneld/mqtt/mqtt_topics.h"

struct RetainedMessage {
    std::string topic;
    std::string payload;
};

// The entities, in this order: notify (send a notification), text (the text of the app named
// "message"), the buttons next, previous and dismiss, the event of the remote's keys, the
// sensors of the round trip and of the resends, the binary sensor of the link, the image of
// the screen.
constexpr int DISCOVERY_ENTITY_COUNT = 10;
// The app whose text the text entity sets.
constexpr char MESSAGE_APP_NAME[] = "message";

std::vector<RetainedMessage> discovery_configs(const MqttSettings& settings, const MqttTopics& topics);
