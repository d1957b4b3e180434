// The room's own answers: refusals made before any route runs, in the policy's style, and
// the headers that every answer of every server carries.
#pragma once

#include <httplib.h>

#include <string>

#include "libpanel/http/http_policy.h"

// Every answer: never cached, never sniffed, never framed, nothing loaded from elsewhere.
httplib::Headers safety_headers();

// The body of a refusal and its Content-Type, in the policy's style.
std::string refusal_body(const HttpPolicy& policy, const std::string& reason);
const char* refusal_type(const HttpPolicy& policy);

// A whole answer, head and body, that closes its connection: what the gathering thread
// sends without the library. extra_header is one more header line without its line end, or "".
std::string refusal_message(const HttpPolicy& policy, int status, const std::string& reason,
                            const std::string& extra_header, bool head_only);
