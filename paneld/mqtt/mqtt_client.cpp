#include "paneld/mqtt/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "libpanel/link/remote_keys.h"
#include "libpanel/report/report.h"
#include "paneld/mqtt/duplicate_filter.h"
#include "paneld/mqtt/ha_discovery.h"
#include "paneld/mqtt/mosquitto_setup.h"
#include "paneld/mqtt/mqtt_outbox.h"
#include "paneld/mqtt/mqtt_payloads.h"
#include "paneld/mqtt/screen_png.h"

const bool mqtt_in_this_build = true;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Messages handed to libmosquitto and not yet confirmed (written, or acknowledged for QoS 1):
// beyond these, what waits stays in our own bounded places.
constexpr int MAX_PENDING_PUBLISHES = 32;
// Refusals waiting to go out on PREFIX/error; the oldest is dropped beyond them.
constexpr int ERRORS_WAITING = 16;
// Reconnecting: the first try soon after a loss, each further wait twice the last, up to the
// longest; every wait shortened by up to a fifth at random, so that a fleet spreads out.
constexpr Clock::duration FIRST_RETRY = 500ms;
constexpr Clock::duration LONGEST_RETRY = 30s;
constexpr Clock::duration CONNACK_WAIT = 10s;
constexpr Clock::duration SCREEN_GAP = 1s;
// A stop waits this long for the broker to take "offline", then for the thread to end.
constexpr Clock::duration GOODBYE_WAIT = 2s;
constexpr Clock::duration THREAD_END_WAIT = 5s;
// The longest poll: the connection's keepalive and the stop are looked after this often.
constexpr int LONGEST_TURN_MS = 1000;

enum BrokerState {
    BROKER_AWAY,         // no connection; the next try at next_attempt
    BROKER_CONNECTING,   // CONNECT sent, no answer yet
    BROKER_UP,           // the broker took us: subscribed, publishing
};

struct WaitingError {
    std::string payload;   // {"topic", "error"}
};

}  // namespace

struct MqttClient {
    MqttSettings settings;
    MqttTopics topics;
    std::vector<RetainedMessage> discovery;   // empty without --ha-discovery
    MqttHooks hooks;
    MqttOutbox outbox;
    mosquitto* handle = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex end_lock;
    std::condition_variable end_seen;
    bool ended = false;                      // under end_lock: the thread is done with everything

    // The thread's own from here on.
    BrokerState broker = BROKER_AWAY;
    Clock::time_point next_attempt;
    Clock::duration retry_wait = FIRST_RETRY;
    Clock::time_point connecting_since;
    std::string refusal;                     // why the broker refused the last CONNECT, "" if it did not
    std::string reported_failure;            // the failure said last; said again only when it changes
    std::minstd_rand jitter;
    int pending = 0;                         // 0 to about MAX_PENDING_PUBLISHES (see publish)
    DuplicateFilter duplicates;
    WaitingError errors[ERRORS_WAITING];     // oldest first from error_first
    int error_first = 0;
    int error_count = 0;
    KeyReport keys[KEY_REPORTS_WAITING] = {};
    int key_count = 0;
    OutboxTake taken;
    std::string state;                       // the newest state offered; "" before the first
    bool state_changed = false;              // link, showing or last_key differ from the one published
    bool state_published = false;            // on this connection
    nlohmann::json published_fields;
    Clock::time_point state_published_at;
    ScreenPicture screen;                    // the newest screen offered, while screen_waiting
    bool screen_waiting = false;
    ScreenPicture published_screen;
    bool screen_published = false;          // published_screen holds the last frame published (on any connection)
    Clock::time_point screen_published_at;
    bool said_state_too_large = false;
    bool said_subscription_refused = false;
};

namespace {

MqttClient& client_of(void* context) { return *static_cast<MqttClient*>(context); }

int milliseconds_until(Clock::time_point moment, Clock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(moment - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, LONGEST_TURN_MS));
}

// --- Publishing -------------------------------------------------------------------------------

