#include "paneld/mqtt/mqtt_payloads.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "libpanel/text/utf8_text.h"

namespace {

bool begins_object(std::string_view payload) {
    const std::size_t first = payload.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && payload[first] == '{';
}

}  // namespace

bool notify_body(std::string_view payload, std::string& body, std::string& error) {
    if (begins_object(payload)) {
        body.assign(payload);
        return true;
    }
    const std::size_t bad = first_bad_utf8_byte(payload);
    if (bad < payload.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "The text is not UTF-8: byte %zu (0x%02x) begins no character.", bad,
                      static_cast<unsigned>(static_cast<unsigned char>(payload[bad])));
        error = text;
        return false;
    }
    body = nlohmann::json{{"text", payload}}.dump();
    return true;
}

std::string payload_refusal(std::size_t payload_bytes) {
    if (payload_bytes <= MAX_COMMAND_BYTES) return "";
    return "the payload is " + std::to_string(payload_bytes) + " bytes, more than " + std::to_string(MAX_COMMAND_BYTES);
}

std::string error_payload(std::string_view topic, std::string_view error) {
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.remove_suffix(1);
    // A refusal may quote the payload's bytes, which need not be UTF-8: those become U+FFFD.
    return nlohmann::json{{"topic", topic}, {"error", error}}.dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace);
}

std::string key_payload(std::string_view key_name, std::chrono::system_clock::time_point at) {
    return nlohmann::json{{"key", key_name}, {"at", utc_time_text(at)}}.dump();
}

std::string utc_time_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto milliseconds = time_point_cast<std::chrono::milliseconds>(at).time_since_epoch().count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}
