#include "paneld/content_loop.h"

#include <algorithm>
#include <cstring>

#include "paneld/clock_faces.h"

namespace {

using std::chrono::milliseconds;

// A clock whose frame of the unit now is not ready is looked at again this soon.
constexpr auto CLOCK_RETRY = milliseconds(5);

constexpr int QUEUE_SIZE = MAX_WAITING_NOTIFICATIONS + 1;

Notification& queue_front(ContentLoop& loop) { return loop.queue[loop.queue_first]; }

void tell(ContentLoop& loop, const Notification& notification, NotificationState state) {
    if (loop.events.notification != nullptr) loop.events.notification(loop.events.context, notification, state);
}

// Where a scroll's window begins: over the dark canvas at its picture's start, or for one that
// moves right, at its end (the text followed by the dark canvas).
std::int32_t first_scroll_offset(const PreparedContent& content) {
    if (!content.rightward) return 0;
    return std::max<std::int32_t>(0, content.picture_width - wall_width(content.canvas));
}

// Moves the scroll's window a column on, wrapping round; true when it has crossed the canvas
// once more (it is back where it began).
bool step_scroll(const PreparedContent& content, std::int32_t& offset) {
    if (content.rightward) {
        offset = offset > 0 ? offset - 1 : std::max<std::int32_t>(0, content.picture_width - 1);
    } else if (++offset >= content.picture_width) {
        offset = 0;
    }
    return offset == first_scroll_offset(content);
}

void begin_item(ContentLoop& loop, ItemKind item, ContentPointer content, long notification_id, LinkClock::time_point now) {
    Playback& playback = loop.playback;
    playback = Playback{};
    playback.item = item;
    playback.serial = ++loop.last_serial;
    playback.content = std::move(content);
    playback.notification_id = notification_id;
    playback.began = now;
    playback.clock_unit = -1;
}

// Begins what is to show now: the first notification, else the current app, else nothing.
void begin_current(ContentLoop& loop, LinkClock::time_point now) {
    if (loop.queue_count > 0) {
        Notification& notification = queue_front(loop);
        begin_item(loop, ITEM_NOTIFICATION, notification.content, notification.id, now);
        tell(loop, notification, NOTIFICATION_SENDING);
    } else if (!loop.apps.empty()) {
        begin_item(loop, ITEM_APP, loop.apps[loop.current_app].content, 0, now);
    } else {
        begin_item(loop, ITEM_IDLE, nullptr, 0, now);
    }
}

// The showing notification is over: the next one, or the app it interrupted from its start.
void end_notification(ContentLoop& loop, LinkClock::time_point now) {
    Notification& notification = queue_front(loop);
    if (!loop.playback.first_acknowledged) tell(loop, notification, NOTIFICATION_ENDED);
    notification = Notification{};
    loop.queue_first = (loop.queue_first + 1) % QUEUE_SIZE;
    --loop.queue_count;
    begin_current(loop, now);
}

// Moves the loop of apps by step (1 or -1); what shows changes only when an app shows.
void step_apps(ContentLoop& loop, int step, LinkClock::time_point now) {
    if (loop.apps.empty()) return;
    const std::size_t count = loop.apps.size();
    loop.current_app = step > 0 ? (loop.current_app + 1) % count : (loop.current_app + count - 1) % count;
    if (loop.playback.item == ITEM_APP) begin_current(loop, now);
}

std::size_t app_index(const ContentLoop& loop, const std::string& name) {
    for (std::size_t i = 0; i < loop.apps.size(); ++i) {
        if (loop.apps[i].name == name) return i;
    }
    return loop.apps.size();
}

OutcomeCode notify(ContentLoop& loop, LoopCommand& command, LinkClock::time_point now, long& id) {
    if (loop.queue_count == QUEUE_SIZE) return OUTCOME_FULL;
    id = ++loop.last_notification_id;
    Notification& notification = loop.queue[(loop.queue_first + loop.queue_count) % QUEUE_SIZE];
    notification = {id, std::move(command.content), command.accepted, command.drawing_us};
    ++loop.queue_count;
    tell(loop, notification, NOTIFICATION_WAITING);
    if (loop.queue_count == 1) begin_current(loop, now);
    return OUTCOME_DONE;
}

OutcomeCode put_app(ContentLoop& loop, LoopCommand& command, LinkClock::time_point now) {
    const std::size_t index = app_index(loop, command.name);
    if (index < loop.apps.size()) {
        loop.apps[index].content = std::move(command.content);
        if (loop.playback.item == ITEM_APP && loop.current_app == index) begin_current(loop, now);
        return OUTCOME_REPLACED;
    }
    if (loop.apps.size() >= MAX_APPS) return OUTCOME_FULL;
    loop.apps.push_back({std::move(command.name), std::move(command.content)});
    if (loop.playback.item == ITEM_IDLE) begin_current(loop, now);
    return OUTCOME_CREATED;
}

OutcomeCode delete_app(ContentLoop& loop, const std::string& name, LinkClock::time_point now) {
    const std::size_t index = app_index(loop, name);
    if (index == loop.apps.size()) return OUTCOME_NOT_FOUND;
    loop.apps.erase(loop.apps.begin() + static_cast<std::ptrdiff_t>(index));
    const bool was_showing = loop.playback.item == ITEM_APP && loop.current_app == index;
    if (index < loop.current_app) --loop.current_app;
    if (loop.current_app >= loop.apps.size()) loop.current_app = 0;
    if (was_showing) begin_current(loop, now);
    return OUTCOME_DONE;
}

bool time_is_over(const Playback& playback, LinkClock::time_point now, bool link_down) {
    const PreparedContent& content = *playback.content;
    if (now - playback.began < milliseconds(content.show.duration_ms)) return false;
    if (link_down) return true;
    if (!playback.first_acknowledged) return false;
    return content.kind != CONTENT_SCROLL || playback.crossings >= content.show.repeat;
}

// CONTENT_FRAMES: the frame after the one last sent, or -1 when the plays are over.
long next_frame_index(const Playback& playback) {
    const PreparedContent& content = *playback.content;
    const std::size_t count = frame_count(content);
    if (playback.frame_index + 1 < count) return static_cast<long>(playback.frame_index + 1);
    if (count > 1 && (content.plays == 0 || playback.plays_done + 1 < content.plays)) return 0;
    return -1;
}

// When the frame last sent may give way to the next, for frames and scrolls.
LinkClock::time_point next_step_time(const Playback& playback) {
    const PreparedContent& content = *playback.content;
    const long hold = content.kind == CONTENT_FRAMES ? content.delays_ms[playback.frame_index] : content.show.pace_ms;
    return playback.last_first_send + milliseconds(hold);
}

LinkClock::time_point steady_moment(SystemClock::time_point moment, LinkClock::time_point now,
                                    SystemClock::time_point wall) {
    return now + std::chrono::duration_cast<LinkClock::duration>(moment - wall);
}

}  // namespace

