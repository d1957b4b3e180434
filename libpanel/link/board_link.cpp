#include "libpanel/link/board_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// An answer time beyond this is not believed: it comes from a board that was silent for
// long (its link down), whose sends were lost, not answered late.
constexpr auto MAX_ANSWER_TIME = std::chrono::seconds(3);
// How much later than its answer time a late ACK may still come: a fixed part for the
// scheduling of both ends, and a quarter of the answer time.
constexpr auto LATE_TOLERANCE = std::chrono::milliseconds(50);

void report_system_error(const BoardLink& link, const char* what) {
    if (link.events.system_error != nullptr) link.events.system_error(link.events.context, what);
}

// What a send of the board's frame changes in its record, whether or not it went out.
void count_send(LinkBoard& board, LinkClock::time_point now) {
    if (board.sends == 0) board.first_send = now;
    if (board.sends > 0) ++board.resends;
    ++board.sends;
    ++board.frames_sent;
    board.last_send = now;
}

void send_frame(BoardLink& link, int index, LinkClock::time_point now) {
    LinkBoard& board = link.boards[index];
    FrameMessage& message = link.messages[index];
    message.type = FRAME;
    const ssize_t sent = sendto(link.socket, &message, sizeof message, 0,
                                reinterpret_cast<const sockaddr*>(&board.address), sizeof board.address);
    if (sent != static_cast<ssize_t>(sizeof message)) report_system_error(link, "sendto error on socket");
    count_send(board, now);
}

// Sends every board its frame in one call, so that a step costs the kernel's work on each
// datagram and little more. A message that fails is reported and the rest go on.
void send_all_frames(BoardLink& link, LinkClock::time_point now) {
    mmsghdr headers[MAX_BOARDS];
    iovec parts[MAX_BOARDS];
    const int count = link.board_count;
    for (int i = 0; i < count; ++i) {
        link.messages[i].type = FRAME;
        parts[i] = {&link.messages[i], sizeof link.messages[i]};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &link.boards[i].address;
        headers[i].msg_hdr.msg_namelen = sizeof link.boards[i].address;
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Each pass sends at least one message or gives up on one, so the loop ends.
    for (int first = 0; first < count;) {
        const int sent = sendmmsg(link.socket, headers + first, static_cast<unsigned>(count - first), 0);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            report_system_error(link, "sendto error on socket");
            ++first;
            continue;
        }
        for (int i = first; i < first + sent; ++i) {
            if (headers[i].msg_len != sizeof(FrameMessage)) report_system_error(link, "sendto error on socket");
        }
        first += sent;
    }
    for (int i = 0; i < count; ++i) count_send(link.boards[i], now);
}

// True when address is one of this machine's (a socket can be bound to it): all of
// 127.0.0.0/8, 0.0.0.0 and the addresses of its interfaces.
bool is_local_address(in_addr address) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in local = display_port_address(address);
    local.sin_port = 0;   // any free port: only the address is tried
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    close(probe);
    return bound;
}

// Probed once a board: a flood of strangers' FRAMEs costs no probe each.
bool board_is_this_machine(LinkBoard& board) {
    if (board.is_this_machine < 0) board.is_this_machine = is_local_address(board.address.sin_addr) ? 1 : 0;
    return board.is_this_machine == 1;
}

// The board whose address sent the datagram; -1 for a stranger.
int board_of_sender(const BoardLink& link, const sockaddr_in& sender, socklen_t sender_length) {
    if (sender_length < sizeof sender || sender.sin_family != AF_INET) return -1;
    for (int i = 0; i < link.board_count; ++i) {
        if (link.boards[i].address.sin_addr.s_addr == sender.sin_addr.s_addr) return i;
    }
    return -1;
}

// The sender's own FRAME, come back because a board's address is this machine. It comes
// from that address, or from port 4711 of the address the system sent it from (127.0.0.1
// for the rest of 127.0.0.0/8 and for 0.0.0.0); the sender's address is not checked beyond
// that. While every board is another machine, every FRAME is someone else's. The board it
// names, or -1.
int own_frame_board(BoardLink& link, const std::uint8_t* datagram, ssize_t length, const sockaddr_in& sender,
                     int from_board) {
    if (length < 1 || datagram[0] != FRAME) return -1;
    if (from_board >= 0) return board_is_this_machine(link.boards[from_board]) ? from_board : -1;
    if (sender.sin_port != htons(DISPLAY_PORT)) return -1;
    for (int i = 0; i < link.board_count; ++i) {
        if (board_is_this_machine(link.boards[i])) return i;
    }
    return -1;
}

// What is known of the board's answer time from the ACK that ended its wait: after one
// send the round trip itself; after several, the time since the first send bounds it.
void learn_answer_time(LinkBoard& board, LinkClock::duration since_first_send) {
    if (board.sends == 1) {
        board.round_trip = since_first_send;
        board.answer_time = since_first_send;
        return;
    }
    const LinkClock::duration bound = std::min<LinkClock::duration>(since_first_send, MAX_ANSWER_TIME);
    if (board.answer_time == LinkClock::duration::zero() || bound < board.answer_time) board.answer_time = bound;
}

