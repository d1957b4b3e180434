#include "paneld/board_loop.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "libpanel/link/remote_keys.h"
#include "paneld/content_loop.h"
#include "paneld/key_actions.h"

namespace {

using std::chrono::milliseconds;

constexpr char OWN_FRAME_MESSAGE[] =
    "paneld: the board's address %s is this machine: port %d is paneld's own. "
    "Use a board on another host, or panelsim in a namespace of its own "
    "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";

struct BoardLoop {
    BoardLink* link;
    LoopHandover* handover;
    Canvas canvas;
    int signal_fd;
    int watch_fd;                            // an epoll set of the link's socket, the wake and signal descriptors
    ContentLoop content;
    // Canvas pictures: step_pixels[step_buffer] is the step's, in flight or the last acknowledged;
    // the next is made in the other, so that the one acknowledged is published after the next
    // has gone.
    std::vector<std::uint8_t> step_pixels[2];
    int step_buffer;
    bool in_flight;                          // a step awaits its acknowledgement
    StepTag tag;                             // the step's
    long steps_acknowledged;
    bool link_down;
    bool stopping;
    int status;
    LoopStatus published;
    long published_sends;                    // of the notification's first frame, as last posted
    const char* failed_system_call;          // reported once until the board answers again
    LoopCommand commands[COMMAND_QUEUE_CAPACITY];
};

long long unix_ms(SystemClock::time_point moment) {
    return std::chrono::duration_cast<milliseconds>(moment.time_since_epoch()).count();
}

long long unix_ms_of(LinkClock::time_point moment) {
    return unix_ms(SystemClock::now() + std::chrono::duration_cast<SystemClock::duration>(moment - LinkClock::now()));
}

long elapsed_us(LinkClock::time_point from, LinkClock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

// --- What the content loop and the link tell ---

void on_notification(void* context, const Notification& notification, NotificationState state) {
    BoardLoop& loop = *static_cast<BoardLoop*>(context);
    post_progress(*loop.handover, {notification.id, state, 0, 0, 0, notification.drawing_us});
    if (state == NOTIFICATION_SENDING) loop.published_sends = -1;
}

void run_command(BoardLoop& loop, LoopCommand& command, LinkClock::time_point now) {
    long id = 0;
    bool apps_changed = false;
    const OutcomeCode code = apply_command(loop.content, command, now, id, apps_changed);
    long generation = 0;
    if (apps_changed) generation = post_apps(*loop.handover, std::make_shared<AppList>(loop.content.apps));
    if (command.kind == COMMAND_NOTIFY) {
        if (code == OUTCOME_DONE) ++loop.published.notifications_accepted;
        else ++loop.published.notifications_refused;
    }
    if (command.ticket > 0) post_outcome(*loop.handover, {command.ticket, code, id, generation});
}

void on_key_report(void* context, int, const std::uint8_t* timings, int count) {
    BoardLoop& loop = *static_cast<BoardLoop*>(context);
    const int key = matching_key(timings, count);
    if (key < 0) return;
    const long long at = unix_ms(SystemClock::now());
    loop.published.last_key = key;
    loop.published.last_key_at_ms = at;
    post_key(*loop.handover, key, at);
    LoopCommand command = {};
    switch (key_action(key)) {
    case KEY_NEXT: command.kind = COMMAND_NEXT; break;
    case KEY_PREVIOUS: command.kind = COMMAND_PREVIOUS; break;
    case KEY_DISMISS: command.kind = COMMAND_DISMISS; break;
    case KEY_IGNORED: return;
    }
    run_command(loop, command, LinkClock::now());
}

void on_answered_again(void* context, int board, LinkClock::duration silence) {
    BoardLoop& loop = *static_cast<BoardLoop*>(context);
    const double seconds = std::chrono::duration<double>(silence).count();
    if (loop.link_down) std::fprintf(stderr, "paneld: %s answers again after %.1f s\n", loop.link->boards[board].name, seconds);
}

void on_own_frame(void* context, int board) {
    BoardLoop& loop = *static_cast<BoardLoop*>(context);
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &loop.link->boards[board].address.sin_addr, address, sizeof address);
    std::fprintf(stderr, OWN_FRAME_MESSAGE, address, DISPLAY_PORT);
    loop.stopping = true;
    loop.status = 1;
}

void on_system_error(void* context, const char* what) {
    BoardLoop& loop = *static_cast<BoardLoop*>(context);
    if (loop.failed_system_call == what) return;
    loop.failed_system_call = what;
    std::fprintf(stderr, "paneld: %s: %s\n", what, std::strerror(errno));
}

// --- The steps ---

// What an acknowledgement tells the front ends: the frame on the screen, a notification shown.
struct Acknowledged {
    int buffer;
    StepTag tag;
    long sends;
    LinkClock::time_point first_send;
    LinkClock::time_point at;
};

// The sends of the step by the board that needed most; for one board, its own.
long most_sends(const BoardLink& link) {
    long sends = 0;
    for (int i = 0; i < link.board_count; ++i) sends = std::max<long>(sends, link.boards[i].sends);
    return sends;
}

// When the step ended: the last board's acknowledgement.
LinkClock::time_point last_acknowledgement(const BoardLink& link) {
    LinkClock::time_point last = link.boards[0].last_ack;
    for (int i = 1; i < link.board_count; ++i) last = std::max(last, link.boards[i].last_ack);
    return last;
}

Acknowledged take_acknowledgement(BoardLoop& loop) {
    loop.in_flight = false;
    loop.failed_system_call = nullptr;
    ++loop.steps_acknowledged;
    const LinkBoard& board = loop.link->boards[0];
    frame_acknowledged(loop.content, loop.tag);
    return {loop.step_buffer, loop.tag, most_sends(*loop.link), board.first_send, last_acknowledgement(*loop.link)};
}

void publish_acknowledgement(BoardLoop& loop, const Acknowledged& acknowledged) {
    post_screen(*loop.handover, loop.step_pixels[acknowledged.buffer].data(), loop.steps_acknowledged,
                unix_ms_of(acknowledged.at));
    const StepTag& tag = acknowledged.tag;
    if (tag.notification_id != 0 && tag.step == 0) {
        post_progress(*loop.handover, {tag.notification_id, NOTIFICATION_SHOWN, acknowledged.sends,
                                       elapsed_us(tag.accepted, acknowledged.at),
                                       elapsed_us(acknowledged.first_send, acknowledged.at), tag.drawing_us});
        ++loop.published.notifications_shown;
    }
}

void start_frame_step(BoardLoop& loop, LinkClock::time_point now, SystemClock::time_point wall) {
    StepTag tag;
    const int buffer = 1 - loop.step_buffer;
    std::uint8_t* pixels = loop.step_pixels[buffer].data();
    if (!make_frame(loop.content, wall, pixels, tag)) return;
    start_wall_step(*loop.link, loop.canvas, CanvasView(pixels, wall_bytes(loop.canvas)));
    loop.step_buffer = buffer;
    loop.in_flight = true;
    loop.tag = tag;
    frame_sent(loop.content, now);
}

// A board that has waited LINK_DOWN_AFTER for its acknowledgement.
bool board_is_down(const BoardLoop& loop, LinkClock::time_point now) {
    const int waiting = longest_waiting_board(*loop.link, now);
    return waiting >= 0 && board_silence(loop.link->boards[waiting], now) >= LINK_DOWN_AFTER;
}

void note_link_state(BoardLoop& loop, LinkClock::time_point now) {
    const bool down = loop.in_flight && board_is_down(loop, now);
    if (down && !loop.link_down) {
        const int waiting = longest_waiting_board(*loop.link, now);
        std::fprintf(stderr, "paneld: no acknowledgement from %s for 3 s: the link is down; resending every second\n",
                     loop.link->boards[waiting].name);
    }
    loop.link_down = down;
}

// A new frame goes out once the last step is done (and its late acknowledgements are past);
// while the board is down, at once in its place, so that the board shows what is current
// when it answers again.
void send_wanted_frame(BoardLoop& loop, LinkClock::time_point now, SystemClock::time_point wall) {
    if (!frame_wanted(loop.content, now, wall)) return;
    if (loop.in_flight ? loop.link_down : now >= next_step_ready_time(*loop.link)) start_frame_step(loop, now, wall);
}

// --- What is published ---

// Each board's figures, and the whole canvas's: their sums, the longest round trip.
void note_board_figures(BoardLoop& loop, LoopStatus& status, LinkClock::time_point now) {
    status.link_up = !loop.link_down;
    status.frames_sent = status.frames_acknowledged = status.resends = 0;
    status.round_trip_ms = 0;
    status.board_count = loop.link->board_count;
    for (int i = 0; i < loop.link->board_count; ++i) {
        const LinkBoard& board = loop.link->boards[i];
        BoardStatus& figures = status.boards[i];
        figures.name = board.name;
        figures.address = board.address.sin_addr;
        figures.link_up = !(loop.in_flight && board_silence(board, now) >= LINK_DOWN_AFTER);
        figures.frames_sent = board.frames_sent;
        figures.frames_acknowledged = board.steps_acknowledged;
        figures.resends = board.resends;
        figures.round_trip_ms = std::chrono::duration<double, std::milli>(board.round_trip).count();
        status.frames_sent += figures.frames_sent;
        status.frames_acknowledged += figures.frames_acknowledged;
        status.resends += figures.resends;
        status.round_trip_ms = std::max(status.round_trip_ms, figures.round_trip_ms);
    }
}

void publish_status(BoardLoop& loop) {
    LoopStatus& status = loop.published;
    note_board_figures(loop, status, LinkClock::now());
    const Playback& playback = loop.content.playback;
    status.showing = playback.item == ITEM_APP ? SHOWING_APP
                     : playback.item == ITEM_NOTIFICATION ? SHOWING_NOTIFICATION
                                                          : SHOWING_NOTHING;
    status.showing_name[0] = '\0';
    if (playback.item == ITEM_APP) {
        const std::string& name = loop.content.apps[loop.content.current_app].name;
        std::snprintf(status.showing_name, sizeof status.showing_name, "%s", name.c_str());
    }
    status.showing_id = playback.notification_id;
    status.showing_content = playback.content != nullptr ? playback.content->kind : CONTENT_FRAMES;
    status.showing_since_ms = unix_ms_of(playback.began);
    status.apps = static_cast<int>(loop.content.apps.size());
    status.notifications_waiting = notifications_waiting(loop.content);
    post_status(*loop.handover, status);
    // The sends of a notification's first frame, for a front end that waits for it.
    const long sends = most_sends(*loop.link);
    if (loop.in_flight && loop.tag.notification_id != 0 && loop.tag.step == 0 && sends != loop.published_sends) {
        loop.published_sends = sends;
        post_progress(*loop.handover, {loop.tag.notification_id, NOTIFICATION_SENDING, sends, 0, 0, 0});
    }
}

// --- The wait ---

LinkClock::time_point next_deadline(const BoardLoop& loop, LinkClock::time_point now, SystemClock::time_point wall) {
    LinkClock::time_point next = std::min(next_resend_time(*loop.link), next_content_change(loop.content, now, wall));
    // A frame held back by late acknowledgements goes once they are past (one that could go
    // now has gone, or waits for a clock's face, which next_content_change knows).
    const LinkClock::time_point ready = next_step_ready_time(*loop.link);
    if (!loop.in_flight && ready > now && frame_wanted(loop.content, now, wall)) next = std::min(next, ready);
    if (loop.in_flight && !loop.link_down) {
        const int waiting = longest_waiting_board(*loop.link, now);
        if (waiting >= 0) next = std::min(next, loop.link->boards[waiting].first_send + LINK_DOWN_AFTER);
    }
    return next;
}

enum Ready { READY_LINK = 1, READY_COMMANDS = 2, READY_SIGNAL = 4 };

// The descriptors the loop waits on, in one epoll set: a wait costs the same as on the socket
// alone. False (errno set) when the set cannot be made.
bool watch_descriptors(BoardLoop& loop) {
    loop.watch_fd = epoll_create1(EPOLL_CLOEXEC);
    if (loop.watch_fd < 0) return false;
    const struct {
        int fd;
        Ready ready;
    } watched[] = {{loop.link->socket, READY_LINK}, {loop.handover->wake_fd, READY_COMMANDS}, {loop.signal_fd, READY_SIGNAL}};
    for (const auto& descriptor : watched) {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u32 = descriptor.ready;
        if (epoll_ctl(loop.watch_fd, EPOLL_CTL_ADD, descriptor.fd, &event) != 0) return false;
    }
    return true;
}

// Waits until something is readable or the deadline; false when the wait fails.
bool wait_for_work(const BoardLoop& loop, LinkClock::time_point deadline, int& ready) {
    int timeout = -1;
    if (deadline != LinkClock::time_point::max()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - LinkClock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }
    epoll_event events[3];
    ready = 0;
    const int count = epoll_wait(loop.watch_fd, events, 3, timeout);
    if (count < 0) return errno == EINTR;
    for (int i = 0; i < count; ++i) ready |= static_cast<int>(events[i].data.u32);
    return true;
}

void take_signal(BoardLoop& loop) {
    signalfd_siginfo info;
    if (read(loop.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) loop.stopping = true;
}

void run_commands(BoardLoop& loop, LinkClock::time_point now) {
    const int count = take_commands(*loop.handover, loop.commands, COMMAND_QUEUE_CAPACITY);
    for (int i = 0; i < count; ++i) {
        run_command(loop, loop.commands[i], now);
        loop.commands[i] = LoopCommand{};   // its content goes when the loop lets it go
    }
}

// An acknowledgement's way: the next frame goes at once, what was shown is published after.
void on_step_done(BoardLoop& loop, LinkClock::time_point now, SystemClock::time_point wall) {
    const Acknowledged acknowledged = take_acknowledgement(loop);
    loop.link_down = false;
    end_finished_items(loop.content, now, false);
    send_wanted_frame(loop, now, wall);
    publish_acknowledgement(loop, acknowledged);
}

void run(BoardLoop& loop) {
    int ready = READY_LINK | READY_COMMANDS;
    while (!loop.stopping) {
        if (ready & READY_LINK) take_replies(*loop.link);
        const LinkClock::time_point now = LinkClock::now();
        const SystemClock::time_point wall = SystemClock::now();
        if (loop.in_flight && step_done(*loop.link)) on_step_done(loop, now, wall);
        if (ready & READY_SIGNAL) take_signal(loop);
        if (ready & READY_COMMANDS) run_commands(loop, now);
        if (loop.stopping) break;
        note_link_state(loop, now);
        end_finished_items(loop.content, now, loop.link_down);
        send_wanted_frame(loop, now, wall);
        resend_due(*loop.link, now);
        publish_status(loop);
        if (!wait_for_work(loop, next_deadline(loop, now, wall), ready)) {
            std::perror("paneld: epoll_wait");
            loop.status = 1;
            return;
        }
    }
}

}  // namespace

int run_board_loop(BoardLoopSetup& setup) {
    auto loop = std::make_unique<BoardLoop>();
    loop->link = setup.link;
    loop->handover = setup.handover;
    loop->canvas = setup.canvas;
    loop->signal_fd = setup.signal_fd;
    for (std::vector<std::uint8_t>& pixels : loop->step_pixels) pixels.assign(wall_bytes(setup.canvas), 0);
    loop->step_buffer = 0;
    loop->published = status_snapshot(*setup.handover);
    loop->published_sends = -1;
    loop->link->events = {loop.get(), on_key_report, nullptr, nullptr, on_answered_again, on_own_frame, on_system_error};
    const ContentEvents events = {loop.get(), on_notification};
    init_content_loop(loop->content, setup.canvas, std::move(setup.apps), events, LinkClock::now());
    post_apps(*setup.handover, std::make_shared<AppList>(loop->content.apps));
    if (watch_descriptors(*loop)) {
        run(*loop);
    } else {
        std::perror("paneld: epoll");
        loop->status = 1;
    }
    if (loop->watch_fd >= 0) close(loop->watch_fd);
    stop_loop_handover(*setup.handover);
    return loop->status;
}
