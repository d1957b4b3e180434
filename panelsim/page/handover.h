// The one meeting point of the board's loop and the page's threads: the newest frame goes
// to the page, key presses come back. Bounded both ways: a viewer copies the newest frame
// when it looks, so frames between two looks are skipped and nothing queues up; the key
// queue has a fixed size. The board never waits for a viewer: it holds the lock only to
// copy one frame in.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "libpanel/image/image.h"

// Key presses that may wait for the board at once; a press beyond them is refused.
constexpr int KEY_QUEUE_CAPACITY = 16;

using BoardClock = std::chrono::steady_clock;

// What the page shows of the board: the newest frame and where it came from.
struct BoardSnapshot {
    long frames;                  // frames taken so far, also the frame's sequence number; 0: none yet
    DisplayFrame frame;           // the newest frame; dark before the first
    sockaddr_in sender;           // where it came from (keys go back there)
    BoardClock::time_point arrived;
    long long arrived_unix_ms;    // the same moment on the system clock, which the browser shares
};

struct PageHandover {
    std::mutex lock;
    std::condition_variable changed;   // a newer frame came, or the page is stopping
    BoardSnapshot newest;
    bool stopping;
    // Indexes into remote_key_patterns, oldest first: keys[(key_first + i) % capacity].
    int keys[KEY_QUEUE_CAPACITY];
    int key_first;
    int key_count;                     // 0 to KEY_QUEUE_CAPACITY
    int wake_fd;                       // an eventfd, readable while keys may wait; -1 when closed
};

// Makes the wake descriptor and clears the rest. False (errno set) when it cannot be made.
bool open_handover(PageHandover& handover);
void close_handover(PageHandover& handover);

// The board: the frame it just took, from sender.
void publish_frame(PageHandover& handover, FrameView frame, const sockaddr_in& sender);

enum FrameWait { FRAME_NEWER, FRAME_NONE_NEWER, PAGE_STOPPING };

// A viewer: waits until a frame newer than seen has come (then snapshot holds it), until
// until, or until the page stops.
FrameWait wait_for_newer_frame(PageHandover& handover, long seen, BoardClock::time_point until,
                               BoardSnapshot& snapshot);

// A copy of what the board shows now.
BoardSnapshot current_snapshot(PageHandover& handover);

enum KeyRequest { KEY_QUEUED, KEY_NO_SENDER, KEY_QUEUE_FULL };

// The page: asks the board to send the key report of remote_key_patterns[key] to the
// last sender, and wakes the board's poll.
KeyRequest request_key(PageHandover& handover, int key);

// The board, once wake_fd is readable: the oldest waiting key, or -1 when none waits.
int take_key(PageHandover& handover);

// Ends every viewer's wait; from then on waits return at once.
void stop_handover(PageHandover& handover);
