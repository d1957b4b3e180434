#include "panelsim/board.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "libpanel/files/opened_files.h"
#include "libpanel/link/board_protocol.h"
#include "libpanel/link/remote_keys.h"
#include "panelsim/frame_drawing.h"
#include "panelsim/page/handover.h"
#include "panelsim/page/page_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int FRAME_MESSAGE_BYTES = 1 + FRAME_BYTES;
constexpr std::uint8_t ACK_MESSAGE[ACK_BYTES] = {ACK, FRAME};
// Delayed ACKs waiting to go out; more than this at once are held instead.
constexpr int PENDING_CAPACITY = 256;
// A blocking receive wakes up this often, to notice a signal or the time limit.
constexpr long RECEIVE_WAKE_MS = 100;
// A colour picture is redrawn at most this often; the last frame is always drawn.
constexpr Milliseconds REDRAW_INTERVAL{40};
constexpr int ADDRESS_TEXT_BYTES = 32;
constexpr int TITLE_BYTES = 96;
constexpr int ACK_TEXT_BYTES = 96;

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

struct Counters {
    long datagrams;
    long frames;
    long malformed;
    long acks_sent;
    long acks_held;
    long extras_sent;
    long failed_sends;
};

struct PendingAck {
    Clock::time_point due;
    sockaddr_in to;
    long frame;
};

// A ring of delayed ACKs; all share one delay, so the oldest is always due first.
struct PendingAcks {
    PendingAck items[PENDING_CAPACITY];
    int first;
    int count;
};

struct Board {
    const SimOptions* options;
    int socket;
    int other_socket;   // -1 unless --from was given
    Counters counts;
    PendingAcks pending;
    bool extra_done;
    Canvas canvas;
    DisplayFrame latest;
    char latest_title[TITLE_BYTES];
    bool draw_pending;
    Clock::time_point last_draw;
    Clock::time_point first_frame_time;
    Clock::time_point last_frame_time;
    Clock::time_point listening_since;
    PageHandover* page;         // nullptr unless --http was given
    sockaddr_in last_sender;    // where the page's key presses go
};

// The board is large (the ring) and lives for the whole run; so does the page's hand-over.
Board board;
PageHandover page_handover;
std::uint8_t receive_buffer[MAX_DATAGRAM_BYTES + 1];

void format_address(const sockaddr_in& address, char (&text)[ADDRESS_TEXT_BYTES]) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    std::snprintf(text, sizeof text, "%s:%u", host, static_cast<unsigned>(ntohs(address.sin_port)));
}

// A UDP socket bound to port 4711 of address; -1 after the reason on standard error.
int open_bound_socket(in_addr address, const char* address_text) {
    int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) {
        std::fprintf(stderr, "panelsim: can't create a UDP socket: %s\n", std::strerror(errno));
        return -1;
    }
    sockaddr_in local = display_port_address(address);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "panelsim: can't bind %s port %u: %s\n", address_text, static_cast<unsigned>(DISPLAY_PORT),
                     std::strerror(errno));
        close(handle);
        return -1;
    }
    timeval wake = {0, RECEIVE_WAKE_MS * 1000};
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    return handle;
}

void install_stop_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked receive returns at once with EINTR.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void log_line(const char* format, auto... values) {
    if (!board.options->log) return;
    if (board.options->stamp) {
        // The steady clock is the monotonic one, which counts from the machine's start.
        const Clock::duration since =
            board.options->stamp_clock ? Clock::now().time_since_epoch() : Clock::now() - board.listening_since;
        std::printf("%.3f ", std::chrono::duration<double, std::milli>(since).count());
    }
    std::printf(format, values...);
}

void send_datagram(int handle, const std::uint8_t* bytes, int length, const sockaddr_in& to, const char* kind,
                   long frame) {
    ssize_t sent = sendto(handle, bytes, static_cast<std::size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to),
                          sizeof to);
    char to_text[ADDRESS_TEXT_BYTES] = "";
    if (board.options->log || sent != static_cast<ssize_t>(length)) format_address(to, to_text);
    if (sent != static_cast<ssize_t>(length)) {
        ++board.counts.failed_sends;
        std::fprintf(stderr, "panelsim: can't send %s to %s: %s\n", kind, to_text,
                     sent < 0 ? std::strerror(errno) : "cut short");
        return;
    }
    log_line("send to=%s size=%d kind=%s frame=%ld\n", to_text, length, kind, frame);
}

void send_ack(const sockaddr_in& to, long frame) {
    send_datagram(board.socket, ACK_MESSAGE, ACK_BYTES, to, "ack", frame);
    ++board.counts.acks_sent;
}

