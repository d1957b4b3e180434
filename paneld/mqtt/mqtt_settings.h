// What paneld's MQTT front end is told on the command line: the broker, the topics' prefix,
// the credentials, the fleet's group topic, TLS, Home Assistant's discovery. paneld's own
// option scanner takes these options from MQTT_LONG_OPTIONS and hands each one it finds to
// take_mqtt_option; finish_mqtt_settings then fills in the defaults that depend on the board.
#pragma once

#include <getopt.h>

#include <string>

// The broker's ports when --mqtt names none: plain TCP, and TLS with --mqtt-tls-ca.
constexpr int MQTT_DEFAULT_PORT = 1883;
constexpr int MQTT_DEFAULT_TLS_PORT = 8883;
// Home Assistant's own discovery prefix, the default of --ha-discovery.
constexpr char DEFAULT_DISCOVERY_PREFIX[] = "homeassistant";
// The default prefix is this and the board's name: paneld/sign_local.
constexpr char DEFAULT_PREFIX_START[] = "paneld/";

// Bounds of what the options may hold: a prefix, group or discovery prefix (topics are built
// from them and stay far below MQTT's 65535 bytes), a user name, a password file.
constexpr std::size_t MAX_TOPIC_BASE_BYTES = 200;
constexpr std::size_t MAX_USER_BYTES = 256;
constexpr std::size_t MAX_PASSWORD_FILE_BYTES = 1024;
constexpr std::size_t MAX_BROKER_HOST_BYTES = 253;
// The state is published at least this often, changed or not.
constexpr int STATE_REFRESH_SECONDS = 60;

struct MqttSettings {
    bool enabled = false;               // --mqtt was given
    std::string host;                   // the broker: a host name or an IP address
    int port = 0;                       // 1 to 65535; 0 until finish_mqtt_settings chooses the default
    std::string prefix;                 // --mqtt-prefix, or the default; never empty once finished
    std::string user;                   // --mqtt-user; "" logs in without a name
    std::string password_file;          // --mqtt-password-file, read by finish_mqtt_settings
    std::string password;               // its first line
    std::string group;                  // --mqtt-group; "" takes no group's notifications
    std::string tls_ca_file;            // --mqtt-tls-ca; "" speaks plain TCP
    bool discovery = false;             // --ha-discovery
    std::string discovery_prefix = DEFAULT_DISCOVERY_PREFIX;
    bool unregister = false;            // --unregister: remove the discovery configs and exit
    std::string board_name;             // the board as given on paneld's command line
    std::string node_id;                // the board's name, every character outside [A-Za-z0-9_-] as '_'
    std::string release;                // paneld's release, the device's sw_version
    int state_refresh_seconds = STATE_REFRESH_SECONDS;   // 1 or more
};

// The options, for paneld's getopt_long table (each one's val is its code for
// take_mqtt_option), ended by a row of zeros; and their lines for paneld's --help.
constexpr int MQTT_OPTION_COUNT = 8;
extern const option MQTT_LONG_OPTIONS[MQTT_OPTION_COUNT + 1];
extern const char MQTT_OPTIONS_HELP[];

// True when code is the val of one of MQTT_LONG_OPTIONS.
bool is_mqtt_option(int code);

// Takes one option that getopt_long found (value: its optarg, nullptr when it has none).
// False, with error saying what is wrong in one line, when the value is bad or when this build
// speaks no MQTT.
bool take_mqtt_option(MqttSettings& settings, int code, const char* value, std::string& error);

// Once all options are read: checks that they go together, fills in the port, the prefix and
// the node id from the board's name, and reads the password file. False with error in one
// line when they do not. Nothing to do (true) when --mqtt was not given and no other MQTT
// option was either.
bool finish_mqtt_settings(MqttSettings& settings, const std::string& board_name, const std::string& release,
                          std::string& error);

// The board's name with every character outside [A-Za-z0-9_-] as '_': Home Assistant's
// node ids and unique ids, and the default prefix.
std::string node_id_of(const std::string& board_name);

// True when text can begin topics: 1 to MAX_TOPIC_BASE_BYTES bytes of UTF-8 without + or #
// or a NUL, not beginning or ending with '/'.
bool is_topic_base(const std::string& text);

// True in a build with libmosquitto; false where paneld refuses --mqtt.
extern const bool mqtt_in_this_build;
