// The UDP exchange with the boards: one board, or a wall of several that show one step
// together. A step sends every board its frame at once; a board that has not acknowledged
// its frame is sent it again each second (and at once after a key report or an unexpected
// reply), and only that board; the step ends when every board has acknowledged. A single
// board is a wall of one.
//
// The link does not block and owns no thread: its owner polls link.socket and calls
// take_replies when it is readable and resend_due at next_resend_time. wait_for_step does
// both for an owner with nothing else to wait for.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>

#include "libpanel/image/image.h"
#include "libpanel/link/board_protocol.h"

using LinkClock = std::chrono::steady_clock;

// The most boards one link drives.
constexpr int MAX_BOARDS = 64;

// A board whose frame stays unacknowledged is sent it again after this long.
constexpr auto RESEND_INTERVAL = std::chrono::seconds(1);

// At most this many datagrams are read by one call of take_replies, so that a flood cannot
// hold the owner's loop; the rest wait for the next call.
constexpr int REPLIES_PER_CALL = 64;

// What the link tells its owner as it happens; any of them may be nullptr. board indexes
// link.boards.
struct LinkEvents {
    void* context;
    // A KEY_REPORT from the board: its timings (1 to 255 values).
    void (*key_report)(void* context, int board, const std::uint8_t* timings, int count);
    // Any other datagram from the board that is not its ACK.
    void (*unexpected_reply)(void* context, int board);
    // Another second passed without the board's ACK; its frame goes again right after.
    // seconds counts the silent seconds of this step's frame so far.
    void (*silent_second)(void* context, int board, long seconds);
    // The ACK of a board that had been silent for more than a second; silence is how long
    // since its first send of the step.
    void (*answered_again)(void* context, int board, LinkClock::duration silence);
    // A FRAME came back from a board's address that is this machine: the sender's own.
    void (*own_frame)(void* context, int board);
    // A send or a receive failed; what names the call ("sendto error on socket", "recvfrom"),
    // errno says why.
    void (*system_error)(void* context, const char* what);
};

// One board of the link.
struct LinkBoard {
    const char* name;            // as given, for messages; owned by the caller
    sockaddr_in address;         // port 4711 of the board

    // The step. Between steps acknowledged is true and sends 0.
    bool acknowledged;           // the step's frame was acknowledged
    int sends;                   // sends of the step's frame so far
    LinkClock::time_point first_send;
    LinkClock::time_point last_send;
    long silent_seconds;         // silent seconds of the step so far

    // Late ACKs: when the step's frame went more than once, the ACKs of the other sends may
    // still come after the one that ended the wait, and an ACK names no frame. With
    // guard_late_acks the next step waits until late_acks more have come or late_until has
    // passed (the last send plus the board's answer time and a tolerance), so that none of
    // them can end the next step's wait.
    int late_acks;
    LinkClock::time_point late_until;
    LinkClock::duration answer_time;  // the board's answer time: its last round trip after one
                                      // send, else the least upper bound seen; zero: not known

    // Figures of the run.
    long frames_sent;            // FRAME datagrams sent
    long steps_acknowledged;     // frames acknowledged
    long resends;                // sends beyond the first of a step
    long late_acks_taken;        // ACKs taken as late ones
    LinkClock::duration round_trip;   // the last step acknowledged after one send; zero before
    LinkClock::time_point last_ack;   // when the last ACK came; the epoch before any

    int is_this_machine;         // -1 not probed yet, 0 no, 1 yes
};

struct BoardLink {
    int socket;                           // -1 until open_board_link succeeds
    int board_count;                      // 1 to MAX_BOARDS
    LinkBoard boards[MAX_BOARDS];         // the first board_count are in use
    FrameMessage messages[MAX_BOARDS];    // each board's frame of the step; the owner fills
                                          // messages[i].frame before start_step
    bool guard_late_acks;                 // count ACKs against sends (see LinkBoard)
    int waiting;                          // boards of the step not yet acknowledged; 0 between steps
    LinkEvents events;
};

// Sets up the link's records for count boards (1 to MAX_BOARDS) with their names and
// addresses (port 4711 is set here); no socket yet.
void init_board_link(BoardLink& link, const char* const* names, const in_addr* addresses, int count,
                     bool guard_late_acks, const LinkEvents& events);

// Opens the socket, bound to port 4711 of every local address. nullptr on success; else
// the call that failed ("Could not create socket", "can't bind local address"), with errno
// set, and no socket.
const char* open_board_link(BoardLink& link);
void close_board_link(BoardLink& link);

// Sends every board its frame of the step, from link.messages, all in one call.
void start_step(BoardLink& link);

// True when every board has acknowledged the step's frame (also between steps).
inline bool step_done(const BoardLink& link) { return link.waiting == 0; }

// Reads what has come, at most REPLIES_PER_CALL datagrams in one call (none when nothing
// has come: it does not wait), and acts on each: an ACK ends that board's wait, a key
// report or another reply sends its frame again, a stranger's datagram is dropped.
void take_replies(BoardLink& link);

// When the next board of the step is due for a resend; time_point::max() when none is.
LinkClock::time_point next_resend_time(const BoardLink& link);

// Sends again the frame of every board whose second has passed without its ACK.
void resend_due(BoardLink& link, LinkClock::time_point now);

// How long the board has waited for its ACK: since its first send of the step, or zero
// when it has acknowledged.
LinkClock::duration board_silence(const LinkBoard& board, LinkClock::time_point now);

// The board of the step that has waited longest for its ACK; -1 when none waits.
int longest_waiting_board(const BoardLink& link, LinkClock::time_point now);

enum StepWait { STEP_ACKNOWLEDGED, STEP_UNTIL_PASSED, STEP_WAIT_FAILED };

// Runs the link until the step is done or until passes (a point on LinkClock, or
// time_point::max()). At until, what has already come is still read. STEP_WAIT_FAILED
// (errno set) when the wait itself fails.
StepWait wait_for_step(BoardLink& link, LinkClock::time_point until);

// Runs the link until until, acting on what comes (between steps: key reports, late ACKs).
// False (errno set) when the wait fails.
bool serve_link_until(BoardLink& link, LinkClock::time_point until);

// With guard_late_acks, when the next step may begin: once every board's late ACKs have
// come or its late_until has passed. A point in the past when nothing is awaited.
LinkClock::time_point next_step_ready_time(const BoardLink& link);

// Runs the link until the next step may begin (next_step_ready_time). False (errno set)
// when the wait fails.
bool wait_for_late_acks(BoardLink& link);
