// The state file of --state: the loop of apps, kept across restarts. Written after each change
// by a thread of its own (to a file beside it, flushed, then renamed over it), read back at
// start. Notifications are not kept.
#pragma once

#include <string>
#include <vector>

#include "paneld/loop_handover.h"
#include "paneld/prepare.h"

// The apps as the state file holds them: their names, what each asked for, and the frames or
// the picture it shows (a clock is drawn anew).
std::string state_text(const AppList& apps);

// The apps of a state file's text, prepared for context; false with the reason when the text
// is not a state of paneld or holds anything it would not take from a client.
bool parse_state(const std::string& text, const PrepareContext& context, std::vector<AppEntry>& apps,
                 std::string& reason);

// Reads the state file at path into apps. A file that is not there gives no apps. A damaged one
// is reported in one line on standard error, kept as path.bad and gives no apps. False after one
// line when the file is there but cannot be read.
bool load_state(const char* path, const PrepareContext& context, std::vector<AppEntry>& apps);

struct StateWriter;

// Starts the thread that writes the state file at path whenever the loop of apps changes.
StateWriter* start_state_writer(const char* path, LoopHandover& handover);

// Once the hand-over has stopped: writes what is not yet written and ends the thread.
void stop_state_writer(StateWriter* writer);