void publish(MqttClient& client, const std::string& topic, const std::string& payload, int qos, bool retain) {
    const int result = mosquitto_publish_v5(client.handle, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                            payload.data(), qos, retain, nullptr);
    // A failure means the connection is going; its end is noticed and everything is sent again
    // on the next one.
    if (result == MOSQ_ERR_SUCCESS) ++client.pending;
}

bool has_room(const MqttClient& client) { return client.pending < MAX_PENDING_PUBLISHES; }

// The fields whose change publishes the state at once.
nlohmann::json deciding_fields(const std::string& state) {
    const nlohmann::json parsed = nlohmann::json::parse(state, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json();   // unreadable: compares unequal to any object
    return nlohmann::json{{"link", parsed.value("link", nlohmann::json())},
                          {"showing", parsed.value("showing", nlohmann::json())},
                          {"last_key", parsed.value("last_key", nlohmann::json())}};
}

bool state_due(const MqttClient& client, Clock::time_point now) {
    if (client.state.empty()) return false;
    if (!client.state_published || client.state_changed) return true;
    return now - client.state_published_at >= std::chrono::seconds(client.settings.state_refresh_seconds);
}

bool screen_due(const MqttClient& client, Clock::time_point now) {
    return client.screen_waiting && (!client.screen_published || now - client.screen_published_at >= SCREEN_GAP);
}

void send_errors(MqttClient& client) {
    while (client.error_count > 0 && has_room(client)) {
        publish(client, client.topics.error, client.errors[client.error_first].payload, 1, false);
        client.error_first = (client.error_first + 1) % ERRORS_WAITING;
        --client.error_count;
    }
}

void send_keys(MqttClient& client) {
    int sent = 0;
    while (sent < client.key_count && has_room(client)) {
        const KeyReport& report = client.keys[sent++];
        publish(client, client.topics.key, key_payload(visible_key_name(remote_key_patterns[report.key]), report.at), 1,
                false);
    }
    std::copy(client.keys + sent, client.keys + client.key_count, client.keys);
    client.key_count -= sent;
}

void send_state(MqttClient& client, Clock::time_point now) {
    if (!state_due(client, now) || !has_room(client)) return;
    publish(client, client.topics.state, client.state, 1, true);
    client.published_fields = deciding_fields(client.state);
    client.state_changed = false;
    client.state_published = true;
    client.state_published_at = now;
}

void send_screen(MqttClient& client, Clock::time_point now) {
    if (!screen_due(client, now) || !has_room(client)) return;
    // The newest frame wins: a frame that waits is simply replaced, so QoS 0 is enough.
    // A build that makes no PNG pictures has no screen to publish (an empty retained
    // message would take away what a broker holds).
    const std::string png = screen_png(client.screen);
    if (!png.empty()) publish(client, client.topics.screen, png, 0, true);
    client.published_screen = client.screen;
    client.screen_waiting = false;
    client.screen_published = true;
    client.screen_published_at = now;
}

void send_waiting(MqttClient& client) {
    const Clock::time_point now = Clock::now();
    send_errors(client);
    send_keys(client);
    send_state(client, now);
    send_screen(client, now);
}

// --- What the loop offered --------------------------------------------------------------------

void take_state(MqttClient& client) {
    client.state.swap(client.taken.state);
    if (deciding_fields(client.state) != client.published_fields) client.state_changed = true;
}

void take_screen(MqttClient& client) {
    const bool same = client.screen_published && client.taken.screen == client.published_screen;
    if (same) {
        client.screen_waiting = false;   // back to the frame already out there
        return;
    }
    client.screen = client.taken.screen;
    client.screen_waiting = true;
}

void take_keys(MqttClient& client) {
    if (client.broker != BROKER_UP) return;   // a key pressed while the broker is away is old news later
    for (int i = 0; i < client.taken.key_count; ++i) {
        if (client.key_count == KEY_REPORTS_WAITING) {
            std::copy(client.keys + 1, client.keys + KEY_REPORTS_WAITING, client.keys);
            --client.key_count;
        }
        client.keys[client.key_count++] = client.taken.keys[i];
    }
}

void collect_offers(MqttClient& client) {
    take_outbox(client.outbox, client.taken);
    if (client.taken.has_state) take_state(client);
    if (client.taken.has_screen) take_screen(client);
    take_keys(client);
    if (client.taken.states_too_large > 0 && !client.said_state_too_large) {
        report(REPORT_ERROR, "MQTT: a state of more than %zu bytes is not published\n", MAX_STATE_BYTES);
        client.said_state_too_large = true;
    }
}

// --- Commands from the broker -----------------------------------------------------------------

void queue_error(MqttClient& client, std::string_view topic, std::string_view error) {
    if (client.error_count == ERRORS_WAITING) {
        client.error_first = (client.error_first + 1) % ERRORS_WAITING;
        --client.error_count;
    }
    client.errors[(client.error_first + client.error_count) % ERRORS_WAITING].payload = error_payload(topic, error);
    ++client.error_count;
}

// The command's answer: "" when it was taken, else why not.
std::string run_command(MqttClient& client, const TopicCommand& command, std::string_view topic,
                        std::string_view payload) {
    std::string refusal = payload_refusal(payload.size());
    if (!refusal.empty()) return refusal;
    std::string body;
    if (command.kind == MQTT_NOTIFY && !notify_body(payload, body, refusal)) return refusal;
    if (command.kind == MQTT_APP_SET) body.assign(payload);
    if (client.hooks.run_command == nullptr) return "";
    const MqttCommand handed{command.kind, command.app_name, body, topic};
    if (client.hooks.run_command(client.hooks.context, handed, refusal)) return "";
    return refusal.empty() ? "refused" : refusal;
}

void on_message(mosquitto*, void* context, const mosquitto_message* message, const mosquitto_property*) {
    MqttClient& client = client_of(context);
    const std::string_view topic(message->topic);
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    const TopicCommand command = command_of_topic(client.topics, topic, payload.empty());
    if (!command.known) return;
    if (message->qos > 0 && seen_before(client.duplicates, message->mid, topic, payload)) return;
    const std::string refusal = run_command(client, command, topic, payload);
    if (!refusal.empty()) queue_error(client, topic, refusal);
}

// --- The connection ---------------------------------------------------------------------------

void subscribe(MqttClient& client) {
    std::vector<char*> commands;
    for (std::string* topic : {&client.topics.notify, &client.topics.group_notify, &client.topics.next,
                               &client.topics.previous, &client.topics.dismiss}) {
        if (!topic->empty()) commands.push_back(topic->data());
    }
    // A retained notification or step would come again with every reconnection: never replayed.
    mosquitto_subscribe_multiple(client.handle, nullptr, static_cast<int>(commands.size()), commands.data(), 1,
                                 MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr);
    // A retained app is the app's definition: applied again after every reconnection.
    mosquitto_subscribe_v5(client.handle, nullptr, client.topics.apps.c_str(), 1, MQTT_SUB_OPT_SEND_RETAIN_ALWAYS,
                           nullptr);
}

void announce(MqttClient& client) {
    publish(client, client.topics.availability, "online", 1, true);
    for (const RetainedMessage& config : client.discovery) publish(client, config.topic, config.payload, 1, true);
    // What was published before is retained no more after a broker's restart: all of it again.
    client.state_published = false;
    if (client.screen_published) {
        if (!client.screen_waiting) client.screen = client.published_screen;
        client.screen_waiting = true;
        client.screen_published = false;
    }
}

void on_connect(mosquitto*, void* context, int reason, int, const mosquitto_property*) {
    MqttClient& client = client_of(context);
    if (reason != 0) {
        client.refusal = std::string("the broker refused: ") + mosquitto_reason_string(reason);
        return;
    }
    client.broker = BROKER_UP;
    client.pending = 0;   // what the last connection left unconfirmed is gone with it
    client.retry_wait = FIRST_RETRY;
    client.reported_failure.clear();
    clear_duplicates(client.duplicates);
    report(REPORT_PROGRESS, "MQTT: connected to %s, topics under %s/\n", broker_name(client.settings).c_str(),
           client.settings.prefix.c_str());
    subscribe(client);
    announce(client);
}

// A broker that grants none of a subscription (its access list forbids it) is said once.
void on_subscribe(mosquitto*, void* context, int, int count, const int* granted, const mosquitto_property*) {
    MqttClient& client = client_of(context);
    for (int i = 0; i < count; ++i) {
        if (granted[i] < 0x80 || client.said_subscription_refused) continue;
        report(REPORT_ERROR, "MQTT: %s refused a subscription to the commands under %s/: %s\n",
               broker_name(client.settings).c_str(), client.settings.prefix.c_str(), mosquitto_reason_string(granted[i]));
        client.said_subscription_refused = true;
    }
}

void on_publish(mosquitto*, void* context, int, int, const mosquitto_property*) {
    MqttClient& client = client_of(context);
    if (client.pending > 0) --client.pending;
}

Clock::duration shortened(MqttClient& client, Clock::duration wait) {
    std::uniform_int_distribution<int> thousandths(0, 200);
    return wait - wait * thousandths(client.jitter) / 1000;
}

void schedule_retry(MqttClient& client) {
    client.broker = BROKER_AWAY;
    client.next_attempt = Clock::now() + shortened(client, client.retry_wait);
    client.retry_wait = std::min(client.retry_wait * 2, LONGEST_RETRY);
}

void connection_failed(MqttClient& client, const std::string& why) {
    if (why != client.reported_failure) {
        report(REPORT_ERROR, "MQTT: can't connect to %s: %s; trying again, at least every 30 s\n",
               broker_name(client.settings).c_str(), why.c_str());
        client.reported_failure = why;
    }
    schedule_retry(client);
}

void connection_ended(MqttClient& client, int result) {
    const std::string why = client.refusal.empty() ? mosquitto_failure(result) : client.refusal;
    client.refusal.clear();
    if (client.broker == BROKER_UP) {
        report(REPORT_ERROR, "MQTT: lost the connection to %s: %s; reconnecting\n", broker_name(client.settings).c_str(),
               why.c_str());
        client.retry_wait = FIRST_RETRY;
        schedule_retry(client);
        return;
    }
    connection_failed(client, why);
}

void try_connect(MqttClient& client) {
    const int result = start_connection(client.handle, client.settings);
    if (result != MOSQ_ERR_SUCCESS) {
        connection_failed(client, mosquitto_failure(result));
        return;
    }
    client.broker = BROKER_CONNECTING;
    client.connecting_since = Clock::now();
}

// How long the next turn may wait: until the next try, the next publication due, or at most a second.
int turn_wait_ms(const MqttClient& client, Clock::time_point now) {
    switch (client.broker) {
    case BROKER_AWAY:
        return milliseconds_until(client.next_attempt, now);
    case BROKER_CONNECTING:
        return milliseconds_until(client.connecting_since + CONNACK_WAIT, now);
    case BROKER_UP:
        break;
    }
    if (!has_room(client)) return LONGEST_TURN_MS;
    int wait = LONGEST_TURN_MS;
    if (client.screen_waiting) wait = std::min(wait, milliseconds_until(client.screen_published_at + SCREEN_GAP, now));
    if (!client.state.empty()) {
        const auto refresh = std::chrono::seconds(client.settings.state_refresh_seconds);
        wait = std::min(wait, milliseconds_until(client.state_published_at + refresh, now));
    }
    return wait;
}

// One pass of the thread: connect when it is time, serve the connection, publish what waits.
void serve(MqttClient& client) {
    Clock::time_point now = Clock::now();
    if (client.broker == BROKER_AWAY && now >= client.next_attempt) try_connect(client);
    if (client.broker == BROKER_CONNECTING && now - client.connecting_since >= CONNACK_WAIT) {
        mosquitto_disconnect_v5(client.handle, 0, nullptr);
        connection_failed(client, "no answer to CONNECT within 10 s");
    }
    bool woken = false;
    const int result = turn_broker(client.handle, client.outbox.wake_fd, turn_wait_ms(client, Clock::now()), woken);
    if (woken) collect_offers(client);
    const bool connection_gone = result != MOSQ_ERR_SUCCESS || mosquitto_socket(client.handle) < 0;
    if (client.broker != BROKER_AWAY && connection_gone) connection_ended(client, result);
    if (client.broker == BROKER_UP) send_waiting(client);
}

// A clean stop: "offline" taken by the broker, then DISCONNECT, each waited for a little.
void say_goodbye(MqttClient& client) {
    if (client.broker != BROKER_UP) return;
    publish(client, client.topics.availability, "offline", 1, true);
    const Clock::time_point until = Clock::now() + GOODBYE_WAIT;
    bool woken = false;
    while (client.pending > 0 && Clock::now() < until && mosquitto_socket(client.handle) >= 0) {
        turn_broker(client.handle, -1, 100, woken);
    }
    if (mosquitto_disconnect_v5(client.handle, 0, nullptr) != MOSQ_ERR_SUCCESS) return;
    while (mosquitto_socket(client.handle) >= 0 && Clock::now() < until + GOODBYE_WAIT) {
        turn_broker(client.handle, -1, 100, woken);
    }
}

void run_client(MqttClient* client) {
    client->next_attempt = Clock::now();
    while (!client->stopping.load()) serve(*client);
    say_goodbye(*client);
    std::lock_guard<std::mutex> held(client->end_lock);
    client->ended = true;
    client->end_seen.notify_all();
}

void free_client(MqttClient* client) {
    free_broker_handle(client->handle);
    close_outbox(client->outbox);
    delete client;
}

}  // namespace

