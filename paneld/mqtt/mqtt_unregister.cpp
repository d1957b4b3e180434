// paneld --ha-discovery --unregister BOARD: the board's discovery configs removed from the
// broker, and so from Home Assistant, in one short connection of its own.
#include <mosquitto.h>

#include <chrono>

#include "libpanel/report/report.h"
#include "paneld/mqtt/ha_discovery.h"
#include "paneld/mqtt/mosquitto_setup.h"
#include "paneld/mqtt/mqtt_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration UNREGISTER_WAIT = std::chrono::seconds(10);

struct Unregistering {
    bool answered = false;     // CONNACK came
    std::string refusal;       // why the broker refused us, "" when it took us
    int acknowledged = 0;      // removals the broker took
};

Unregistering& unregistering_of(void* context) { return *static_cast<Unregistering*>(context); }

void on_connect(mosquitto*, void* context, int reason, int, const mosquitto_property*) {
    Unregistering& state = unregistering_of(context);
    state.answered = true;
    if (reason != 0) state.refusal = std::string("the broker refused: ") + mosquitto_reason_string(reason);
}

void on_publish(mosquitto*, void* context, int, int, const mosquitto_property*) { ++unregistering_of(context).acknowledged; }

// Turns the connection until done says so, the deadline passes or the connection ends.
// The result of the last turn.
template <class Done>
int turn_until(mosquitto* handle, Clock::time_point deadline, Done done) {
    bool woken = false;
    int result = MOSQ_ERR_SUCCESS;
    while (!done() && Clock::now() < deadline && result == MOSQ_ERR_SUCCESS && mosquitto_socket(handle) >= 0) {
        result = turn_broker(handle, -1, 100, woken);
    }
    return result;
}

bool remove_configs(mosquitto* handle, const MqttSettings& settings, Unregistering& state, std::string& error) {
    const std::string broker = broker_name(settings);
    const Clock::time_point deadline = Clock::now() + UNREGISTER_WAIT;
    int result = start_connection(handle, settings);
    if (result != MOSQ_ERR_SUCCESS) {
        error = "MQTT: can't connect to " + broker + ": " + mosquitto_failure(result);
        return false;
    }
    result = turn_until(handle, deadline, [&state] { return state.answered; });
    if (!state.answered || !state.refusal.empty()) {
        const std::string why = !state.refusal.empty() ? state.refusal
                                : result != MOSQ_ERR_SUCCESS ? mosquitto_failure(result)
                                                             : "no answer to CONNECT within 10 s";
        error = "MQTT: can't connect to " + broker + ": " + why;
        return false;
    }
    const std::vector<RetainedMessage> configs = discovery_configs(settings, mqtt_topics(settings));
    for (const RetainedMessage& config : configs) {
        // An empty retained payload removes the retained config, and Home Assistant the entity.
        mosquitto_publish_v5(handle, nullptr, config.topic.c_str(), 0, nullptr, 1, true, nullptr);
    }
    const int count = static_cast<int>(configs.size());
    turn_until(handle, deadline, [&state, count] { return state.acknowledged >= count; });
    if (state.acknowledged < count) {
        error = "MQTT: " + broker + " took " + std::to_string(state.acknowledged) + " of the " + std::to_string(count) +
                " removals within 10 s";
        return false;
    }
    mosquitto_disconnect_v5(handle, 0, nullptr);
    turn_until(handle, Clock::now() + std::chrono::seconds(2), [] { return false; });
    report(REPORT_PROGRESS, "MQTT: removed the %d Home Assistant configs of %s under %s/\n", count,
           settings.board_name.c_str(), settings.discovery_prefix.c_str());
    return true;
}

}  // namespace

bool unregister_discovery(const MqttSettings& settings, std::string& error) {
    Unregistering state;
    mosquitto* handle = new_broker_handle(settings, &state, error);
    if (handle == nullptr) return false;
    // This short connection is not the board's: its end says nothing about the board.
    mosquitto_will_clear(handle);
    mosquitto_connect_v5_callback_set(handle, on_connect);
    mosquitto_publish_v5_callback_set(handle, on_publish);
    const bool removed = remove_configs(handle, settings, state, error);
    free_broker_handle(handle);
    return removed;
}