void hold_ack(long frame, const char* reason) {
    ++board.counts.acks_held;
    log_line("noack frame=%ld reason=%s\n", frame, reason);
}

void queue_ack(const sockaddr_in& to, long frame) {
    PendingAcks& pending = board.pending;
    if (pending.count == PENDING_CAPACITY) {
        hold_ack(frame, "queue-full");
        return;
    }
    PendingAck& slot = pending.items[(pending.first + pending.count) % PENDING_CAPACITY];
    slot = {Clock::now() + Milliseconds(board.options->ack_delay_ms), to, frame};
    ++pending.count;
}

void send_due_acks(Clock::time_point now) {
    PendingAcks& pending = board.pending;
    while (pending.count > 0 && pending.items[pending.first].due <= now) {
        const PendingAck& due = pending.items[pending.first];
        send_ack(due.to, due.frame);
        pending.first = (pending.first + 1) % PENDING_CAPACITY;
        --pending.count;
    }
}

void status_text(char (&text)[TITLE_BYTES]) {
    const Counters& counts = board.counts;
    std::snprintf(text, sizeof text, "frames %ld  acks %ld  held %ld  malformed %ld", counts.frames, counts.acks_sent,
                  counts.acks_held, counts.malformed);
}

void draw_latest() {
    char status[TITLE_BYTES];
    status_text(status);
    draw_frame(board.canvas, board.latest, board.latest_title, status);
    std::fflush(board.canvas.stream);
    board.draw_pending = false;
    board.last_draw = Clock::now();
}

// Text pictures go out with every frame; colour pictures at most every REDRAW_INTERVAL.
void request_draw() {
    if (board.canvas.style == STYLE_NONE) return;
    board.draw_pending = true;
    if (board.canvas.style == STYLE_TEXT || Clock::now() - board.last_draw >= REDRAW_INTERVAL) draw_latest();
}

// A frame file that could not be written whole is removed, when the name itself is the
// regular file that was written (never a link's target, a device or a FIFO).
[[noreturn]] void fail_saving(const char* path, bool removable) {
    const int reason = errno;
    if (removable) std::remove(path);
    std::fprintf(stderr, "panelsim: can't write %s: %s\n", path, std::strerror(reason));
    std::exit(SIM_EXIT_FILE);
}

void save_frame(FrameView frame, long number) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/frame-%06ld.bin", board.options->save_directory, number);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) fail_saving(path, false);
    const bool removable = names_open_regular_file(path, file);
    bool written = std::fwrite(frame.data(), 1, FRAME_BYTES, file) == FRAME_BYTES;
    if (std::fclose(file) != 0 || !written) fail_saving(path, removable);
    log_line("save frame=%ld file=%s\n", number, path);
}

void send_extra(const sockaddr_in& to, long frame) {
    const ExtraReply& extra = board.options->extra;
    int handle = board.other_socket >= 0 ? board.other_socket : board.socket;
    send_datagram(handle, extra.bytes, extra.length, to, extra.label, frame);
    ++board.counts.extras_sent;
    board.extra_done = true;
}

void answer_frame(const sockaddr_in& from, long number) {
    const SimOptions& options = *board.options;
    const ExtraReply& extra = options.extra;
    bool extra_now = extra.wanted && !board.extra_done && number == extra.at_frame;
    if (extra_now) send_extra(from, number);
    if (extra_now && extra.instead_of_ack) {
        hold_ack(number, "instead");
    } else if (options.ack_mode == ACK_NEVER) {
        hold_ack(number, "never");
    } else if (options.drop_every > 0 && number % options.drop_every == 0) {
        hold_ack(number, "drop");
    } else if (options.ack_mode == ACK_DELAYED) {
        queue_ack(from, number);
    } else {
        send_ack(from, number);
    }
}

// Only what is logged or drawn needs the sender as text; a quiet board skips the formatting.
bool shows_frames() { return board.options->log || board.canvas.style != STYLE_NONE; }

// The key report of a key pressed on the page, to whoever sent the last frame.
void send_page_key(int key) {
    const RemoteKeyPattern& pattern = remote_key_patterns[key];
    std::uint8_t report[1 + UINT8_MAX];
    report[0] = KEY_REPORT;
    std::memcpy(report + 1, pattern.timings, pattern.length);
    send_datagram(board.socket, report, 1 + pattern.length, board.last_sender, "key", board.counts.frames);
    ++board.counts.extras_sent;
}

