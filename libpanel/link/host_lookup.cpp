#include "libpanel/link/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>

namespace {

// Digits and dots only, as "1", "123" or "10.0.0.2": the only forms read as an address.
bool is_dotted_decimal(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) == 0 && *p != '.') return false;
    }
    return true;
}

}  // namespace

bool lookup_display(const char* host, in_addr& address) { return resolve_display(host, address) == 0; }

int resolve_display(const char* host, in_addr& address) {
    const bool numeric = is_dotted_decimal(host);
    in_addr ignored;
    if (!numeric && inet_aton(host, &ignored) != 0) return EAI_NONAME;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    if (error != 0) return error;
    if (found == nullptr) return EAI_NONAME;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}
