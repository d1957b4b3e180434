#include "paneld/mqtt/ha_discovery.h"

#include <nlohmann/json.hpp>

#include "libpanel/link/remote_keys.h"

namespace {

using nlohmann::json;

constexpr char DEVICE_MODEL[] = "80 x 32 red and green LED board";
// Home Assistant renders these with Jinja: a text typed there becomes the JSON that the API takes.
constexpr char TEXT_COMMAND_TEMPLATE[] = "{\"text\": {{ value | to_json }}}";
constexpr char KEY_EVENT_TEMPLATE[] = "{\"event_type\": {{ value_json.key | to_json }}, \"at\": {{ value_json.at | to_json }}}";

struct Entity {
    const char* component;
    const char* object_id;
    const char* name;
};

std::string unique_id(const MqttSettings& settings, const char* object_id) {
    return "paneld_" + settings.node_id + "_" + object_id;
}

// What every config holds: its name and ids, the device, where it comes from, availability.
json common_fields(const MqttSettings& settings, const MqttTopics& topics, const Entity& entity) {
    return json{
        {"name", entity.name},
        {"unique_id", unique_id(settings, entity.object_id)},
        {"device",
         {{"identifiers", json::array({"paneld_" + settings.node_id})},
          {"name", settings.board_name},
          {"model", DEVICE_MODEL},
          {"sw_version", settings.release}}},
        {"origin", {{"name", "paneld"}, {"sw_version", settings.release}}},
        {"availability_topic", topics.availability},
        {"qos", 1},
    };
}

json key_names() {
    json names = json::array();
    for (const RemoteKeyPattern& pattern : remote_key_patterns) names.push_back(visible_key_name(pattern));
    return names;
}

// The fields of each entity of its own.
json entity_fields(const MqttTopics& topics, int index) {
    switch (index) {
    case 0:
        return {{"command_topic", topics.notify}, {"command_template", TEXT_COMMAND_TEMPLATE}};
    case 1:
        return {{"command_topic", app_topic(topics, MESSAGE_APP_NAME)},
                {"command_template", TEXT_COMMAND_TEMPLATE},
                {"mode", "text"},
                {"max", 255}};
    case 2:
        return {{"command_topic", topics.next}, {"payload_press", "PRESS"}};
    case 3:
        return {{"command_topic", topics.previous}, {"payload_press", "PRESS"}};
    case 4:
        return {{"command_topic", topics.dismiss}, {"payload_press", "PRESS"}};
    case 5:
        return {{"state_topic", topics.key},
                {"event_types", key_names()},
                {"device_class", "button"},
                {"value_template", KEY_EVENT_TEMPLATE}};
    case 6:
        return {{"state_topic", topics.state},
                {"value_template", "{{ value_json.round_trip_ms }}"},
                {"unit_of_measurement", "ms"},
                {"device_class", "duration"},
                {"state_class", "measurement"},
                {"entity_category", "diagnostic"}};
    case 7:
        return {{"state_topic", topics.state},
                {"value_template", "{{ value_json.resends }}"},
                {"state_class", "total_increasing"},
                {"entity_category", "diagnostic"}};
    case 8:
        return {{"state_topic", topics.state},
                {"value_template", "{{ 'ON' if value_json.link == 'up' else 'OFF' }}"},
                {"payload_on", "ON"},
                {"payload_off", "OFF"},
                {"device_class", "connectivity"},
                {"entity_category", "diagnostic"}};
    default:
        return {{"image_topic", topics.screen}, {"content_type", "image/png"}};
    }
}

constexpr Entity ENTITIES[DISCOVERY_ENTITY_COUNT] = {
    {"notify", "notify", "Notification"},
    {"text", "message", "Message"},
    {"button", "next", "Next"},
    {"button", "previous", "Previous"},
    {"button", "dismiss", "Dismiss"},
    {"event", "remote", "Remote"},
    {"sensor", "round_trip", "Round trip"},
    {"sensor", "resends", "Resends"},
    {"binary_sensor", "link", "Link"},
    {"image", "screen", "Screen"},
};

}  // namespace

std::vector<RetainedMessage> discovery_configs(const MqttSettings& settings, const MqttTopics& topics) {
    std::vector<RetainedMessage> configs;
    for (int index = 0; index < DISCOVERY_ENTITY_COUNT; ++index) {
        const Entity& entity = ENTITIES[index];
        json config = common_fields(settings, topics, entity);
        config.update(entity_fields(topics, index));
        configs.push_back({settings.discovery_prefix + "/" + entity.component + "/" + settings.node_id + "/" +
                               entity.object_id + "/config",
                           config.dump()});
    }
    return configs;
}
