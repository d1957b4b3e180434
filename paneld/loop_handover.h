// The one meeting point of the board's loop and every other thread (the API's workers, the
// state's writer). Commands go in through a queue of fixed capacity (full: refused at once)
// and wake the loop through one eventfd; the loop's answers, the acknowledged frame, the
// link's figures, key presses and what became of each notification come out as snapshots
// that a reader copies. The loop never waits for a reader: it holds the lock only to move a
// small record in or out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libpanel/link/board_link.h"
#include "paneld/canvas.h"
#include "paneld/content.h"
#include "paneld/limits.h"

enum CommandKind {
    COMMAND_NOTIFY,       // content: a notification
    COMMAND_PUT_APP,      // name, content: an app, new or replaced
    COMMAND_DELETE_APP,   // name
    COMMAND_NEXT,
    COMMAND_PREVIOUS,
    COMMAND_DISMISS,
};

struct LoopCommand {
    long ticket;                       // set by submit_command
    CommandKind kind;
    std::string name;
    ContentPointer content;
    LinkClock::time_point accepted;    // when the request came, for a notification's timing
    long drawing_us;                   // how long preparing it took
};

enum OutcomeCode {
    OUTCOME_DONE,        // notified (id), moved, dismissed, deleted
    OUTCOME_CREATED,     // a new app
    OUTCOME_REPLACED,    // an app of that name was replaced
    OUTCOME_NOT_FOUND,   // no app of that name; no notification to dismiss
    OUTCOME_FULL,        // the notification queue or the loop of apps holds all it can
};

struct CommandOutcome {
    long ticket;
    OutcomeCode code;
    long id;                   // COMMAND_NOTIFY: the notification's number
    long apps_generation;      // the loop of apps as it stands after the command
};

// What became of a notification, by its number.
enum NotificationState { NOTIFICATION_WAITING, NOTIFICATION_SENDING, NOTIFICATION_SHOWN, NOTIFICATION_ENDED };

struct NotificationProgress {
    long id;                   // 0: the slot is empty
    NotificationState state;
    long sends;                // sends of its first frame so far
    long shown_after_us;       // NOTIFICATION_SHOWN: from its request to its first frame's ACK
    long link_us;              // NOTIFICATION_SHOWN: from that frame's first send to its ACK
    long drawing_us;
};

// What the board shows and what it does.
enum ShowingKind { SHOWING_NOTHING, SHOWING_APP, SHOWING_NOTIFICATION };

// One board of the canvas, as its link stands.
struct BoardStatus {
    const char* name;             // as the command line gives it; lives as long as the run
    in_addr address;
    bool link_up;                 // it has not waited LINK_DOWN_AFTER for an acknowledgement
    long frames_sent;
    long frames_acknowledged;
    long resends;
    double round_trip_ms;         // its last frame acknowledged after one send; 0 before
};

// The board's figures, or for a wall of boards the wall's: up while every board is, the
// frames (datagrams) sent and acknowledged and the resends of all boards, the longest round
// trip of the last step.
struct LoopStatus {
    bool link_up;
    long frames_sent;
    long frames_acknowledged;
    long resends;
    double round_trip_ms;         // the last frame acknowledged after one send; 0 before
    int last_key;                 // index into remote_key_patterns, -1 before any
    long long last_key_at_ms;     // Unix milliseconds
    ShowingKind showing;
    char showing_name[MAX_APP_NAME_BYTES + 1];   // SHOWING_APP
    long showing_id;              // SHOWING_NOTIFICATION
    ContentKind showing_content;
    long long showing_since_ms;
    int apps;
    int notifications_waiting;
    long notifications_accepted;
    long notifications_shown;
    long notifications_refused;
    int board_count;              // 1, or the wall's boards
    BoardStatus boards[MAX_BOARDS];
};

// The last frame the board acknowledged: canvas_bytes of the canvas.
struct ScreenSnapshot {
    long count;                   // frames acknowledged so far; 0: none yet (the frame is dark)
    long long at_ms;              // Unix milliseconds of its ACK
    std::vector<std::uint8_t> pixels;
};

struct KeyEvent {
    long number;                  // from 1
    int key;                      // index into remote_key_patterns
    long long at_ms;
};

struct AppEntry {
    std::string name;
    ContentPointer content;
};
using AppList = std::vector<AppEntry>;

constexpr int OUTCOME_RING = 2 * COMMAND_QUEUE_CAPACITY;
constexpr int PROGRESS_RING = 128;
constexpr int KEY_RING = 32;

