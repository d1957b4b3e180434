// A paneld built without libmosquitto: the option parser refuses --mqtt, so nothing here is
// ever started.
#include "paneld/mqtt/mqtt_client.h"

const bool mqtt_in_this_build = false;

MqttClient* start_mqtt(const MqttSettings&, const MqttHooks&, std::string& error) {
    error = "this build speaks no MQTT";
    return nullptr;
}

void stop_mqtt(MqttClient*) {}
void mqtt_offer_state(MqttClient*, std::string_view) {}
void mqtt_offer_key(MqttClient*, int, std::chrono::system_clock::time_point) {}
void mqtt_offer_screen(MqttClient*, const std::uint8_t*, int, int) {}

bool unregister_discovery(const MqttSettings&, std::string& error) {
    error = "this build speaks no MQTT";
    return false;
}