void send_page_keys() {
    for (int key = take_key(*board.page); key >= 0; key = take_key(*board.page)) send_page_key(key);
}

void take_frame(const std::uint8_t* message, const sockaddr_in& from) {
    const long number = ++board.counts.frames;
    board.last_sender = from;
    board.last_frame_time = Clock::now();
    if (number == 1) board.first_frame_time = board.last_frame_time;
    char from_text[ADDRESS_TEXT_BYTES] = "";
    if (shows_frames()) format_address(from, from_text);
    log_line("recv datagram=%ld from=%s size=%d kind=frame frame=%ld\n", board.counts.datagrams, from_text,
             FRAME_MESSAGE_BYTES, number);
    const FrameView frame(message + 1, FRAME_BYTES);
    if (board.options->save_directory != nullptr) save_frame(frame, number);
    answer_frame(from, number);
    if (board.page != nullptr) publish_frame(*board.page, frame, from);
    if (board.canvas.style == STYLE_NONE) return;
    std::memcpy(board.latest.data(), frame.data(), FRAME_BYTES);
    std::snprintf(board.latest_title, sizeof board.latest_title, "frame %ld from %s", number, from_text);
    request_draw();
}

void take_malformed(const std::uint8_t* message, long length, const sockaddr_in& from) {
    ++board.counts.malformed;
    char from_text[ADDRESS_TEXT_BYTES];
    format_address(from, from_text);
    log_line("recv datagram=%ld from=%s size=%ld kind=malformed\n", board.counts.datagrams, from_text, length);
    if (board.canvas.style == STYLE_COLOUR) {
        request_draw();   // the count shows in the status line
        return;
    }
    if (length == 0) {
        std::fprintf(stderr, "panelsim: malformed datagram from %s: empty\n", from_text);
    } else {
        std::fprintf(stderr, "panelsim: malformed datagram from %s: %ld bytes of type %u (a frame is %d bytes of type %u)\n",
                     from_text, length, static_cast<unsigned>(message[0]), FRAME_MESSAGE_BYTES,
                     static_cast<unsigned>(FRAME));
    }
}

void receive_one() {
    sockaddr_in from;
    socklen_t from_length = sizeof from;
    // MSG_TRUNC gives the datagram's true length, whatever fits in the buffer.
    ssize_t length = recvfrom(board.socket, receive_buffer, sizeof receive_buffer, MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            std::fprintf(stderr, "panelsim: can't receive: %s\n", std::strerror(errno));
        }
        return;
    }
    ++board.counts.datagrams;
    if (length == FRAME_MESSAGE_BYTES && receive_buffer[0] == FRAME) {
        take_frame(receive_buffer, from);
    } else {
        take_malformed(receive_buffer, static_cast<long>(length), from);
    }
}

// How long until when, none when it has come. Kept in nanoseconds: an ACK delayed by 1 ms
// goes out 1 ms after its frame, not at the next whole millisecond.
Clock::duration time_until(Clock::time_point when, Clock::time_point now) {
    return when <= now ? Clock::duration::zero() : when - now;
}

// How long to wait for a datagram before something falls due; -1 for the blocking receive.
Clock::duration wait_limit(Clock::time_point now) {
    Clock::duration limit = Clock::duration(-1);
    if (board.pending.count > 0) limit = time_until(board.pending.items[board.pending.first].due, now);
    if (board.draw_pending) {
        const Clock::duration draw = time_until(board.last_draw + REDRAW_INTERVAL, now);
        if (limit < Clock::duration::zero() || draw < limit) limit = draw;
    }
    return limit;
}

