// The meeting point of paneld's board loop and the MQTT thread: what the board did goes out
// through here. Bounded, and the loop never waits: it holds the lock only to copy a state, a
// frame or a key in, and wakes the MQTT thread through an eventfd. The newest state and the
// newest frame replace older ones that were not taken yet; key reports wait in a ring of fixed
// size, the oldest dropped when it is full.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libpanel/image/image.h"

constexpr int KEY_REPORTS_WAITING = 16;
// A state larger than this is not taken (and counted): GET /api/stats is far smaller.
constexpr std::size_t MAX_STATE_BYTES = 64 * 1024;

// What the board shows: one board's frame, or a wall's canvas of boards, packed as a frame.
struct ScreenPicture {
    std::vector<std::uint8_t> pixels;   // width / 4 * height bytes
    int width = 0;                      // a multiple of 4
    int height = 0;
    bool operator==(const ScreenPicture&) const = default;
};

struct KeyReport {
    int key;                                      // index into remote_key_patterns
    std::chrono::system_clock::time_point at;
};

struct MqttOutbox {
    std::mutex lock;
    std::string state;                 // the newest state offered, while state_new
    bool state_new = false;
    long states_too_large = 0;
    ScreenPicture screen;              // the newest acknowledged screen, while screen_new
    bool screen_new = false;
    // Oldest first: keys[(key_first + i) % KEY_REPORTS_WAITING] for i below key_count.
    KeyReport keys[KEY_REPORTS_WAITING] = {};
    int key_first = 0;
    int key_count = 0;                 // 0 to KEY_REPORTS_WAITING
    long keys_dropped = 0;
    int wake_fd = -1;                  // an eventfd, readable while something waits; -1 when closed
};

// Makes the wake descriptor. False (errno set) when it cannot be made.
bool open_outbox(MqttOutbox& outbox);
void close_outbox(MqttOutbox& outbox);

// The loop's side.
void put_state(MqttOutbox& outbox, std::string_view state);
void put_screen(MqttOutbox& outbox, const std::uint8_t* pixels, int width, int height);
void put_key(MqttOutbox& outbox, int key, std::chrono::system_clock::time_point at);

// The MQTT thread's side: what waits, taken out (and the wake descriptor read empty).
struct OutboxTake {
    bool has_state = false;
    std::string state;
    bool has_screen = false;
    ScreenPicture screen;
    int key_count = 0;
    KeyReport keys[KEY_REPORTS_WAITING] = {};
    long keys_dropped = 0;             // since the last take
    long states_too_large = 0;         // since the last take
};
void take_outbox(MqttOutbox& outbox, OutboxTake& taken);