struct LoopHandover {
    std::mutex lock;
    std::condition_variable changed;       // an outcome, a notification's progress, stopping
    std::condition_variable screen_changed;   // a frame acknowledged, a key, stopping
    std::condition_variable apps_changed;  // the loop of apps changed (for the state's writer)
    std::condition_variable state_saved;   // the state's writer has written a generation
    int wake_fd;                           // eventfd: commands wait; -1 when closed
    bool stopping;

    // Into the loop: commands[(command_first + i) % capacity], i below command_count.
    LoopCommand commands[COMMAND_QUEUE_CAPACITY];
    int command_first;
    int command_count;
    long next_ticket;

    // Out of it.
    CommandOutcome outcomes[OUTCOME_RING];             // by ticket % OUTCOME_RING
    NotificationProgress progress[PROGRESS_RING];      // by id % PROGRESS_RING
    LoopStatus status;
    ScreenSnapshot screen;
    KeyEvent keys[KEY_RING];                           // by number % KEY_RING
    long key_count;
    long refused_before_the_loop;                      // notifications a front end refused itself
    std::shared_ptr<const AppList> apps;
    long apps_generation;
    long saved_generation;                             // written by the state's writer
};

// Makes the wake descriptor and clears the rest for a canvas. False (errno set) when it cannot.
bool open_loop_handover(LoopHandover& handover, const Canvas& canvas);
void close_loop_handover(LoopHandover& handover);

// --- The front ends' side ---

// Queues the command and wakes the loop; its ticket, or -1 when the queue is full or the loop
// is stopping.
long submit_command(LoopHandover& handover, LoopCommand&& command);

enum AnswerWait { ANSWER_CAME, ANSWER_LATE, ANSWER_STOPPING };

// Waits until the loop has answered the ticket or until passes.
AnswerWait await_outcome(LoopHandover& handover, long ticket, std::chrono::steady_clock::time_point until,
                         CommandOutcome& outcome);

// Waits until notification id is shown, or until passes; progress says what became of it.
AnswerWait await_shown(LoopHandover& handover, long id, std::chrono::steady_clock::time_point until,
                       NotificationProgress& progress);

// Waits until the state's writer has written generation, or until passes.
AnswerWait await_saved(LoopHandover& handover, long generation, std::chrono::steady_clock::time_point until);

// The loop's status; its refused notifications count those refused before the loop too.
LoopStatus status_snapshot(LoopHandover& handover);
// A front end refused a notification without handing it over (the queue was full).
void count_refused_notification(LoopHandover& handover);
void screen_snapshot(LoopHandover& handover, ScreenSnapshot& snapshot);
std::shared_ptr<const AppList> apps_snapshot(LoopHandover& handover);

// An event stream's wait: until a frame newer than seen_frames or a key after seen_keys has
// come, until passes, or until the loop stops (false).
bool await_screen_change(LoopHandover& handover, long seen_frames, long seen_keys,
                         std::chrono::steady_clock::time_point until);
// The number of keys pressed so far.
long keys_so_far(LoopHandover& handover);
// The keys after seen (the newest KEY_RING at most), oldest first.
std::vector<KeyEvent> keys_after(LoopHandover& handover, long seen);

// --- The loop's side ---

// Moves out the waiting commands, at most capacity, oldest first; resets the wake descriptor.
int take_commands(LoopHandover& handover, LoopCommand* into, int capacity);
void post_outcome(LoopHandover& handover, const CommandOutcome& outcome);
void post_progress(LoopHandover& handover, const NotificationProgress& progress);
void post_status(LoopHandover& handover, const LoopStatus& status);
void post_screen(LoopHandover& handover, const std::uint8_t* pixels, long count, long long at_ms);
void post_key(LoopHandover& handover, int key, long long at_ms);
// The apps' generation from now on (the first list posted is generation 1).
long post_apps(LoopHandover& handover, std::shared_ptr<const AppList> apps);

// --- The state's writer ---

// Waits until the apps are newer than seen or the loop stops; the newest list and its
// generation (false when stopping and nothing newer is left).
bool await_apps(LoopHandover& handover, long seen, std::shared_ptr<const AppList>& apps, long& generation);
void post_saved(LoopHandover& handover, long generation);

// Ends every wait; from then on commands are refused and waits return at once.
void stop_loop_handover(LoopHandover& handover);
