// paneld's command line: the board, where the API listens and who may use it, and the state
// file.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libpanel/link/wall.h"
#include "paneld/mqtt/mqtt_settings.h"

// Exit statuses of paneld.
constexpr int PANELD_EXIT_OK = 0;          // ended by SIGTERM or SIGINT, or --help, --version
constexpr int PANELD_EXIT_FAILURE = 1;     // the board, a port or the state file stands in the way
constexpr int PANELD_EXIT_USAGE = 2;       // a bad option, value or operand

// Where the API listens and whom it serves: one record, which the HTTP server takes whole.
struct HttpSettings {
    in_addr address;                          // 127.0.0.1 unless --http names another
    std::uint16_t port;                       // DEFAULT_HTTP_PORT unless --http names one; 0: any free port
    const char* token_file;                   // --token-file; nullptr without
    bool token_for_reads;                     // --token-for-reads: reads need the token too
    std::vector<std::string> allowed_hosts;   // --allow-host, each: names the Host header may give
};

struct DaemonOptions {
    const char* board;        // the operand: a host name or dotted IPv4 address, or a wall's
                              // list HOST1,HOST2,... (names_board_list)
    WallShape wall;           // -g COLUMNSxROWS; ONE_BOARD without it
    bool wall_given;          // -g was given
    HttpSettings http;
    const char* state_file;   // --state; nullptr without
    MqttSettings mqtt;        // --mqtt and the options of the MQTT front end
};

// Reads the command line. Answers --help and --version and ends the run (status 0); a mistake
// ends it with one line and a hint on standard error (status 2).
DaemonOptions read_daemon_options(int argc, char** argv);