// Without a page and with nothing due, the receive blocks by itself (waking every
// RECEIVE_WAKE_MS); otherwise a poll waits for a datagram, a key from the page or what is due.
void wait_and_receive(Clock::time_point now) {
    const Clock::duration limit = wait_limit(now);
    const bool nothing_due = limit < Clock::duration::zero();
    if (nothing_due && board.page == nullptr) {
        receive_one();
        return;
    }
    const Clock::duration wait = nothing_due ? Milliseconds(RECEIVE_WAKE_MS) : limit;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout = {static_cast<time_t>(seconds.count()),
                              static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
    pollfd watched[2] = {{board.socket, POLLIN, 0}, {board.page != nullptr ? board.page->wake_fd : -1, POLLIN, 0}};
    if (ppoll(watched, 2, &timeout, nullptr) <= 0) return;
    if (watched[1].revents != 0) send_page_keys();
    if (watched[0].revents != 0) receive_one();
}

bool frames_done() {
    long wanted = board.options->stop_after_frames;
    return wanted > 0 && board.counts.frames >= wanted && board.pending.count == 0;
}

void print_summary() {
    const Counters& counts = board.counts;
    double span_ms =
        counts.frames > 0
            ? std::chrono::duration<double, std::milli>(board.last_frame_time - board.first_frame_time).count()
            : 0.0;
    std::fprintf(stderr,
                 "panelsim: %ld datagrams, %ld frames, %ld malformed; %ld acks sent, %ld held, %ld other replies; "
                 "%.3f ms from first to last frame\n",
                 counts.datagrams, counts.frames, counts.malformed, counts.acks_sent, counts.acks_held,
                 counts.extras_sent, span_ms);
}

// The loop of the board; gives the exit status.
int serve() {
    const SimOptions& options = *board.options;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
    for (;;) {
        Clock::time_point now = Clock::now();
        send_due_acks(now);
        if (board.draw_pending && now - board.last_draw >= REDRAW_INTERVAL) draw_latest();
        std::fflush(stdout);
        if (stop_signal != 0) {
            log_line("stop reason=signal\n");
            return SIM_EXIT_OK;
        }
        if (frames_done()) {
            log_line("stop reason=frames\n");
            return SIM_EXIT_OK;
        }
        if (options.timeout_seconds > 0 && now >= deadline) {
            log_line("stop reason=timeout\n");
            std::fprintf(stderr, "panelsim: gave up after %ld s (--timeout)\n", options.timeout_seconds);
            return SIM_EXIT_TIMEOUT;
        }
        wait_and_receive(now);
    }
}

// How the board answers frames, as the page says it.
void describe_acks(const SimOptions& options, char (&text)[ACK_TEXT_BYTES]) {
    int length = 0;
    if (options.ack_mode == ACK_NEVER) length = std::snprintf(text, sizeof text, "never");
    if (options.ack_mode == ACK_NOW) length = std::snprintf(text, sizeof text, "at once");
    if (options.ack_mode == ACK_DELAYED) length = std::snprintf(text, sizeof text, "after %ld ms", options.ack_delay_ms);
    if (options.drop_every > 0 && options.ack_mode != ACK_NEVER && length > 0) {
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ", none for every %ld. frame",
                      options.drop_every);
    }
}

// Starts the page when --http asks for it. False after the reason on standard error.
bool start_page_if_wanted(const SimOptions& options, PageServer*& server) {
    server = nullptr;
    if (!options.http) return true;
    if (!open_handover(page_handover)) {
        std::fprintf(stderr, "panelsim: can't serve the page: %s\n", std::strerror(errno));
        return false;
    }
    char ack_text[ACK_TEXT_BYTES];
    describe_acks(options, ack_text);
    const std::vector<std::string> allowed_hosts(options.allowed_hosts,
                                                 options.allowed_hosts + options.allowed_host_count);
    server = start_page({options.http_address, options.http_port, ack_text, options.address, allowed_hosts},
                        page_handover);
    if (server == nullptr) return false;
    board.page = &page_handover;
    return true;
}

bool is_directory(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return false;
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace

int run_board(const SimOptions& options) {
    board.options = &options;
    board.other_socket = -1;
    board.canvas = {stdout, style_for(options.draw), 0};
    std::snprintf(board.latest_title, sizeof board.latest_title, "no frame yet");
    if (options.save_directory != nullptr && !is_directory(options.save_directory)) {
        std::fprintf(stderr, "panelsim: can't save frames in %s: %s\n", options.save_directory, std::strerror(errno));
        return SIM_EXIT_FILE;
    }
    board.socket = open_bound_socket(options.address, options.address_text);
    if (board.socket < 0) return SIM_EXIT_NETWORK;
    if (options.extra.from_other_address) {
        char from_text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &options.extra.from, from_text, sizeof from_text);
        board.other_socket = open_bound_socket(options.extra.from, from_text);
        if (board.other_socket < 0) return SIM_EXIT_NETWORK;
    }
    PageServer* page = nullptr;
    if (!start_page_if_wanted(options, page)) return SIM_EXIT_NETWORK;
    install_stop_handlers();
    board.listening_since = Clock::now();
    std::fprintf(stderr, "panelsim: listening on %s port %u\n", options.address_text, static_cast<unsigned>(DISPLAY_PORT));
    int status = serve();
    if (board.draw_pending) draw_latest();
    std::fflush(stdout);
    stop_page(page);
    if (options.http) close_handover(page_handover);
    print_summary();
    close(board.socket);
    if (board.other_socket >= 0) close(board.other_socket);
    return status;
}
