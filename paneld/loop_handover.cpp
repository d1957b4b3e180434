#include "paneld/loop_handover.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace {

using Steady = std::chrono::steady_clock;

void wake_loop(LoopHandover& handover) {
    const std::uint64_t one = 1;
    // The counter cannot overflow at COMMAND_QUEUE_CAPACITY commands; a failed write leaves
    // the command for the next wake.
    ssize_t ignored = write(handover.wake_fd, &one, sizeof one);
    (void)ignored;
}

AnswerWait wait_on(LoopHandover& handover, std::unique_lock<std::mutex>& hold, Steady::time_point until,
                   const auto& done) {
    handover.changed.wait_until(hold, until, [&] { return handover.stopping || done(); });
    if (done()) return ANSWER_CAME;
    return handover.stopping ? ANSWER_STOPPING : ANSWER_LATE;
}

}  // namespace

bool open_loop_handover(LoopHandover& handover, const Canvas& canvas) {
    handover.stopping = false;
    handover.command_first = 0;
    handover.command_count = 0;
    handover.next_ticket = 1;
    for (CommandOutcome& outcome : handover.outcomes) outcome = {0, OUTCOME_DONE, 0, 0};
    for (NotificationProgress& progress : handover.progress) progress = {};
    std::memset(&handover.status, 0, sizeof handover.status);
    handover.status.link_up = true;
    handover.status.last_key = -1;
    handover.screen.count = 0;
    handover.screen.at_ms = 0;
    handover.screen.pixels.assign(wall_bytes(canvas), 0);
    handover.key_count = 0;
    handover.refused_before_the_loop = 0;
    handover.apps = std::make_shared<const AppList>();
    handover.apps_generation = 0;
    handover.saved_generation = 0;
    handover.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return handover.wake_fd >= 0;
}

void close_loop_handover(LoopHandover& handover) {
    if (handover.wake_fd >= 0) close(handover.wake_fd);
    handover.wake_fd = -1;
}

long submit_command(LoopHandover& handover, LoopCommand&& command) {
    long ticket = -1;
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        if (handover.stopping || handover.command_count == COMMAND_QUEUE_CAPACITY) return -1;
        ticket = handover.next_ticket++;
        command.ticket = ticket;
        handover.commands[(handover.command_first + handover.command_count) % COMMAND_QUEUE_CAPACITY] =
            std::move(command);
        ++handover.command_count;
    }
    wake_loop(handover);
    return ticket;
}

AnswerWait await_outcome(LoopHandover& handover, long ticket, Steady::time_point until, CommandOutcome& outcome) {
    std::unique_lock<std::mutex> hold(handover.lock);
    const CommandOutcome& slot = handover.outcomes[ticket % OUTCOME_RING];
    const AnswerWait wait = wait_on(handover, hold, until, [&] { return slot.ticket == ticket; });
    if (wait == ANSWER_CAME) outcome = slot;
    return wait;
}

AnswerWait await_shown(LoopHandover& handover, long id, Steady::time_point until, NotificationProgress& progress) {
    std::unique_lock<std::mutex> hold(handover.lock);
    const NotificationProgress& slot = handover.progress[id % PROGRESS_RING];
    const AnswerWait wait = wait_on(handover, hold, until, [&] {
        return slot.id == id && (slot.state == NOTIFICATION_SHOWN || slot.state == NOTIFICATION_ENDED);
    });
    progress = slot.id == id ? slot : NotificationProgress{id, NOTIFICATION_ENDED, 0, 0, 0, 0};
    if (wait == ANSWER_CAME && progress.state == NOTIFICATION_ENDED) return ANSWER_LATE;
    return wait;
}

AnswerWait await_saved(LoopHandover& handover, long generation, Steady::time_point until) {
    std::unique_lock<std::mutex> hold(handover.lock);
    handover.state_saved.wait_until(hold, until, [&] { return handover.saved_generation >= generation; });
    return handover.saved_generation >= generation ? ANSWER_CAME : ANSWER_LATE;
}

LoopStatus status_snapshot(LoopHandover& handover) {
    std::lock_guard<std::mutex> hold(handover.lock);
    LoopStatus status = handover.status;
    status.notifications_refused += handover.refused_before_the_loop;
    return status;
}

void count_refused_notification(LoopHandover& handover) {
    std::lock_guard<std::mutex> hold(handover.lock);
    ++handover.refused_before_the_loop;
}

