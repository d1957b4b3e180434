// Names the remote-control keys that the board reports as pulse and pause lengths.
#pragma once

#include <cstdint>

// One built-in key: the pulse and pause lengths of its infrared frame, leading pulse first.
struct RemoteKeyPattern {
    char name[16];
    const std::uint8_t* timings;
    std::uint8_t length;
};

constexpr int REMOTE_KEY_COUNT = 6;
extern const RemoteKeyPattern remote_key_patterns[REMOTE_KEY_COUNT];

// A key's name as the user types it: the built-in names may begin with a BEL.
const char* visible_key_name(const RemoteKeyPattern& pattern);

// The index into remote_key_patterns of the key of that visible name in any case; -1: none.
int key_named(const char* name);

// The index into remote_key_patterns of the first pattern of count values that lies within 2
// of payload at every place; -1 when none does (a single value matches none).
int matching_key(const std::uint8_t* payload, int count);

// Prints "Match: NAME" for every pattern of count values that lies within 2 of payload
// at every place, or else "Unknown N bytes" and the values. A single value prints nothing.
// With a board's name, every line begins with it: "BOARD: Match: NAME".
void match_key_report(const std::uint8_t* payload, int count, const char* board = nullptr);