void expect_late_acks(LinkBoard& board) {
    board.late_acks = board.sends - 1;
    board.late_until = board.last_send + board.answer_time + board.answer_time / 4 + LATE_TOLERANCE;
}

void take_ack(BoardLink& link, int index, LinkClock::time_point now) {
    LinkBoard& board = link.boards[index];
    board.last_ack = now;
    if (board.acknowledged) {
        // The ACK of a send of a step already acknowledged.
        if (board.late_acks > 0) --board.late_acks;
        ++board.late_acks_taken;
        return;
    }
    const LinkClock::duration silence = now - board.first_send;
    board.acknowledged = true;
    --link.waiting;
    ++board.steps_acknowledged;
    learn_answer_time(board, silence);
    if (link.guard_late_acks) expect_late_acks(board);
    if (silence > RESEND_INTERVAL && link.events.answered_again != nullptr) {
        link.events.answered_again(link.events.context, index, silence);
    }
}

// A reply that is not the ACK: its frame goes again at once, while the board owes its ACK.
void take_other_reply(BoardLink& link, int index, const std::uint8_t* datagram, ssize_t length,
                      LinkClock::time_point now) {
    if (is_key_report(datagram, length)) {
        if (link.events.key_report != nullptr) {
            link.events.key_report(link.events.context, index, datagram + 1, static_cast<int>(length - 1));
        }
    } else if (link.events.unexpected_reply != nullptr) {
        link.events.unexpected_reply(link.events.context, index);
    }
    if (!link.boards[index].acknowledged) send_frame(link, index, now);
}

// A receive that failed: every board that owes its ACK is sent its frame again.
void resend_all_waiting(BoardLink& link, LinkClock::time_point now) {
    for (int i = 0; i < link.board_count; ++i) {
        if (!link.boards[i].acknowledged) send_frame(link, i, now);
    }
}

// Acts on one datagram received at now.
void take_datagram(BoardLink& link, const std::uint8_t* datagram, ssize_t length, const sockaddr_in& sender,
                   socklen_t sender_length, LinkClock::time_point now) {
    const int index = board_of_sender(link, sender, sender_length);
    const int own = own_frame_board(link, datagram, length, sender, index);
    if (own >= 0) {
        if (link.events.own_frame != nullptr) link.events.own_frame(link.events.context, own);
        return;
    }
    if (index < 0) return;   // a stranger's: dropped
    if (is_ack(datagram, length)) {
        take_ack(link, index, now);
    } else {
        take_other_reply(link, index, datagram, length, now);
    }
}

// The datagrams of one call of take_replies; about 20 KiB, on the caller's stack.
struct ReplyBatch {
    std::uint8_t datagrams[REPLIES_PER_CALL][REPLY_BUFFER_BYTES];
    sockaddr_in senders[REPLIES_PER_CALL];
    iovec parts[REPLIES_PER_CALL];
    mmsghdr headers[REPLIES_PER_CALL];
};

// Waits until the socket has a datagram or until passes; false (errno set) when the wait
// fails. poll, unlike select, takes a descriptor of any number.
bool wait_for_datagram(const BoardLink& link, LinkClock::time_point until, bool& readable) {
    readable = false;
    const auto left = until == LinkClock::time_point::max()
                          ? std::chrono::milliseconds(-1)
                          : std::chrono::ceil<std::chrono::milliseconds>(until - LinkClock::now());
    if (until != LinkClock::time_point::max() && left.count() <= 0) return true;
    pollfd watched = {link.socket, POLLIN, 0};
    const int timeout = static_cast<int>(std::min<long long>(left.count(), 1000 * 1000));
    const int ready = poll(&watched, 1, timeout);
    if (ready < 0) return errno == EINTR;
    readable = ready > 0;
    return true;
}

bool late_acks_awaited(const BoardLink& link, LinkClock::time_point now) {
    for (int i = 0; i < link.board_count; ++i) {
        const LinkBoard& board = link.boards[i];
        if (board.late_acks > 0 && now < board.late_until) return true;
    }
    return false;
}

}  // namespace

void init_board_link(BoardLink& link, const char* const* names, const in_addr* addresses, int count,
                     bool guard_late_acks, const LinkEvents& events) {
    link.socket = -1;
    link.board_count = std::clamp(count, 1, MAX_BOARDS);
    link.guard_late_acks = guard_late_acks;
    link.waiting = 0;
    link.events = events;
    for (int i = 0; i < link.board_count; ++i) {
        LinkBoard& board = link.boards[i];
        board = LinkBoard{};
        board.name = names[i];
        board.address = display_port_address(addresses[i]);
        board.acknowledged = true;
        board.is_this_machine = -1;
        std::memset(&link.messages[i], 0, sizeof link.messages[i]);
    }
}

const char* open_board_link(BoardLink& link) {
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) return "Could not create socket";
    in_addr any;
    any.s_addr = htonl(INADDR_ANY);
    const sockaddr_in local = display_port_address(any);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        const int reason = errno;
        close(handle);
        errno = reason;
        return "can't bind local address";
    }
    link.socket = handle;
    return nullptr;
}

