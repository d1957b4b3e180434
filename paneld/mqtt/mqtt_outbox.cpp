#include "paneld/mqtt/mqtt_outbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Called with the lock held: the first thing to wait wakes the MQTT thread; later ones find
// it awake already.
void wake(MqttOutbox& outbox, bool was_empty) {
    if (!was_empty || outbox.wake_fd < 0) return;
    const std::uint64_t one = 1;
    // The counter cannot overflow (it is read empty at every take); a failed write leaves the
    // thread to find the news at its next periodic look.
    [[maybe_unused]] ssize_t written = write(outbox.wake_fd, &one, sizeof one);
}

bool is_empty(const MqttOutbox& outbox) { return !outbox.state_new && !outbox.screen_new && outbox.key_count == 0; }

}  // namespace

bool open_outbox(MqttOutbox& outbox) {
    outbox.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    outbox.state.reserve(4096);
    return outbox.wake_fd >= 0;
}

void close_outbox(MqttOutbox& outbox) {
    if (outbox.wake_fd >= 0) close(outbox.wake_fd);
    outbox.wake_fd = -1;
}

void put_state(MqttOutbox& outbox, std::string_view state) {
    std::lock_guard<std::mutex> held(outbox.lock);
    if (state.size() > MAX_STATE_BYTES) {
        ++outbox.states_too_large;
        return;
    }
    const bool was_empty = is_empty(outbox);
    outbox.state.assign(state);
    outbox.state_new = true;
    wake(outbox, was_empty);
}

void put_screen(MqttOutbox& outbox, const std::uint8_t* pixels, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width / PIXELS_PER_BYTE) * static_cast<std::size_t>(height);
    std::lock_guard<std::mutex> held(outbox.lock);
    const bool was_empty = is_empty(outbox);
    outbox.screen.pixels.assign(pixels, pixels + bytes);
    outbox.screen.width = width;
    outbox.screen.height = height;
    outbox.screen_new = true;
    wake(outbox, was_empty);
}

void put_key(MqttOutbox& outbox, int key, std::chrono::system_clock::time_point at) {
    std::lock_guard<std::mutex> held(outbox.lock);
    const bool was_empty = is_empty(outbox);
    if (outbox.key_count == KEY_REPORTS_WAITING) {
        outbox.key_first = (outbox.key_first + 1) % KEY_REPORTS_WAITING;
        --outbox.key_count;
        ++outbox.keys_dropped;
    }
    outbox.keys[(outbox.key_first + outbox.key_count) % KEY_REPORTS_WAITING] = {key, at};
    ++outbox.key_count;
    wake(outbox, was_empty);
}

void take_outbox(MqttOutbox& outbox, OutboxTake& taken) {
    if (outbox.wake_fd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t read_bytes = read(outbox.wake_fd, &count, sizeof count);
    }
    std::lock_guard<std::mutex> held(outbox.lock);
    taken.has_state = outbox.state_new;
    if (outbox.state_new) taken.state.swap(outbox.state);
    outbox.state_new = false;
    taken.has_screen = outbox.screen_new;
    if (outbox.screen_new) taken.screen.pixels.swap(outbox.screen.pixels);
    if (outbox.screen_new) {
        taken.screen.width = outbox.screen.width;
        taken.screen.height = outbox.screen.height;
    }
    outbox.screen_new = false;
    taken.key_count = outbox.key_count;
    for (int i = 0; i < outbox.key_count; ++i) taken.keys[i] = outbox.keys[(outbox.key_first + i) % KEY_REPORTS_WAITING];
    outbox.key_first = 0;
    outbox.key_count = 0;
    taken.keys_dropped = outbox.keys_dropped;
    taken.states_too_large = outbox.states_too_large;
    outbox.keys_dropped = 0;
    outbox.states_too_large = 0;
}