MqttClient* start_mqtt(const MqttSettings& settings, const MqttHooks& hooks, std::string& error) {
    auto* client = new MqttClient;
    client->settings = settings;
    client->topics = mqtt_topics(settings);
    if (settings.discovery) client->discovery = discovery_configs(settings, client->topics);
    client->hooks = hooks;
    client->jitter.seed(static_cast<unsigned>(Clock::now().time_since_epoch().count() ^ getpid()));
    if (!open_outbox(client->outbox)) {
        error = "can't make the MQTT hand-over: " + std::string(std::strerror(errno));
        free_client(client);
        return nullptr;
    }
    client->handle = new_broker_handle(settings, client, error);
    if (client->handle == nullptr) {
        free_client(client);
        return nullptr;
    }
    mosquitto_connect_v5_callback_set(client->handle, on_connect);
    mosquitto_message_v5_callback_set(client->handle, on_message);
    mosquitto_publish_v5_callback_set(client->handle, on_publish);
    mosquitto_subscribe_v5_callback_set(client->handle, on_subscribe);
    client->thread = std::thread(run_client, client);
    return client;
}

void stop_mqtt(MqttClient* client) {
    if (client == nullptr) return;
    client->stopping.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(client->outbox.wake_fd, &one, sizeof one);
    std::unique_lock<std::mutex> held(client->end_lock);
    const bool ended = client->end_seen.wait_for(held, THREAD_END_WAIT, [client] { return client->ended; });
    held.unlock();
    if (!ended) {
        // Still inside libmosquitto's connect to a broker that does not answer: the process is
        // ending, so the thread is left to it rather than waited for.
        report(REPORT_ERROR, "MQTT: the connection to %s did not end in time; leaving it\n",
               broker_name(client->settings).c_str());
        client->thread.detach();
        return;
    }
    client->thread.join();
    free_client(client);
}

void mqtt_offer_state(MqttClient* client, std::string_view stats_json) {
    if (client != nullptr) put_state(client->outbox, stats_json);
}

void mqtt_offer_key(MqttClient* client, int key, std::chrono::system_clock::time_point at) {
    if (client != nullptr && key >= 0 && key < REMOTE_KEY_COUNT) put_key(client->outbox, key, at);
}

void mqtt_offer_screen(MqttClient* client, const std::uint8_t* pixels, int width, int height) {
    if (client != nullptr) put_screen(client->outbox, pixels, width, height);
}
