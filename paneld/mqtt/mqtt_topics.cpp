#include "paneld/mqtt/mqtt_topics.h"

namespace {

constexpr std::string_view APP_END = "/set";

}  // namespace

MqttTopics mqtt_topics(const MqttSettings& settings) {
    const std::string& prefix = settings.prefix;
    MqttTopics topics;
    topics.availability = prefix + "/availability";
    topics.state = prefix + "/state";
    topics.key = prefix + "/key";
    topics.screen = prefix + "/screen";
    topics.error = prefix + "/error";
    topics.notify = prefix + "/notify";
    topics.group_notify = settings.group.empty() ? "" : settings.group + "/notify";
    topics.apps_start = prefix + "/apps/";
    topics.apps = topics.apps_start + "+/set";
    topics.next = prefix + "/next";
    topics.previous = prefix + "/previous";
    topics.dismiss = prefix + "/dismiss";
    return topics;
}

std::string app_topic(const MqttTopics& topics, std::string_view name) {
    return topics.apps_start + std::string(name) + std::string(APP_END);
}

TopicCommand command_of_topic(const MqttTopics& topics, std::string_view topic, bool empty_payload) {
    const struct {
        const std::string& topic;
        MqttCommandKind kind;
    } plain[] = {
        {topics.notify, MQTT_NOTIFY},
        {topics.group_notify, MQTT_NOTIFY},
        {topics.next, MQTT_NEXT},
        {topics.previous, MQTT_PREVIOUS},
        {topics.dismiss, MQTT_DISMISS},
    };
    for (const auto& command : plain) {
        if (!command.topic.empty() && topic == command.topic) return {true, command.kind, {}};
    }
    // PREFIX/apps/NAME/set, NAME one level of at least one character.
    const std::string_view start = topics.apps_start;
    if (topic.size() > start.size() + APP_END.size() && topic.starts_with(start) && topic.ends_with(APP_END)) {
        const std::string_view name = topic.substr(start.size(), topic.size() - start.size() - APP_END.size());
        if (name.find('/') == std::string_view::npos) {
            return {true, empty_payload ? MQTT_APP_DELETE : MQTT_APP_SET, name};
        }
    }
    return {false, MQTT_NOTIFY, {}};
}
