// How frames are paced and how long a sender waits for a board's acknowledgement.
#pragma once

constexpr long PACE_OWN = -1;        // each frame stays as long as its source says
constexpr long WAIT_FOR_EVER = 0;    // resend every second until the ACK comes
struct LinkTiming {
    long pace_ms;            // PACE_OWN, or the least time from a first send to the next
    long give_up_seconds;    // WAIT_FOR_EVER, or how long after its first send a frame may
                             // stay unacknowledged
};

// How long a frame stays that its source holds hold_ms: the pace, or else its own hold.
inline long paced_hold_ms(const LinkTiming& timing, long hold_ms) {
    return timing.pace_ms == PACE_OWN ? hold_ms : timing.pace_ms;
}