void screen_snapshot(LoopHandover& handover, ScreenSnapshot& snapshot) {
    std::lock_guard<std::mutex> hold(handover.lock);
    snapshot.count = handover.screen.count;
    snapshot.at_ms = handover.screen.at_ms;
    snapshot.pixels = handover.screen.pixels;
}

std::shared_ptr<const AppList> apps_snapshot(LoopHandover& handover) {
    std::lock_guard<std::mutex> hold(handover.lock);
    return handover.apps;
}

bool await_screen_change(LoopHandover& handover, long seen_frames, long seen_keys, Steady::time_point until) {
    std::unique_lock<std::mutex> hold(handover.lock);
    handover.screen_changed.wait_until(hold, until, [&] {
        return handover.stopping || handover.screen.count != seen_frames || handover.key_count != seen_keys;
    });
    return !handover.stopping;
}

long keys_so_far(LoopHandover& handover) {
    std::lock_guard<std::mutex> hold(handover.lock);
    return handover.key_count;
}

std::vector<KeyEvent> keys_after(LoopHandover& handover, long seen) {
    std::lock_guard<std::mutex> hold(handover.lock);
    std::vector<KeyEvent> keys;
    const long first = std::max(seen + 1, handover.key_count - KEY_RING + 1);
    for (long number = first; number <= handover.key_count; ++number) keys.push_back(handover.keys[number % KEY_RING]);
    return keys;
}

int take_commands(LoopHandover& handover, LoopCommand* into, int capacity) {
    // The counter first: a command queued after this writes it again, so none is missed.
    std::uint64_t count = 0;
    ssize_t ignored = read(handover.wake_fd, &count, sizeof count);
    (void)ignored;
    std::lock_guard<std::mutex> hold(handover.lock);
    int taken = 0;
    for (; taken < capacity && handover.command_count > 0; ++taken) {
        into[taken] = std::move(handover.commands[handover.command_first]);
        handover.command_first = (handover.command_first + 1) % COMMAND_QUEUE_CAPACITY;
        --handover.command_count;
    }
    return taken;
}

void post_outcome(LoopHandover& handover, const CommandOutcome& outcome) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.outcomes[outcome.ticket % OUTCOME_RING] = outcome;
    }
    handover.changed.notify_all();
}

void post_progress(LoopHandover& handover, const NotificationProgress& progress) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.progress[progress.id % PROGRESS_RING] = progress;
    }
    handover.changed.notify_all();
}

void post_status(LoopHandover& handover, const LoopStatus& status) {
    std::lock_guard<std::mutex> hold(handover.lock);
    handover.status = status;
}

void post_screen(LoopHandover& handover, const std::uint8_t* pixels, long count, long long at_ms) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        std::memcpy(handover.screen.pixels.data(), pixels, handover.screen.pixels.size());
        handover.screen.count = count;
        handover.screen.at_ms = at_ms;
    }
    // Cheap when no viewer waits: viewers pacing themselves are not waiting.
    handover.screen_changed.notify_all();
}

void post_key(LoopHandover& handover, int key, long long at_ms) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        const long number = ++handover.key_count;
        handover.keys[number % KEY_RING] = {number, key, at_ms};
    }
    handover.screen_changed.notify_all();
}

long post_apps(LoopHandover& handover, std::shared_ptr<const AppList> apps) {
    long generation = 0;
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.apps.swap(apps);
        generation = ++handover.apps_generation;
    }
    handover.apps_changed.notify_all();
    // The list replaced is released here, outside the lock.
    return generation;
}

bool await_apps(LoopHandover& handover, long seen, std::shared_ptr<const AppList>& apps, long& generation) {
    std::unique_lock<std::mutex> hold(handover.lock);
    handover.apps_changed.wait(hold, [&] { return handover.stopping || handover.apps_generation != seen; });
    if (handover.apps_generation == seen) return false;
    apps = handover.apps;
    generation = handover.apps_generation;
    return true;
}

void post_saved(LoopHandover& handover, long generation) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.saved_generation = std::max(handover.saved_generation, generation);
    }
    handover.state_saved.notify_all();
}

void stop_loop_handover(LoopHandover& handover) {
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.stopping = true;
    }
    handover.changed.notify_all();
    handover.screen_changed.notify_all();
    handover.apps_changed.notify_all();
}
