#include "libpanel/http/refusal.h"

#include "libpanel/http/json_text.h"

namespace {

struct StatusText {
    int status;
    const char* text;
};

constexpr StatusText STATUS_TEXTS[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {411, "Length Required"},
    {413, "Payload Too Large"},
    {431, "Request Header Fields Too Large"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};

const char* status_text(int status) {
    for (const StatusText& known : STATUS_TEXTS) {
        if (known.status == status) return known.text;
    }
    return "Refused";
}

}   // namespace

httplib::Headers safety_headers() {
    return {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'"},
    };
}

std::string refusal_body(const HttpPolicy& policy, const std::string& reason) {
    if (policy.errors == ERRORS_AS_TEXT) return reason + "\n";
    std::string body = "{\"error\": ";
    append_json_string(body, reason);
    return body + "}\n";
}

const char* refusal_type(const HttpPolicy& policy) {
    return policy.errors == ERRORS_AS_TEXT ? "text/plain; charset=utf-8" : "application/json; charset=utf-8";
}

std::string refusal_message(const HttpPolicy& policy, int status, const std::string& reason,
                            const std::string& extra_header, bool head_only) {
    const std::string body = refusal_body(policy, reason);
    std::string message = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
    message += std::string("Content-Type: ") + refusal_type(policy) + "\r\n";
    message += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    message += "Connection: close\r\n";
    for (const auto& [name, value] : safety_headers()) message += name + ": " + value + "\r\n";
    if (status == 503) message += "Retry-After: 1\r\n";
    if (!extra_header.empty()) message += extra_header + "\r\n";
    message += "\r\n";
    if (!head_only) message += body;
    return message;
}
