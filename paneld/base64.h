// Base64 (RFC 4648, with padding): frames in the event stream and in the state file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void append_base64(std::string& out, const std::uint8_t* bytes, std::size_t count);

// The bytes of text; false when it is not base64 of whole groups with their padding.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes);
