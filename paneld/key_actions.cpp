#include "paneld/key_actions.h"

#include <cstring>

#include "libpanel/link/remote_keys.h"

namespace {

constexpr struct {
    const char* key;
    KeyAction action;
} KEY_ACTIONS[] = {
    {"TV 2", KEY_NEXT},     {"DVD 2", KEY_NEXT},       {"DVD 5", KEY_PREVIOUS},
    {"TV OK", KEY_DISMISS}, {"TV/DVD OK", KEY_DISMISS}, {"Repeat", KEY_IGNORED},
};

}  // namespace

KeyAction key_action(int key) {
    if (key < 0 || key >= REMOTE_KEY_COUNT) return KEY_IGNORED;
    const char* name = visible_key_name(remote_key_patterns[key]);
    for (const auto& row : KEY_ACTIONS) {
        if (std::strcmp(row.key, name) == 0) return row.action;
    }
    return KEY_IGNORED;
}

const char* key_action_name(KeyAction action) {
    switch (action) {
    case KEY_NEXT: return "next";
    case KEY_PREVIOUS: return "previous";
    case KEY_DISMISS: return "dismiss";
    case KEY_IGNORED: break;
    }
    return "none";
}
