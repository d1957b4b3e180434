#include "paneld/mqtt/mqtt_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/text/utf8_text.h"

namespace {

// The codes of the options, far from any short option's character and from paneld's own.
enum MqttOptionCode {
    OPT_MQTT = 2400,
    OPT_MQTT_PREFIX,
    OPT_MQTT_USER,
    OPT_MQTT_PASSWORD_FILE,
    OPT_MQTT_GROUP,
    OPT_MQTT_TLS_CA,
    OPT_HA_DISCOVERY,
    OPT_UNREGISTER,
};

constexpr char TOPIC_RULE[] = "a topic of at most 200 bytes without + or #, not beginning or ending with /";

std::string quoted(const char* text) { return std::string("'") + text + "'"; }

bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// A port from 1 to 65535, nothing else in the text.
bool parse_port(const char* text, int& port) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

bool is_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':';
}

// HOST, HOST:PORT, or an IPv6 address in brackets with or without :PORT.
bool parse_broker(const char* text, MqttSettings& settings) {
    std::string host;
    const char* port_text = nullptr;
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (close == nullptr) return false;
        host.assign(text + 1, close);
        if (close[1] == ':') {
            port_text = close + 2;
        } else if (close[1] != '\0') {
            return false;
        }
    } else {
        const char* colon = std::strrchr(text, ':');
        // A bare IPv6 address has colons of its own and takes no port.
        const bool one_colon = colon != nullptr && std::strchr(text, ':') == colon;
        host = one_colon ? std::string(text, colon) : std::string(text);
        if (one_colon) port_text = colon + 1;
    }
    if (host.empty() || host.size() > MAX_BROKER_HOST_BYTES) return false;
    for (char c : host) {
        if (!is_host_character(c)) return false;
    }
    int port = 0;
    if (port_text != nullptr && !parse_port(port_text, port)) return false;
    settings.host = host;
    settings.port = port;
    return true;
}

bool take_topic_base(const char* option_name, const char* value, std::string& target, std::string& error) {
    if (!is_topic_base(value)) {
        return fail(error, std::string("bad ") + option_name + " (" + TOPIC_RULE + "): " + quoted(value));
    }
    target = value;
    return true;
}

// The first line of the file, without its line end: the password.
bool read_password(MqttSettings& settings, std::string& error) {
    const char* path = settings.password_file.c_str();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return fail(error, "can't read --mqtt-password-file " + settings.password_file + ": " + std::strerror(errno));
    }
    char bytes[MAX_PASSWORD_FILE_BYTES + 1];
    const std::size_t length = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    if (failed) return fail(error, "can't read --mqtt-password-file " + settings.password_file + ": " + std::strerror(reason));
    if (length > MAX_PASSWORD_FILE_BYTES) {
        return fail(error, "--mqtt-password-file " + settings.password_file + " holds more than 1024 bytes");
    }
    std::string password(bytes, length);
    const std::size_t line_end = password.find_first_of("\r\n");
    if (line_end != std::string::npos) password.resize(line_end);
    if (password.empty()) return fail(error, "--mqtt-password-file " + settings.password_file + " holds no password");
    settings.password = password;
    return true;
}

bool check_readable(const std::string& path, const char* option_name, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail(error, std::string("can't read ") + option_name + " " + path + ": " + std::strerror(errno));
    std::fclose(file);
    return true;
}

// Options that shape the connection mean nothing without --mqtt.
bool check_needs_broker(const MqttSettings& settings, std::string& error) {
    const struct {
        bool given;
        const char* name;
    } shaping[] = {
        {!settings.prefix.empty(), "--mqtt-prefix"},
        {!settings.user.empty(), "--mqtt-user"},
        {!settings.password_file.empty(), "--mqtt-password-file"},
        {!settings.group.empty(), "--mqtt-group"},
        {!settings.tls_ca_file.empty(), "--mqtt-tls-ca"},
        {settings.discovery, "--ha-discovery"},
        {settings.unregister, "--unregister"},
    };
    for (const auto& option : shaping) {
        if (option.given && !settings.enabled) return fail(error, std::string(option.name) + " needs --mqtt=HOST[:PORT]");
    }
    return true;
}

}  // namespace

const option MQTT_LONG_OPTIONS[MQTT_OPTION_COUNT + 1] = {
    {"mqtt", required_argument, nullptr, OPT_MQTT},
    {"mqtt-prefix", required_argument, nullptr, OPT_MQTT_PREFIX},
    {"mqtt-user", required_argument, nullptr, OPT_MQTT_USER},
    {"mqtt-password-file", required_argument, nullptr, OPT_MQTT_PASSWORD_FILE},
    {"mqtt-group", required_argument, nullptr, OPT_MQTT_GROUP},
    {"mqtt-tls-ca", required_argument, nullptr, OPT_MQTT_TLS_CA},
    {"ha-discovery", optional_argument, nullptr, OPT_HA_DISCOVERY},
    {"unregister", no_argument, nullptr, OPT_UNREGISTER},
    {nullptr, 0, nullptr, 0},
};

