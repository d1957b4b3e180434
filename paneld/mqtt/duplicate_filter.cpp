#include "paneld/mqtt/duplicate_filter.h"

namespace {

// FNV-1a over the topic, a NUL (which no topic holds) and the payload.
std::uint64_t digest_of(std::string_view topic, std::string_view payload) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::string_view bytes) {
        for (char byte : bytes) {
            hash ^= static_cast<std::uint8_t>(byte);
            hash *= 1099511628211ull;
        }
    };
    mix(topic);
    mix(std::string_view("\0", 1));
    mix(payload);
    return hash;
}

}  // namespace

void clear_duplicates(DuplicateFilter& filter) { filter = DuplicateFilter{}; }

bool seen_before(DuplicateFilter& filter, int message_id, std::string_view topic, std::string_view payload) {
    if (message_id == 0) return false;
    const std::uint64_t digest = digest_of(topic, payload);
    for (const auto& seen : filter.seen) {
        if (seen.message_id == message_id && seen.digest == digest) return true;
    }
    filter.seen[filter.next] = {message_id, digest};
    filter.next = (filter.next + 1) % DUPLICATE_WINDOW;
    return false;
}
