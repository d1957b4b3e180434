// What the remote's keys do to the content: step the loop of apps or dismiss a notification.
#pragma once

enum KeyAction { KEY_IGNORED, KEY_NEXT, KEY_PREVIOUS, KEY_DISMISS };

// The action of remote_key_patterns[key]: "TV 2" and "DVD 2" show the next app, "DVD 5" the
// one before, "TV OK" and "TV/DVD OK" dismiss the notification showing; "Repeat", which a
// remote sends while a key is held down, does nothing, so that a held key acts once.
KeyAction key_action(int key);

// The action's name, for the manual and messages: "next", "previous", "dismiss" or "none".
const char* key_action_name(KeyAction action);
