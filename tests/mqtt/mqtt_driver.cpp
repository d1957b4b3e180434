// Drives paneld's MQTT room as paneld would, for the broker tests: the MQTT options on the
// command line (paneld's own scanner and order), a command hook that writes every command it
// gets as one JSON line on standard output and refuses what paneld's API would refuse, and the
// board loop's offers read from standard input, one a line:
//   state JSON        mqtt_offer_state
//   key INDEX         mqtt_offer_key, now
//   screen HEX        mqtt_offer_screen, 1280 hex digits of a frame
// The end of standard input stops the room (stop_mqtt) and the program (status 0).
//
//   mqtt_driver [--refresh=SECONDS] [--refuse=TEXT] MQTT-OPTIONS... BOARD
// --refresh: publish the state at least this often (default 60 s); --refuse: refuse every
// command with this error. Status 2 for a bad option (the one line on standard error),
// 1 when --unregister fails.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "paneld/mqtt/mqtt_client.h"
#include "paneld/mqtt/mqtt_settings.h"

namespace {

enum DriverOption { OPT_REFRESH = 1, OPT_REFUSE };

struct Recorder {
    std::mutex lock;
    std::string refuse_with;   // "" takes what the API would take
};

const char* kind_name(MqttCommandKind kind) {
    switch (kind) {
    case MQTT_NOTIFY: return "notify";
    case MQTT_APP_SET: return "app_set";
    case MQTT_APP_DELETE: return "app_delete";
    case MQTT_NEXT: return "next";
    case MQTT_PREVIOUS: return "previous";
    case MQTT_DISMISS: return "dismiss";
    }
    return "?";
}

// What paneld's API refuses of a body in these tests: no JSON object, or no text in it.
std::string body_refusal(std::string_view body) {
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return "the body is not a JSON object";
    if (!parsed.contains("text") || !parsed["text"].is_string()) return "text: a string is needed";
    return "";
}

bool record_command(void* context, const MqttCommand& command, std::string& error) {
    auto& recorder = *static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> held(recorder.lock);
    if (!recorder.refuse_with.empty()) {
        error = recorder.refuse_with;
        return false;
    }
    if (command.kind == MQTT_NOTIFY || command.kind == MQTT_APP_SET) error = body_refusal(command.body);
    if (!error.empty()) return false;
    const nlohmann::json line = {{"kind", kind_name(command.kind)},
                                 {"app", command.app_name},
                                 {"body", command.body},
                                 {"topic", command.topic}};
    std::cout << line.dump() << std::endl;
    return true;
}

[[noreturn]] void usage_error(const std::string& error) {
    std::cerr << "mqtt_driver: " << error << "\n";
    std::exit(2);
}

bool parse_frame(const std::string& hex, DisplayFrame& frame) {
    if (hex.size() != 2 * frame.size()) return false;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    return true;
}

// The board loop's part: offers read from standard input until it ends.
void offer_lines(MqttClient* client) {
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        DisplayFrame frame{};
        if (word == "state") {
            mqtt_offer_state(client, rest);
        } else if (word == "key") {
            mqtt_offer_key(client, std::atoi(rest.c_str()), std::chrono::system_clock::now());
        } else if (word == "screen" && parse_frame(rest, frame)) {
            mqtt_offer_screen(client, frame.data(), FRAME_WIDTH, FRAME_HEIGHT);
        } else {
            std::cerr << "mqtt_driver: what is '" << line << "'?\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<option> options(MQTT_LONG_OPTIONS, MQTT_LONG_OPTIONS + MQTT_OPTION_COUNT);
    options.push_back({"refresh", required_argument, nullptr, OPT_REFRESH});
    options.push_back({"refuse", required_argument, nullptr, OPT_REFUSE});
    options.push_back({nullptr, 0, nullptr, 0});

    MqttSettings settings;
    static Recorder recorder;
    std::string error;
    int code = 0;
    while ((code = getopt_long(argc, argv, "", options.data(), nullptr)) != -1) {
        if (is_mqtt_option(code)) {
            if (!take_mqtt_option(settings, code, optarg, error)) usage_error(error);
        } else if (code == OPT_REFRESH) {
            settings.state_refresh_seconds = std::atoi(optarg);
        } else if (code == OPT_REFUSE) {
            recorder.refuse_with = optarg;
        } else {
            usage_error("unknown option");
        }
    }
    if (optind != argc - 1) usage_error("give one BOARD");
    if (!finish_mqtt_settings(settings, argv[optind], PANEL_VERSION, error)) usage_error(error);
    if (!settings.enabled) usage_error("give --mqtt=HOST[:PORT]");

    if (settings.unregister) {
        if (unregister_discovery(settings, error)) return 0;
        std::cerr << "mqtt_driver: " << error << "\n";
        return 1;
    }
    MqttClient* client = start_mqtt(settings, {record_command, &recorder}, error);
    if (client == nullptr) {
        std::cerr << "mqtt_driver: " << error << "\n";
        return 1;
    }
    offer_lines(client);
    stop_mqtt(client);
    return 0;
}
