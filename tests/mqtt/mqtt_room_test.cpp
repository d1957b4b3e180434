// The MQTT room's parts that need no broker: the options as paneld's scanner hands them over,
// the topics and what a message on each asks for, the bodies made of payloads, the duplicate
// filter. What goes over a real broker is tested in broker_test.py.
#include <gtest/gtest.h>

#include <getopt.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "paneld/mqtt/duplicate_filter.h"
#include "paneld/mqtt/mqtt_payloads.h"
#include "paneld/mqtt/mqtt_settings.h"
#include "paneld/mqtt/mqtt_topics.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

namespace {

// Scans words as paneld would (getopt_long over MQTT_LONG_OPTIONS), then finishes the
// settings for the board. "" when all went well, else the first error.
std::string scan(const std::vector<std::string>& words, MqttSettings& settings, const std::string& board = "sign.local") {
    std::vector<std::string> argv_words = {"paneld"};
    argv_words.insert(argv_words.end(), words.begin(), words.end());
    argv_words.push_back(board);
    std::vector<char*> argv;
    for (std::string& word : argv_words) argv.push_back(word.data());
    argv.push_back(nullptr);
    optind = 0;   // a fresh scan (GNU: also resets its state)
    opterr = 0;
    std::string error;
    int code = 0;
    while ((code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "", MQTT_LONG_OPTIONS, nullptr)) != -1) {
        if (code == '?') return "unknown option";
        if (!take_mqtt_option(settings, code, optarg, error)) return error;
    }
    if (!finish_mqtt_settings(settings, board, "1.2.3", error)) return error;
    return "";
}

struct RefusedOptions {
    const char* name;
    std::vector<std::string> words;
    std::string error;
};
void PrintTo(const RefusedOptions& c, std::ostream* out) { *out << c.name; }

// The refusals of a bad broker and of a bad topic, as the parser words them.
std::string broker_error(const std::string& value) {
    return "bad --mqtt (HOST or HOST:PORT, PORT from 1 to 65535): '" + value + "'";
}
std::string topic_error(const std::string& option, const std::string& value) {
    return "bad " + option + " (a topic of at most 200 bytes without + or #, not beginning or ending with /): '" + value +
           "'";
}

class RefusedOptionsTest : public testing::TestWithParam<RefusedOptions> {};

TEST_P(RefusedOptionsTest, SaysWhatIsWrongInOneLine) {
    MqttSettings settings;
    const std::string error = scan(GetParam().words, settings);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOptionsTest,
    testing::Values(
        RefusedOptions{"empty broker", {"--mqtt="}, broker_error("")},
        RefusedOptions{"port 0", {"--mqtt=broker:0"}, broker_error("broker:0")},
        RefusedOptions{"port above 65535", {"--mqtt=broker:65536"}, broker_error("broker:65536")},
        RefusedOptions{"port with letters", {"--mqtt=broker:1883x"}, broker_error("broker:1883x")},
        RefusedOptions{"blank in the host", {"--mqtt=bro ker"}, broker_error("bro ker")},
        RefusedOptions{"unclosed bracket", {"--mqtt=[::1"}, broker_error("[::1")},
        RefusedOptions{"wildcard in the prefix", {"--mqtt=b", "--mqtt-prefix=signs/#"},
                       topic_error("--mqtt-prefix", "signs/#")},
        RefusedOptions{"prefix beginning with a slash", {"--mqtt=b", "--mqtt-prefix=/signs"},
                       topic_error("--mqtt-prefix", "/signs")},
        RefusedOptions{"wildcard in the group", {"--mqtt=b", "--mqtt-group=panels/+"},
                       topic_error("--mqtt-group", "panels/+")},
        RefusedOptions{"discovery prefix ending with a slash", {"--mqtt=b", "--ha-discovery=ha/"},
                       topic_error("--ha-discovery", "ha/")},
        RefusedOptions{"prefix too long", {"--mqtt=b", "--mqtt-prefix=" + std::string(201, 'p')},
                       topic_error("--mqtt-prefix", std::string(201, 'p'))},
        RefusedOptions{"prefix not UTF-8", {"--mqtt=b", "--mqtt-prefix=sign\xff"},
                       topic_error("--mqtt-prefix", "sign\xff")},
        RefusedOptions{"prefix without broker", {"--mqtt-prefix=signs"}, "--mqtt-prefix needs --mqtt=HOST[:PORT]"},
        RefusedOptions{"group without broker", {"--mqtt-group=panels/all"}, "--mqtt-group needs --mqtt=HOST[:PORT]"},
        RefusedOptions{"discovery without broker", {"--ha-discovery"}, "--ha-discovery needs --mqtt=HOST[:PORT]"},
        RefusedOptions{"password file without user", {"--mqtt=b", "--mqtt-password-file=/etc/hostname"},
                       "--mqtt-password-file needs --mqtt-user=NAME"},
        RefusedOptions{"password file missing", {"--mqtt=b", "--mqtt-user=sign", "--mqtt-password-file=/no/such/file"},
                       "can't read --mqtt-password-file /no/such/file: No such file or directory"},
        RefusedOptions{"password file empty", {"--mqtt=b", "--mqtt-user=sign", "--mqtt-password-file=/dev/null"},
                       "--mqtt-password-file /dev/null holds no password"},
        RefusedOptions{"empty user", {"--mqtt=b", "--mqtt-user="}, "bad --mqtt-user (1 to 256 bytes of UTF-8): ''"},
        RefusedOptions{"CA file missing", {"--mqtt=b", "--mqtt-tls-ca=/no/such/ca.crt"},
                       "can't read --mqtt-tls-ca /no/such/ca.crt: No such file or directory"},
        RefusedOptions{"unregister without discovery", {"--mqtt=b", "--unregister"},
                       "--unregister removes the Home Assistant discovery configs: give it with --ha-discovery[=PREFIX]"}),
    PrintedName());

