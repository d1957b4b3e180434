#include "libpanel/link/board_protocol.h"

#include <arpa/inet.h>

#include <cstring>

sockaddr_in display_port_address(in_addr address) {
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(DISPLAY_PORT);
    result.sin_addr = address;
    return result;
}
