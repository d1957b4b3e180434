#include "libpanel/link/board_list.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "libpanel/link/host_lookup.h"
#include "libpanel/report/report.h"

namespace {

void report_bad_list(const char* list, const char* why) {
    report(REPORT_ERROR, "Bad board list `%s' (%s).\n", list, why);
}

// Copies the names between the commas into boards. False after the message.
bool split_names(const char* list, BoardList& boards) {
    boards.count = 0;
    for (const char* start = list;; ++start) {
        const char* end = std::strchr(start, ',');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
        if (length == 0) {
            report_bad_list(list, "an empty name");
            return false;
        }
        if (boards.count == MAX_BOARDS) {
            report_bad_list(list, "more than 64 boards");
            return false;
        }
        if (length > static_cast<std::size_t>(MAX_HOST_NAME)) {
            report(REPORT_ERROR, "%.*s: no such host (longer than %d characters)\n", static_cast<int>(length), start,
                   MAX_HOST_NAME);
            return false;
        }
        char* name = boards.names[boards.count];
        std::memcpy(name, start, length);
        name[length] = '\0';
        boards.name_of[boards.count] = name;
        ++boards.count;
        if (end == nullptr) return true;
        start = end;
    }
}

// False after the message when an earlier board has the address of board i.
bool address_is_new(const BoardList& boards, int i) {
    for (int j = 0; j < i; ++j) {
        if (boards.addresses[j].s_addr != boards.addresses[i].s_addr) continue;
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &boards.addresses[i], address, sizeof address);
        report(REPORT_ERROR, "%s and %s are the same board (%s): name each board once\n", boards.names[j],
               boards.names[i], address);
        return false;
    }
    return true;
}

}  // namespace

bool names_board_list(const char* operand) {
    return std::strchr(operand, ',') != nullptr && std::strchr(operand, '/') == nullptr;
}

bool find_boards(const char* list, BoardList& boards) {
    static_assert(MAX_BOARDS == 64, "the message says 64");
    if (!split_names(list, boards)) return false;
    for (int i = 0; i < boards.count; ++i) {
        const int error = resolve_display(boards.names[i], boards.addresses[i]);
        if (error != 0) {
            report(REPORT_ERROR, "%s: no such host (%s)\n", boards.names[i], gai_strerror(error));
            return false;
        }
        if (!address_is_new(boards, i)) return false;
    }
    return true;
}
