#include "paneld/mqtt/mosquitto_setup.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "paneld/mqtt/mqtt_payloads.h"

namespace {

std::once_flag library_ready;

// The will: the broker tells everyone that the board is gone when paneld vanishes.
int set_will(mosquitto* handle, const MqttSettings& settings) {
    const std::string topic = settings.prefix + "/availability";
    return mosquitto_will_set(handle, topic.c_str(), 7, "offline", 1, true);
}

}  // namespace

mosquitto* new_broker_handle(const MqttSettings& settings, void* context, std::string& error) {
    // libmosquitto's (and OpenSSL's) process-wide state, made once and kept until the end.
    std::call_once(library_ready, [] { mosquitto_lib_init(); });
    // No client id: the broker gets a random one, so that two runs never throw each other out;
    // a clean start, since commands that came while paneld was away are not wanted later.
    mosquitto* handle = mosquitto_new(nullptr, true, context);
    if (handle == nullptr) {
        error = "can't make an MQTT client: " + std::string(std::strerror(errno));
        return nullptr;
    }
    int result = mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (result == MOSQ_ERR_SUCCESS) result = mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
    if (result == MOSQ_ERR_SUCCESS && !settings.user.empty()) {
        result = mosquitto_username_pw_set(handle, settings.user.c_str(),
                                           settings.password_file.empty() ? nullptr : settings.password.c_str());
    }
    if (result == MOSQ_ERR_SUCCESS) result = set_will(handle, settings);
    if (result != MOSQ_ERR_SUCCESS) {
        error = "can't set up the MQTT client: " + mosquitto_failure(result);
        mosquitto_destroy(handle);
        return nullptr;
    }
    if (!settings.tls_ca_file.empty()) {
        result = mosquitto_tls_set(handle, settings.tls_ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (result != MOSQ_ERR_SUCCESS) {
            error = "can't use --mqtt-tls-ca " + settings.tls_ca_file + ": " + mosquitto_failure(result);
            mosquitto_destroy(handle);
            return nullptr;
        }
    }
    return handle;
}

void free_broker_handle(mosquitto* handle) {
    if (handle != nullptr) mosquitto_destroy(handle);
}

int start_connection(mosquitto* handle, const MqttSettings& settings) {
    // Every network input is bounded: the broker sends paneld no packet above this.
    mosquitto_property* properties = nullptr;
    int result = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, MQTT_MAX_PACKET_BYTES);
    if (result == MOSQ_ERR_SUCCESS) {
        result = mosquitto_connect_bind_v5(handle, settings.host.c_str(), settings.port, MQTT_KEEPALIVE_SECONDS, nullptr,
                                           properties);
    }
    mosquitto_property_free_all(&properties);
    return result;
}

std::string broker_name(const MqttSettings& settings) {
    const bool bracketed = settings.host.find(':') != std::string::npos;
    return (bracketed ? "[" + settings.host + "]" : settings.host) + ":" + std::to_string(settings.port);
}

std::string mosquitto_failure(int result) {
    if (result == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(result);
}

int turn_broker(mosquitto* handle, int wake_fd, int timeout_ms, bool& woken) {
    woken = false;
    pollfd waits[2];
    int count = 0;
    const int socket = mosquitto_socket(handle);
    if (socket >= 0) {
        const short events = static_cast<short>(POLLIN | (mosquitto_want_write(handle) ? POLLOUT : 0));
        waits[count++] = {socket, events, 0};
    }
    const int wake_index = count;
    if (wake_fd >= 0) waits[count++] = {wake_fd, POLLIN, 0};
    // A failed poll (a signal) is one more turn with nothing ready.
    if (poll(waits, static_cast<nfds_t>(count), timeout_ms) < 0) return MOSQ_ERR_SUCCESS;
    woken = wake_fd >= 0 && (waits[wake_index].revents & POLLIN) != 0;
    if (socket < 0) return MOSQ_ERR_NO_CONN;

    int result = MOSQ_ERR_SUCCESS;
    if ((waits[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) result = mosquitto_loop_read(handle, 1);
    if (result == MOSQ_ERR_SUCCESS && mosquitto_socket(handle) >= 0 && mosquitto_want_write(handle)) {
        result = mosquitto_loop_write(handle, 1);
    }
    if (result == MOSQ_ERR_SUCCESS && mosquitto_socket(handle) >= 0) result = mosquitto_loop_misc(handle);
    return result;
}
