// The payloads that go over the broker: a notification's body, the answer to a refused
// payload, a key report.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The largest command payload taken; a larger one is refused on the error topic. (The broker is
// told not to send paneld packets above MQTT_MAX_PACKET_BYTES at all.)
constexpr std::size_t MAX_COMMAND_BYTES = 64 * 1024;
constexpr std::uint32_t MQTT_MAX_PACKET_BYTES = 1024 * 1024;

// The body of POST /api/notify for a notify payload: a JSON object as it stands, anything else
// (plain UTF-8 text) as {"text": ...}. False, with error in the words of panelpush -t, when
// the text is not UTF-8.
bool notify_body(std::string_view payload, std::string& body, std::string& error);

// Why a payload is refused before paneld sees it, or "" when it is taken.
std::string payload_refusal(std::size_t payload_bytes);

// {"topic": topic, "error": error}, the error without a line end of its own.
std::string error_payload(std::string_view topic, std::string_view error);

// {"key": "TV OK", "at": "2026-05-20T10:11:12.345Z"}: the key's visible name, the time in UTC.
std::string key_payload(std::string_view key_name, std::chrono::system_clock::time_point at);

// A moment as ISO 8601 in UTC with milliseconds: 2026-05-20T10:11:12.345Z.
std::string utc_time_text(std::chrono::system_clock::time_point at);
