// The connection to the broker as libmosquitto makes it, shared by the running front end and
// by --unregister: a handle set up from the settings (MQTT 5, the credentials, TLS), the
// connection started without waiting, and one turn of the handle's network work, driven by
// our own poll so that a second descriptor (the outbox's wake-up) can share it.
#pragma once

#include <string>

#include "paneld/mqtt/mqtt_settings.h"

struct mosquitto;

// Seconds between pings on a quiet connection; the broker gives up on paneld (and publishes
// its will) after one and a half of these without a word.
constexpr int MQTT_KEEPALIVE_SECONDS = 30;

// A new handle for the broker of settings, with context as the callbacks' object; nullptr with
// error in one line when libmosquitto refuses a setting (a certificate file it cannot read).
mosquitto* new_broker_handle(const MqttSettings& settings, void* context, std::string& error);
void free_broker_handle(mosquitto* handle);

// Starts a connection: the host looked up, the TCP connection begun, CONNECT queued (asking the
// broker for no packet above MQTT_MAX_PACKET_BYTES). libmosquitto's result: MOSQ_ERR_SUCCESS
// or why not.
int start_connection(mosquitto* handle, const MqttSettings& settings);

// "HOST:PORT" for the messages.
std::string broker_name(const MqttSettings& settings);

// What a libmosquitto result means, in one phrase (errno's text for a failed system call).
std::string mosquitto_failure(int result);

// One turn: waits up to timeout_ms for the connection's socket (or wake_fd, -1 for none),
// then reads, writes and keeps the connection alive as it asks. woken tells whether wake_fd
// was readable. The result is MOSQ_ERR_SUCCESS while the connection lives (or there is none:
// MOSQ_ERR_NO_CONN); anything else ended it.
int turn_broker(mosquitto* handle, int wake_fd, int timeout_ms, bool& woken);
