// JSON strings for what the servers send: the room's refusals, the page's events.
#pragma once

#include <string>
#include <string_view>

// Appends text as a JSON string, quotes included: '"' and '\' escaped, control characters
// as \u00XX, every other byte (UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view text);