void init_content_loop(ContentLoop& loop, const Canvas& canvas, std::vector<AppEntry> apps, const ContentEvents& events,
                       LinkClock::time_point now) {
    loop.canvas = canvas;
    loop.events = events;
    loop.apps = std::move(apps);
    loop.apps.reserve(MAX_APPS);
    loop.current_app = 0;
    loop.queue_first = 0;
    loop.queue_count = 0;
    loop.last_notification_id = 0;
    loop.last_serial = 0;
    begin_current(loop, now);
}

OutcomeCode apply_command(ContentLoop& loop, LoopCommand& command, LinkClock::time_point now, long& id,
                          bool& apps_changed) {
    id = 0;
    apps_changed = false;
    OutcomeCode code = OUTCOME_DONE;
    switch (command.kind) {
    case COMMAND_NOTIFY: return notify(loop, command, now, id);
    case COMMAND_PUT_APP: code = put_app(loop, command, now); break;
    case COMMAND_DELETE_APP: code = delete_app(loop, command.name, now); break;
    case COMMAND_NEXT: step_apps(loop, 1, now); return OUTCOME_DONE;
    case COMMAND_PREVIOUS: step_apps(loop, -1, now); return OUTCOME_DONE;
    case COMMAND_DISMISS:
        if (loop.playback.item != ITEM_NOTIFICATION) return OUTCOME_NOT_FOUND;
        end_notification(loop, now);
        return OUTCOME_DONE;
    }
    apps_changed = code == OUTCOME_CREATED || code == OUTCOME_REPLACED || code == OUTCOME_DONE;
    return code;
}

void end_finished_items(ContentLoop& loop, LinkClock::time_point now, bool link_down) {
    // Each item ends at most once a call: a new one begins now, and its time has not passed.
    const Playback& playback = loop.playback;
    if (playback.item == ITEM_IDLE || !time_is_over(playback, now, link_down)) return;
    if (playback.item == ITEM_NOTIFICATION) {
        if (!playback.content->show.hold) end_notification(loop, now);
    } else if (loop.apps.size() > 1) {
        step_apps(loop, 1, now);
    }
}