TEST(MqttOptions, DefaultsFollowTheBoardsName) {
    MqttSettings settings;
    ASSERT_EQ(scan({"--mqtt=broker.example"}, settings, "sign 1.local"), "");
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.host, "broker.example");
    EXPECT_EQ(settings.port, MQTT_DEFAULT_PORT);
    EXPECT_EQ(settings.node_id, "sign_1_local");
    EXPECT_EQ(settings.prefix, "paneld/sign_1_local");
    EXPECT_FALSE(settings.discovery);
    EXPECT_EQ(settings.board_name, "sign 1.local");
    EXPECT_EQ(settings.release, "1.2.3");
}

TEST(MqttOptions, EveryOptionLandsInItsField) {
    TempDir temp;
    write_file(temp.file("password"), "s3cret pass\nsecond line\n");
    write_file(temp.file("ca.crt"), "certificates");
    MqttSettings settings;
    ASSERT_EQ(scan({"--mqtt=[fd00::1]:1884", "--mqtt-prefix=home/signs/kitchen", "--mqtt-user=sign",
                    "--mqtt-password-file", temp.file("password"), "--mqtt-group=panels/all", "--mqtt-tls-ca",
                    temp.file("ca.crt"), "--ha-discovery=ha", "--unregister"},
                   settings),
              "");
    EXPECT_EQ(settings.host, "fd00::1");
    EXPECT_EQ(settings.port, 1884);
    EXPECT_EQ(settings.prefix, "home/signs/kitchen");
    EXPECT_EQ(settings.user, "sign");
    EXPECT_EQ(settings.password, "s3cret pass");
    EXPECT_EQ(settings.group, "panels/all");
    EXPECT_EQ(settings.tls_ca_file, temp.file("ca.crt"));
    EXPECT_TRUE(settings.discovery);
    EXPECT_EQ(settings.discovery_prefix, "ha");
    EXPECT_TRUE(settings.unregister);
}

TEST(MqttOptions, TlsChangesTheDefaultPortAndDiscoveryItsPrefix) {
    MqttSettings settings;
    ASSERT_EQ(scan({"--mqtt=broker", "--mqtt-tls-ca=/dev/null", "--ha-discovery"}, settings), "");
    EXPECT_EQ(settings.port, MQTT_DEFAULT_TLS_PORT);
    EXPECT_EQ(settings.discovery_prefix, "homeassistant");
    MqttSettings none;
    EXPECT_EQ(scan({}, none), "");
    EXPECT_FALSE(none.enabled);
}

