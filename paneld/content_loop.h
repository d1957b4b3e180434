// The content of the board: the loop of apps, the notifications that interrupt it and where
// the item showing stands. Plain state that the board's loop drives with the time; nothing
// here draws, decodes, sends or waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "libpanel/link/board_link.h"
#include "paneld/content.h"
#include "paneld/limits.h"
#include "paneld/loop_handover.h"

using SystemClock = std::chrono::system_clock;

struct Notification {
    long id;
    ContentPointer content;
    LinkClock::time_point accepted;
    long drawing_us;
};

enum ItemKind { ITEM_IDLE, ITEM_APP, ITEM_NOTIFICATION };

// The frame of a step, for the acknowledgement that ends it.
struct StepTag {
    long serial;            // the item's
    long step;              // 0 for the item's first frame
    long notification_id;   // 0 for an app or nothing
    LinkClock::time_point accepted;   // the notification's request
    long drawing_us;                  // how long preparing the notification took
};

// Where the item showing stands.
struct Playback {
    ItemKind item;
    long serial;                       // a new one each time an item begins
    ContentPointer content;            // nullptr when nothing is showing
    long notification_id;              // ITEM_NOTIFICATION
    LinkClock::time_point began;
    long steps;                        // frames of the item sent so far
    bool first_acknowledged;
    bool last_acknowledged;            // the last frame sent is acknowledged
    LinkClock::time_point last_first_send;
    std::size_t frame_index;           // CONTENT_FRAMES: the frame last sent
    long plays_done;
    std::int32_t offset;               // CONTENT_SCROLL: the window's left column
    long crossings;                    // times the scroll has crossed the canvas
    long long clock_unit;              // CONTENT_CLOCK: the unit of the frame last sent
};

// What the content loop tells about notifications as they go; the callback may be nullptr.
struct ContentEvents {
    void* context;
    void (*notification)(void* context, const Notification& notification, NotificationState state);
};

struct ContentLoop {
    Canvas canvas;
    ContentEvents events;
    std::vector<AppEntry> apps;        // in their order; at most MAX_APPS
    std::size_t current_app;           // below apps.size(), 0 when there are none
    // The notification showing and those waiting: queue[(queue_first + i) % size], i below
    // queue_count; the first is the one showing.
    Notification queue[MAX_WAITING_NOTIFICATIONS + 1];
    int queue_first;
    int queue_count;
    long last_notification_id;
    long last_serial;
    Playback playback;
};

// Starts with the apps (at most MAX_APPS) and shows the first, or nothing.
void init_content_loop(ContentLoop& loop, const Canvas& canvas, std::vector<AppEntry> apps, const ContentEvents& events,
                       LinkClock::time_point now);

// Carries out a command; apps_changed tells whether the loop of apps changed.
OutcomeCode apply_command(ContentLoop& loop, LoopCommand& command, LinkClock::time_point now, long& id,
                          bool& apps_changed);

// Ends the item showing when its time is over, and begins the next; link_down: the board has
// acknowledged nothing for LINK_DOWN_AFTER (an item then ends without having been shown).
void end_finished_items(ContentLoop& loop, LinkClock::time_point now, bool link_down);

// True when the item showing has a frame to send now that has not been sent.
bool frame_wanted(const ContentLoop& loop, LinkClock::time_point now, SystemClock::time_point wall);

// Makes that frame into pixels (canvas_bytes) and moves the item on to it. False, changing
// nothing, when a clock's frame of the unit now is not ready yet.
bool make_frame(ContentLoop& loop, SystemClock::time_point wall, std::uint8_t* pixels, StepTag& tag);

// The frame just made has been sent (its step's first send).
void frame_sent(ContentLoop& loop, LinkClock::time_point now);

// The board acknowledged the frame of tag.
void frame_acknowledged(ContentLoop& loop, const StepTag& tag);

// The earliest moment at which the content changes by itself (a frame due, an item's time
// over); time_point::max() when nothing will.
LinkClock::time_point next_content_change(const ContentLoop& loop, LinkClock::time_point now,
                                          SystemClock::time_point wall);

// The notification showing, or nullptr.
const Notification* notification_showing(const ContentLoop& loop);
inline int notifications_waiting(const ContentLoop& loop) { return loop.queue_count > 0 ? loop.queue_count - 1 : 0; }