const char MQTT_OPTIONS_HELP[] =
    "MQTT:\n"
    "      --mqtt=HOST[:PORT]        take commands from the broker and publish the board's state\n"
    "                                (PORT 1883, or 8883 with --mqtt-tls-ca)\n"
    "      --mqtt-prefix=PREFIX      the topics' prefix (default paneld/ and the board's name)\n"
    "      --mqtt-user=NAME          log in to the broker as NAME\n"
    "      --mqtt-password-file=FILE with the password on the first line of FILE\n"
    "      --mqtt-group=TOPIC        also take notifications from TOPIC/notify (a fleet's topic)\n"
    "      --mqtt-tls-ca=FILE        speak TLS to the broker, trusting the certificates in FILE\n"
    "      --ha-discovery[=PREFIX]   announce the board to Home Assistant (PREFIX homeassistant)\n"
    "      --unregister              with --ha-discovery: remove the announcement and exit\n";

bool is_mqtt_option(int code) { return code >= OPT_MQTT && code <= OPT_UNREGISTER; }

bool is_topic_base(const std::string& text) {
    if (text.empty() || text.size() > MAX_TOPIC_BASE_BYTES) return false;
    if (text.front() == '/' || text.back() == '/') return false;
    if (text.find_first_of(std::string("+#\0", 3)) != std::string::npos) return false;
    return first_bad_utf8_byte(text) == text.size();
}

std::string node_id_of(const std::string& board_name) {
    std::string id = board_name;
    for (char& c : id) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return id;
}

bool take_mqtt_option(MqttSettings& settings, int code, const char* value, std::string& error) {
    if (!mqtt_in_this_build) {
        return fail(error, "this build speaks no MQTT: --mqtt needs paneld built with libmosquitto "
                           "(apt-get install libmosquitto-dev, then build again)");
    }
    switch (code) {
    case OPT_MQTT:
        if (!parse_broker(value, settings)) {
            return fail(error, std::string("bad --mqtt (HOST or HOST:PORT, PORT from 1 to 65535): ") + quoted(value));
        }
        settings.enabled = true;
        return true;
    case OPT_MQTT_PREFIX:
        return take_topic_base("--mqtt-prefix", value, settings.prefix, error);
    case OPT_MQTT_USER:
        if (*value == '\0' || std::strlen(value) > MAX_USER_BYTES || first_bad_utf8_byte(value) != std::strlen(value)) {
            return fail(error, std::string("bad --mqtt-user (1 to 256 bytes of UTF-8): ") + quoted(value));
        }
        settings.user = value;
        return true;
    case OPT_MQTT_PASSWORD_FILE:
        if (*value == '\0') return fail(error, "bad --mqtt-password-file (a file name): ''");
        settings.password_file = value;
        return true;
    case OPT_MQTT_GROUP:
        return take_topic_base("--mqtt-group", value, settings.group, error);
    case OPT_MQTT_TLS_CA:
        if (*value == '\0') return fail(error, "bad --mqtt-tls-ca (a file of certificates): ''");
        settings.tls_ca_file = value;
        return true;
    case OPT_HA_DISCOVERY:
        settings.discovery = true;
        if (value == nullptr) return true;
        return take_topic_base("--ha-discovery", value, settings.discovery_prefix, error);
    case OPT_UNREGISTER:
        settings.unregister = true;
        return true;
    default:
        return fail(error, "not an MQTT option");
    }
}

bool finish_mqtt_settings(MqttSettings& settings, const std::string& board_name, const std::string& release,
                          std::string& error) {
    if (!check_needs_broker(settings, error)) return false;
    if (!settings.enabled) return true;
    if (!settings.password_file.empty() && settings.user.empty()) {
        return fail(error, "--mqtt-password-file needs --mqtt-user=NAME");
    }
    if (settings.unregister && !settings.discovery) {
        return fail(error, "--unregister removes the Home Assistant discovery configs: give it with --ha-discovery[=PREFIX]");
    }
    if (!settings.password_file.empty() && !read_password(settings, error)) return false;
    if (!settings.tls_ca_file.empty() && !check_readable(settings.tls_ca_file, "--mqtt-tls-ca", error)) return false;
    if (settings.port == 0) settings.port = settings.tls_ca_file.empty() ? MQTT_DEFAULT_PORT : MQTT_DEFAULT_TLS_PORT;
    settings.board_name = board_name;
    settings.node_id = node_id_of(board_name);
    settings.release = release;
    if (settings.prefix.empty()) settings.prefix = DEFAULT_PREFIX_START + settings.node_id;
    return true;
}