TEST(MqttTopics, EachCommandTopicAsksForItsCommand) {
    MqttSettings settings;
    ASSERT_EQ(scan({"--mqtt=b", "--mqtt-prefix=signs/hall", "--mqtt-group=panels/all"}, settings), "");
    const MqttTopics topics = mqtt_topics(settings);
    const struct {
        std::string topic;
        bool empty_payload;
        bool known;
        MqttCommandKind kind;
        std::string app;
    } cases[] = {
        {"signs/hall/notify", false, true, MQTT_NOTIFY, ""},
        {"panels/all/notify", false, true, MQTT_NOTIFY, ""},
        {"signs/hall/next", true, true, MQTT_NEXT, ""},
        {"signs/hall/previous", false, true, MQTT_PREVIOUS, ""},
        {"signs/hall/dismiss", false, true, MQTT_DISMISS, ""},
        {"signs/hall/apps/clock/set", false, true, MQTT_APP_SET, "clock"},
        {"signs/hall/apps/clock/set", true, true, MQTT_APP_DELETE, "clock"},
        {"signs/hall/apps//set", false, false, MQTT_NOTIFY, ""},
        {"signs/hall/apps/a/b/set", false, false, MQTT_NOTIFY, ""},
        {"signs/hall/state", false, false, MQTT_NOTIFY, ""},
        {"signs/hallway/notify", false, false, MQTT_NOTIFY, ""},
    };
    for (const auto& c : cases) {
        const TopicCommand command = command_of_topic(topics, c.topic, c.empty_payload);
        EXPECT_EQ(command.known, c.known) << c.topic;
        if (!c.known) continue;
        EXPECT_EQ(command.kind, c.kind) << c.topic;
        EXPECT_EQ(command.app_name, c.app) << c.topic;
    }
    EXPECT_EQ(topics.apps, "signs/hall/apps/+/set");
    EXPECT_EQ(app_topic(topics, "message"), "signs/hall/apps/message/set");
}

TEST(MqttPayloads, PlainTextBecomesTheTextOfABody) {
    std::string body, error;
    ASSERT_TRUE(notify_body("Hello \"board\" \xe2\x9c\x93\nline two", body, error));
    EXPECT_EQ(nlohmann::json::parse(body), (nlohmann::json{{"text", "Hello \"board\" \xe2\x9c\x93\nline two"}}));
    ASSERT_TRUE(notify_body("  {\"text\": \"as it stands\", \"duration\": 5}", body, error));
    EXPECT_EQ(body, "  {\"text\": \"as it stands\", \"duration\": 5}");
    ASSERT_TRUE(notify_body("", body, error));
    EXPECT_EQ(body, "{\"text\":\"\"}");
    EXPECT_FALSE(notify_body("ab\xc3(", body, error));
    EXPECT_EQ(error, "The text is not UTF-8: byte 2 (0xc3) begins no character.");
}

TEST(MqttPayloads, RefusalsAndKeysAreJson) {
    EXPECT_EQ(payload_refusal(MAX_COMMAND_BYTES), "");
    EXPECT_EQ(payload_refusal(MAX_COMMAND_BYTES + 1), "the payload is 65537 bytes, more than 65536");
    EXPECT_EQ(nlohmann::json::parse(error_payload("p/notify", "text: a string is needed\n")),
              (nlohmann::json{{"topic", "p/notify"}, {"error", "text: a string is needed"}}));
    // An error that quotes bytes that are not UTF-8 still makes JSON.
    EXPECT_TRUE(nlohmann::json::accept(error_payload("p/apps/\xff/set", "bad name '\xff'")));
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1779271872345LL));
    EXPECT_EQ(utc_time_text(at), "2026-05-20T10:11:12.345Z");
    EXPECT_EQ(nlohmann::json::parse(key_payload("TV OK", at)),
              (nlohmann::json{{"key", "TV OK"}, {"at", "2026-05-20T10:11:12.345Z"}}));
}

TEST(DuplicateFilter, KnowsASecondDeliveryAndNothingElse) {
    DuplicateFilter filter;
    EXPECT_FALSE(seen_before(filter, 7, "p/notify", "hello"));
    EXPECT_TRUE(seen_before(filter, 7, "p/notify", "hello"));
    // An id used again for another message, another id, QoS 0's id 0.
    EXPECT_FALSE(seen_before(filter, 7, "p/notify", "other"));
    EXPECT_FALSE(seen_before(filter, 8, "p/notify", "hello"));
    EXPECT_FALSE(seen_before(filter, 0, "p/next", ""));
    EXPECT_FALSE(seen_before(filter, 0, "p/next", ""));
    // The window holds the last DUPLICATE_WINDOW messages; a new connection forgets them.
    for (int id = 100; id < 100 + DUPLICATE_WINDOW; ++id) seen_before(filter, id, "p/next", "");
    EXPECT_FALSE(seen_before(filter, 7, "p/notify", "hello"));
    EXPECT_TRUE(seen_before(filter, 100 + DUPLICATE_WINDOW - 1, "p/next", ""));
    clear_duplicates(filter);
    EXPECT_FALSE(seen_before(filter, 100 + DUPLICATE_WINDOW - 1, "p/next", ""));
}

}  // namespace
