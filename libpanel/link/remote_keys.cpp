#include "libpanel/link/remote_keys.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// A reported value matches a pattern value within this distance.
constexpr int TIMING_TOLERANCE = 2;

// Two 20-bit SIRC frames, three 32-bit NEC frames and the NEC repeat frame.
constexpr std::uint8_t DVD_2[] = {38, 9, 19, 9, 10, 8, 11, 8, 10, 9, 10, 9, 10, 8, 11, 8, 10, 9, 19, 9, 10,
                                  8, 20, 8, 20, 7, 20, 8, 11, 9, 9, 9, 20, 8, 10, 9, 10, 8, 20, 8, 11};
constexpr std::uint8_t DVD_5[] = {38, 9, 10, 9, 10, 8, 20, 8, 11, 8, 10, 9, 10, 8, 11, 8, 10, 9, 20, 8, 10,
                                  8, 20, 9, 19, 9, 19, 9, 10, 8, 11, 8, 20, 8, 10, 9, 10, 8, 20, 8, 11};
constexpr std::uint8_t TV_2[] = {141, 69, 10, 8, 10, 7, 10, 7, 10, 8, 10, 7, 10, 8, 10, 25, 10, 8, 10, 25,
                                 10, 25, 10, 25, 10, 25, 10, 25, 10, 25, 10, 8, 10, 25, 10, 7, 10, 25, 10, 8,
                                 10, 7, 11, 7, 10, 8, 10, 7, 10, 8, 10, 25, 10, 8, 10, 25, 10, 25, 10, 25, 10,
                                 25, 10, 25, 10, 25, 10};
constexpr std::uint8_t TV_OK[] = {141, 69, 10, 8, 10, 8, 10, 7, 10, 8, 10, 7, 10, 8, 10, 25, 10, 8, 10, 25,
                                  10, 25, 10, 25, 10, 25, 10, 25, 10, 25, 10, 8, 10, 25, 10, 25, 10, 7, 10, 8,
                                  10, 8, 10, 7, 10, 25, 10, 8, 10, 7, 10, 8, 10, 25, 10, 25, 10, 25, 10, 26, 9,
                                  8, 10, 25, 10, 25, 10};
constexpr std::uint8_t TV_DVD_OK[] = {142, 69, 10, 25, 10, 8, 10, 25, 10, 7, 10, 7, 10, 8, 10, 25, 10, 8, 9,
                                      8, 10, 25, 10, 8, 10, 25, 10, 25, 10, 25, 10, 7, 10, 25, 10, 26, 10, 7,
                                      10, 8, 10, 7, 10, 8, 10, 25, 10, 8, 10, 7, 10, 8, 10, 25, 10, 25, 10, 25,
                                      10, 25, 10, 8, 10, 25, 10, 25, 10};
constexpr std::uint8_t REPEAT[] = {142, 34, 10};

static_assert(sizeof DVD_2 == 41 && sizeof DVD_5 == 41 && sizeof TV_2 == 67 && sizeof TV_OK == 67 &&
              sizeof TV_DVD_OK == 67 && sizeof REPEAT == 3);

bool pattern_matches(const RemoteKeyPattern& pattern, const std::uint8_t* payload, int count) {
    if (pattern.length != count) return false;
    for (int i = 0; i < count; ++i) {
        if (std::abs(int{payload[i]} - int{pattern.timings[i]}) > TIMING_TOLERANCE) return false;
    }
    return true;
}

// The board's name before a line of its report, when there is one.
void print_board(const char* board) {
    if (board != nullptr) std::printf("%s: ", board);
}

void print_unknown_report(const std::uint8_t* payload, int count, const char* board) {
    print_board(board);
    std::printf("Unknown %d bytes\n", count);
    print_board(board);
    for (int i = 0; i < count; ++i) std::printf("%d, ", int{payload[i]});
    std::printf("\n");
}

}  // namespace

// The name of the TV/DVD OK key begins with BEL, so that its line rings the bell.
const RemoteKeyPattern remote_key_patterns[REMOTE_KEY_COUNT] = {
    {"DVD 2", DVD_2, sizeof DVD_2},      {"DVD 5", DVD_5, sizeof DVD_5},
    {"TV 2", TV_2, sizeof TV_2},         {"TV OK", TV_OK, sizeof TV_OK},
    {"\aTV/DVD OK", TV_DVD_OK, sizeof TV_DVD_OK}, {"Repeat", REPEAT, sizeof REPEAT},
};

void match_key_report(const std::uint8_t* payload, int count, const char* board) {
    if (count <= 1) return;
    bool matched = false;
    for (const RemoteKeyPattern& pattern : remote_key_patterns) {
        if (!pattern_matches(pattern, payload, count)) continue;
        print_board(board);
        std::printf("Match: %s\n", pattern.name);
        matched = true;
    }
    if (!matched) print_unknown_report(payload, count, board);
}

int matching_key(const std::uint8_t* payload, int count) {
    if (count <= 1) return -1;
    for (int i = 0; i < REMOTE_KEY_COUNT; ++i) {
        if (pattern_matches(remote_key_patterns[i], payload, count)) return i;
    }
    return -1;
}

const char* visible_key_name(const RemoteKeyPattern& pattern) {
    const char* name = pattern.name;
    while (*name != '\0' && std::iscntrl(static_cast<unsigned char>(*name))) ++name;
    return name;
}

int key_named(const char* name) {
    for (int i = 0; i < REMOTE_KEY_COUNT; ++i) {
        if (strcasecmp(visible_key_name(remote_key_patterns[i]), name) == 0) return i;
    }
    return -1;
}
