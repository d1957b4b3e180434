#include "panelsim/page/handover.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

bool open_handover(PageHandover& handover) {
    handover.newest.frames = 0;
    handover.newest.frame.fill(0);
    std::memset(&handover.newest.sender, 0, sizeof handover.newest.sender);
    handover.newest.arrived = BoardClock::now();
    handover.newest.arrived_unix_ms = 0;
    handover.stopping = false;
    handover.key_first = 0;
    handover.key_count = 0;
    handover.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return handover.wake_fd >= 0;
}

void close_handover(PageHandover& handover) {
    if (handover.wake_fd >= 0) close(handover.wake_fd);
    handover.wake_fd = -1;
}

void publish_frame(PageHandover& handover, FrameView frame, const sockaddr_in& sender) {
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const long long unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        BoardSnapshot& newest = handover.newest;
        std::memcpy(newest.frame.data(), frame.data(), FRAME_BYTES);
        newest.sender = sender;
        newest.arrived = BoardClock::now();
        newest.arrived_unix_ms = unix_ms;
        ++newest.frames;
    }
    // Cheap when no viewer waits: viewers that are pacing themselves are not waiting.
    handover.changed.notify_all();
}

FrameWait wait_for_newer_frame(PageHandover& handover, long seen, BoardClock::time_point until,
                               BoardSnapshot& snapshot) {
    std::unique_lock<std::mutex> hold(handover.lock);
    handover.changed.wait_until(hold, until, [&] { return handover.stopping || handover.newest.frames != seen; });
    if (handover.stopping) return PAGE_STOPPING;
    if (handover.newest.frames == seen) return FRAME_NONE_NEWER;
    snapshot = handover.newest;
    return FRAME_NEWER;
}

BoardSnapshot current_snapshot(PageHandover& handover) {
    std::lock_guard<std::mutex> hold(handover.lock);
    return handover.newest;
}

KeyRequest request_key(PageHandover& handover, int key) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        if (handover.newest.frames == 0) return KEY_NO_SENDER;
        if (handover.key_count == KEY_QUEUE_CAPACITY) return KEY_QUEUE_FULL;
        handover.keys[(handover.key_first + handover.key_count) % KEY_QUEUE_CAPACITY] = key;
        ++handover.key_count;
    }
    const std::uint64_t one = 1;
    // The counter cannot overflow at 16 waiting keys; a failed write leaves the key for the next wake.
    ssize_t ignored = write(handover.wake_fd, &one, sizeof one);
    (void)ignored;
    return KEY_QUEUED;
}

int take_key(PageHandover& handover) {
    // Reset the counter first: a key queued after this writes it again, so none is missed.
    std::uint64_t count = 0;
    ssize_t ignored = read(handover.wake_fd, &count, sizeof count);
    (void)ignored;
    std::lock_guard<std::mutex> hold(handover.lock);
    if (handover.key_count == 0) return -1;
    const int key = handover.keys[handover.key_first];
    handover.key_first = (handover.key_first + 1) % KEY_QUEUE_CAPACITY;
    --handover.key_count;
    return key;
}

void stop_handover(PageHandover& handover) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.stopping = true;
    }
    handover.changed.notify_all();
}
