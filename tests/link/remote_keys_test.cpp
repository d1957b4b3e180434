// Naming the keys that the board reports, against the six built-in patterns.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libpanel/link/remote_keys.h"

namespace {

// What match_key_report prints on standard output, caught through a temporary file.
std::string printed_for(const std::vector<std::uint8_t>& payload) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    match_key_report(payload.data(), static_cast<int>(payload.size()));
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

std::vector<std::uint8_t> timings_of(const RemoteKeyPattern& pattern) {
    return {pattern.timings, pattern.timings + pattern.length};
}

std::string unknown_text(const std::vector<std::uint8_t>& payload) {
    std::string text = "Unknown " + std::to_string(payload.size()) + " bytes\n";
    for (std::uint8_t value : payload) text += std::to_string(value) + ", ";
    return text + "\n";
}

// The built-in table, value for value, as the board's remote controls send them.
struct ExpectedKey {
    const char* name;
    std::vector<std::uint8_t> timings;
};
const ExpectedKey EXPECTED_KEYS[] = {
    {"DVD 2", {38, 9, 19, 9, 10, 8, 11, 8, 10, 9, 10, 9, 10, 8, 11, 8, 10, 9, 19, 9, 10, 8, 20, 8, 20, 7, 20, 8, 11,
               9, 9, 9, 20, 8, 10, 9, 10, 8, 20, 8, 11}},
    {"DVD 5", {38, 9, 10, 9, 10, 8, 20, 8, 11, 8, 10, 9, 10, 8, 11, 8, 10, 9, 20, 8, 10, 8, 20, 9, 19, 9, 19, 9, 10,
               8, 11, 8, 20, 8, 10, 9, 10, 8, 20, 8, 11}},
    {"TV 2", {141, 69, 10, 8,  10, 7,  10, 7,  10, 8,  10, 7,  10, 8,  10, 25, 10, 8,  10, 25, 10, 25, 10,
              25,  10, 25, 10, 25, 10, 25, 10, 8,  10, 25, 10, 7,  10, 25, 10, 8,  10, 7,  11, 7,  10, 8,
              10,  7,  10, 8,  10, 25, 10, 8,  10, 25, 10, 25, 10, 25, 10, 25, 10, 25, 10, 25, 10}},
    {"TV OK", {141, 69, 10, 8,  10, 8,  10, 7,  10, 8,  10, 7,  10, 8,  10, 25, 10, 8,  10, 25, 10, 25, 10,
               25,  10, 25, 10, 25, 10, 25, 10, 8,  10, 25, 10, 25, 10, 7,  10, 8,  10, 8,  10, 7,  10, 25,
               10,  8,  10, 7,  10, 8,  10, 25, 10, 25, 10, 25, 10, 26, 9,  8,  10, 25, 10, 25, 10}},
    {"\aTV/DVD OK", {142, 69, 10, 25, 10, 8,  10, 25, 10, 7,  10, 7,  10, 8,  10, 25, 10, 8,  9,  8,  10, 25, 10,
                     8,   10, 25, 10, 25, 10, 25, 10, 7,  10, 25, 10, 26, 10, 7,  10, 8,  10, 7,  10, 8,  10, 25,
                     10,  8,  10, 7,  10, 8,  10, 25, 10, 25, 10, 25, 10, 25, 10, 8,  10, 25, 10, 25, 10}},
    {"Repeat", {142, 34, 10}},
};

TEST(RemoteKeyPatterns, HoldTheSixKeysInOrder) {
    ASSERT_EQ(REMOTE_KEY_COUNT, 6);
    for (int row = 0; row < REMOTE_KEY_COUNT; ++row) {
        EXPECT_STREQ(remote_key_patterns[row].name, EXPECTED_KEYS[row].name) << "row " << row;
        EXPECT_EQ(timings_of(remote_key_patterns[row]), EXPECTED_KEYS[row].timings) << "row " << row;
    }
}

TEST(MatchKeyReport, EveryBuiltInKeyIsNamedAlone) {
    for (const RemoteKeyPattern& pattern : remote_key_patterns) {
        EXPECT_EQ(printed_for(timings_of(pattern)), std::string("Match: ") + pattern.name + "\n");
    }
}

// Within 2 at one place still matches; 3 away does not, on either side, at every place.
TEST(MatchKeyReport, ToleranceIsTwoAtEveryPlace) {
    for (const RemoteKeyPattern& pattern : remote_key_patterns) {
        const std::string match = std::string("Match: ") + pattern.name + "\n";
        for (int i = 0; i < pattern.length; ++i) {
            for (int offset : {-3, -2, 2, 3}) {
                std::vector<std::uint8_t> payload = timings_of(pattern);
                payload[i] = static_cast<std::uint8_t>(payload[i] + offset);
                const bool near = offset == -2 || offset == 2;
                ASSERT_EQ(printed_for(payload), near ? match : unknown_text(payload))
                    << pattern.name + (pattern.name[0] == '\a') << " place " << i << " offset " << offset;
            }
        }
    }
}

TEST(MatchKeyReport, ReportsThatFitNoPattern) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        std::string printed;
    };
    const Case cases[] = {
        {"one value prints nothing", {142}, ""},
        {"repeat, all 2 above", {144, 36, 12}, "Match: Repeat\n"},
        {"repeat, all 2 below", {140, 32, 8}, "Match: Repeat\n"},
        {"one value 3 away", {145, 34, 10}, "Unknown 3 bytes\n145, 34, 10, \n"},
        {"two values: no pattern has two", {3, 2}, "Unknown 2 bytes\n3, 2, \n"},
        {"values above 127 print unsigned", {255, 128, 0, 200}, "Unknown 4 bytes\n255, 128, 0, 200, \n"},
        // A repeat frame whose last value is 8 below 0 if bytes wrapped: 10 - 12 = 254.
        {"no wrap-around", {142, 34, 254}, "Unknown 3 bytes\n142, 34, 254, \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed_for(c.payload), c.printed) << c.what;
}

TEST(MatchKeyReport, LongestReportIsListedInFull) {
    std::vector<std::uint8_t> payload(255);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(printed_for(payload), unknown_text(payload));
}

}  // namespace
