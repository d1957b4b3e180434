#include "libpanel/http/http_policy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t HOST_NAME_BYTES = 253;
// A token file is one short line; anything longer is not one.
constexpr std::size_t TOKEN_FILE_BYTES = TOKEN_MAX_BYTES + 2;

// A port of 1 to 5 digits, 0 to 65535, nothing else.
bool parse_port(const char* text, std::uint16_t& port) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 5) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    const long value = std::strtol(text, nullptr, 10);
    if (value > UINT16_MAX) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool is_host_name(const char* name, std::size_t length) {
    if (length == 0 || length > HOST_NAME_BYTES || name[0] == '.' || name[0] == '-') return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '-' && c != '.') return false;
        if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
    }
    return true;
}

bool is_visible_ascii(const std::string& text) {
    for (const char c : text) {
        if (c < '!' || c > '~') return false;
    }
    return true;
}

}   // namespace

HttpPolicy default_http_policy(const char* server_name) {
    HttpPolicy policy;
    policy.server_name = server_name;
    policy.address.s_addr = htonl(INADDR_LOOPBACK);
    policy.port = 0;
    policy.body_limit = 1024;
    policy.token_for_reads = false;
    policy.event_viewers = 32;
    policy.workers = 8;
    policy.queue = 16;
    policy.connections = 512;
    policy.errors = ERRORS_AS_TEXT;
    return policy;
}

bool address_needs_token(in_addr address) { return address.s_addr != htonl(INADDR_LOOPBACK); }

bool parse_listen_option(const char* text, in_addr& address, std::uint16_t& port, bool& address_given) {
    const char* colon = std::strrchr(text, ':');
    address_given = colon != nullptr;
    if (!parse_port(colon != nullptr ? colon + 1 : text, port)) return false;
    if (colon == nullptr) return true;
    char dotted[INET_ADDRSTRLEN];
    const std::size_t length = static_cast<std::size_t>(colon - text);
    if (length >= sizeof dotted) return false;
    std::memcpy(dotted, text, length);
    dotted[length] = '\0';
    return inet_pton(AF_INET, dotted, &address) == 1;
}

bool valid_allowed_host(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= ALLOWED_HOST_BYTES) return false;
    const char* colon = std::strchr(name, ':');
    std::uint16_t port = 0;
    if (colon != nullptr && (!parse_port(colon + 1, port) || port == 0)) return false;
    return is_host_name(name, colon != nullptr ? static_cast<std::size_t>(colon - name) : length);
}

bool read_token_file(const char* path, std::string& token, std::string& reason) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("can't read it: ") + std::strerror(errno);
        return false;
    }
    char bytes[TOKEN_FILE_BYTES + 1];
    std::size_t length = 0;
    for (;;) {   // at most TOKEN_FILE_BYTES + 1: one more tells a file too long
        const ssize_t count = read(fd, bytes + length, sizeof bytes - length);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            reason = std::string("can't read it: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        length += static_cast<std::size_t>(count);
        if (count == 0 || length == sizeof bytes) break;
    }
    close(fd);
    std::string line(bytes, length);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < TOKEN_MIN_BYTES || line.size() > TOKEN_MAX_BYTES || !is_visible_ascii(line)) {
        reason = "it holds no token: one line of " + std::to_string(TOKEN_MIN_BYTES) + " to " +
                 std::to_string(TOKEN_MAX_BYTES) + " visible ASCII characters";
        return false;
    }
    token = line;
    return true;
}
