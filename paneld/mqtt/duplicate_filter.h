// Recognises a second delivery of a QoS 1 message within one connection: the broker sends a
// message again, with the same message id, when it did not see the acknowledgement of the
// first. A message counts as seen again when its id, topic and payload are those of one of the
// last DUPLICATE_WINDOW messages; another message that merely reuses a freed id differs in
// topic or payload and is taken.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int DUPLICATE_WINDOW = 64;

struct DuplicateFilter {
    struct Seen {
        int message_id;          // 1 to 65535; 0 marks a free place
        std::uint64_t digest;    // of topic and payload
    };
    Seen seen[DUPLICATE_WINDOW] = {};
    int next = 0;                // the place the next message takes, 0 to DUPLICATE_WINDOW - 1
};

// Forgets every message: a new connection numbers its messages afresh.
void clear_duplicates(DuplicateFilter& filter);

// True when this message was seen among the last ones; otherwise remembers it. A message id
// of 0 (QoS 0, which is never sent twice) is never a duplicate.
bool seen_before(DuplicateFilter& filter, int message_id, std::string_view topic, std::string_view payload);