void close_board_link(BoardLink& link) {
    if (link.socket >= 0) close(link.socket);
    link.socket = -1;
}

void start_step(BoardLink& link) {
    const LinkClock::time_point now = LinkClock::now();
    link.waiting = link.board_count;
    for (int i = 0; i < link.board_count; ++i) {
        LinkBoard& board = link.boards[i];
        board.acknowledged = false;
        board.sends = 0;
        board.silent_seconds = 0;
        board.late_acks = 0;
    }
    send_all_frames(link, now);
}

void take_replies(BoardLink& link) {
    ReplyBatch batch;
    for (int i = 0; i < REPLIES_PER_CALL; ++i) {
        batch.parts[i] = {batch.datagrams[i], REPLY_BUFFER_BYTES};
        batch.headers[i] = {};
        batch.headers[i].msg_hdr.msg_name = &batch.senders[i];
        batch.headers[i].msg_hdr.msg_namelen = sizeof batch.senders[i];
        batch.headers[i].msg_hdr.msg_iov = &batch.parts[i];
        batch.headers[i].msg_hdr.msg_iovlen = 1;
    }
    // One call takes what has come, up to the batch; a datagram longer than its buffer is
    // cut to it.
    const int count = recvmmsg(link.socket, batch.headers, REPLIES_PER_CALL, MSG_DONTWAIT, nullptr);
    const LinkClock::time_point now = LinkClock::now();
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        report_system_error(link, "recvfrom");
        resend_all_waiting(link, now);
        return;
    }
    for (int i = 0; i < count; ++i) {
        take_datagram(link, batch.datagrams[i], static_cast<ssize_t>(batch.headers[i].msg_len), batch.senders[i],
                      batch.headers[i].msg_hdr.msg_namelen, now);
    }
}

LinkClock::time_point next_resend_time(const BoardLink& link) {
    LinkClock::time_point next = LinkClock::time_point::max();
    for (int i = 0; i < link.board_count; ++i) {
        const LinkBoard& board = link.boards[i];
        if (!board.acknowledged) next = std::min(next, board.last_send + RESEND_INTERVAL);
    }
    return next;
}

void resend_due(BoardLink& link, LinkClock::time_point now) {
    for (int i = 0; i < link.board_count; ++i) {
        LinkBoard& board = link.boards[i];
        if (board.acknowledged || now < board.last_send + RESEND_INTERVAL) continue;
        ++board.silent_seconds;
        if (link.events.silent_second != nullptr) link.events.silent_second(link.events.context, i, board.silent_seconds);
        send_frame(link, i, now);
    }
}

LinkClock::duration board_silence(const LinkBoard& board, LinkClock::time_point now) {
    if (board.acknowledged) return LinkClock::duration::zero();
    return now - board.first_send;
}

int longest_waiting_board(const BoardLink& link, LinkClock::time_point now) {
    int longest = -1;
    for (int i = 0; i < link.board_count; ++i) {
        if (link.boards[i].acknowledged) continue;
        if (longest < 0 || board_silence(link.boards[i], now) > board_silence(link.boards[longest], now)) longest = i;
    }
    return longest;
}

// The loops below read only when the socket has something: right after a send nothing
// has come yet, and a read that finds nothing would cost each step a call.

StepWait wait_for_step(BoardLink& link, LinkClock::time_point until) {
    for (;;) {
        if (step_done(link)) return STEP_ACKNOWLEDGED;
        const LinkClock::time_point now = LinkClock::now();
        if (now >= until) {
            take_replies(link);   // what has already come still counts
            return step_done(link) ? STEP_ACKNOWLEDGED : STEP_UNTIL_PASSED;
        }
        resend_due(link, now);
        bool readable = false;
        if (!wait_for_datagram(link, std::min(next_resend_time(link), until), readable)) return STEP_WAIT_FAILED;
        if (readable) take_replies(link);
    }
}

bool serve_link_until(BoardLink& link, LinkClock::time_point until) {
    for (;;) {
        const LinkClock::time_point now = LinkClock::now();
        if (now >= until) return true;
        resend_due(link, now);
        bool readable = false;
        if (!wait_for_datagram(link, std::min(next_resend_time(link), until), readable)) return false;
        if (readable) take_replies(link);
    }
}

LinkClock::time_point next_step_ready_time(const BoardLink& link) {
    LinkClock::time_point ready = LinkClock::time_point::min();
    if (!link.guard_late_acks) return ready;
    for (int i = 0; i < link.board_count; ++i) {
        const LinkBoard& board = link.boards[i];
        if (board.late_acks > 0) ready = std::max(ready, board.late_until);
    }
    return ready;
}

bool wait_for_late_acks(BoardLink& link) {
    for (;;) {
        if (!late_acks_awaited(link, LinkClock::now())) return true;
        bool readable = false;
        if (!wait_for_datagram(link, next_step_ready_time(link), readable)) return false;
        if (readable) take_replies(link);
    }
}