bool frame_wanted(const ContentLoop& loop, LinkClock::time_point now, SystemClock::time_point wall) {
    const Playback& playback = loop.playback;
    if (playback.steps == 0) return true;
    if (playback.item == ITEM_IDLE) return false;
    const PreparedContent& content = *playback.content;
    switch (content.kind) {
    case CONTENT_CLOCK: return clock_unit_at(*content.clock, wall) != playback.clock_unit;
    case CONTENT_FRAMES:
        if (next_frame_index(playback) < 0) return false;
        [[fallthrough]];
    case CONTENT_SCROLL: return playback.last_acknowledged && now >= next_step_time(playback);
    }
    return false;
}

bool make_frame(ContentLoop& loop, SystemClock::time_point wall, std::uint8_t* pixels, StepTag& tag) {
    Playback& playback = loop.playback;
    const std::size_t bytes = wall_bytes(loop.canvas);
    tag = {playback.serial, playback.steps, playback.notification_id, {}, 0};
    if (const Notification* notification = notification_showing(loop)) {
        tag.accepted = notification->accepted;
        tag.drawing_us = notification->drawing_us;
    }
    if (playback.item == ITEM_IDLE) {
        std::memset(pixels, 0, bytes);
        return true;
    }
    const PreparedContent& content = *playback.content;
    switch (content.kind) {
    case CONTENT_CLOCK: {
        const long long unit = clock_unit_at(*content.clock, wall);
        if (!take_clock_frame(*content.clock, unit, pixels)) return false;
        playback.clock_unit = unit;
        return true;
    }
    case CONTENT_FRAMES: {
        if (playback.steps > 0) {
            const long next = std::max(next_frame_index(playback), 0L);
            if (next == 0) ++playback.plays_done;
            playback.frame_index = static_cast<std::size_t>(next);
        }
        std::memcpy(pixels, frame_pixels(content, playback.frame_index), bytes);
        return true;
    }
    case CONTENT_SCROLL: {
        if (playback.steps == 0) playback.offset = first_scroll_offset(content);
        if (playback.steps > 0 && step_scroll(content, playback.offset)) ++playback.crossings;
        cut_scroll_window(scroll_picture(content), playback.offset, loop.canvas, pixels);
        return true;
    }
    }
    return false;
}

void frame_sent(ContentLoop& loop, LinkClock::time_point now) {
    Playback& playback = loop.playback;
    ++playback.steps;
    playback.last_acknowledged = false;
    playback.last_first_send = now;
}

void frame_acknowledged(ContentLoop& loop, const StepTag& tag) {
    Playback& playback = loop.playback;
    if (tag.serial != playback.serial || tag.step + 1 != playback.steps) return;
    playback.last_acknowledged = true;
    if (tag.step == 0) playback.first_acknowledged = true;
}

LinkClock::time_point next_content_change(const ContentLoop& loop, LinkClock::time_point now,
                                          SystemClock::time_point wall) {
    const Playback& playback = loop.playback;
    if (playback.steps == 0) return now;
    if (playback.item == ITEM_IDLE) return LinkClock::time_point::max();
    const PreparedContent& content = *playback.content;
    LinkClock::time_point next = LinkClock::time_point::max();
    const bool may_end = playback.item == ITEM_NOTIFICATION ? !content.show.hold : loop.apps.size() > 1;
    if (may_end) next = playback.began + milliseconds(content.show.duration_ms);
    switch (content.kind) {
    case CONTENT_CLOCK: {
        const long long unit = clock_unit_at(*content.clock, wall);
        if (unit != playback.clock_unit) return std::min(next, now + CLOCK_RETRY);
        const SystemClock::time_point boundary{std::chrono::seconds(unit + content.clock->unit_seconds)};
        return std::min(next, steady_moment(boundary, now, wall));
    }
    case CONTENT_FRAMES:
        if (next_frame_index(playback) < 0) return next;
        [[fallthrough]];
    case CONTENT_SCROLL:
        if (playback.last_acknowledged) next = std::min(next, next_step_time(playback));
        return next;
    }
    return next;
}

const Notification* notification_showing(const ContentLoop& loop) {
    return loop.playback.item == ITEM_NOTIFICATION ? &loop.queue[loop.queue_first] : nullptr;
}
