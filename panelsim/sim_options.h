// The command line of panelsim: what the simulated board does and how it shows frames.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "libpanel/http/http_policy.h"

// Exit statuses of panelsim.
constexpr int SIM_EXIT_OK = 0;
constexpr int SIM_EXIT_USAGE = 2;     // a bad option, value or address
constexpr int SIM_EXIT_NETWORK = 3;   // the socket cannot be made or bound
constexpr int SIM_EXIT_FILE = 4;      // a frame file cannot be read or written
constexpr int SIM_EXIT_TIMEOUT = 5;   // --timeout ran out


// The largest payload of one IPv4 UDP datagram.
constexpr int MAX_DATAGRAM_BYTES = 65507;

enum AckMode { ACK_NOW, ACK_NEVER, ACK_DELAYED };
enum DrawChoice { DRAW_AUTO, DRAW_TEXT, DRAW_NOTHING };
enum RunMode { MODE_BOARD, MODE_SHOW, MODE_HELP, MODE_VERSION, MODE_LIST_KEYS };

// One datagram the board sends besides its ACKs: a key report or raw bytes.
struct ExtraReply {
    bool wanted;
    const char* label;              // "key" or "raw", for the log
    std::uint8_t bytes[MAX_DATAGRAM_BYTES];
    int length;
    long at_frame;                  // sent in reply to this frame (counting from 1)
    bool instead_of_ack;            // that frame then gets no ACK
    bool from_other_address;
    in_addr from;                   // the other local address it is sent from
};

struct SimOptions {
    RunMode mode;
    AckMode ack_mode;
    long ack_delay_ms;
    long drop_every;                // 0: drop none
    ExtraReply extra;
    const char* save_directory;     // nullptr: save nothing
    long stop_after_frames;         // 0: run until interrupted
    long timeout_seconds;           // 0: no time limit
    DrawChoice draw;
    bool log;
    bool stamp;                     // log lines begin with the milliseconds since listening
    bool stamp_clock;               // ... of the monotonic clock instead (--stamp=clock)
    in_addr address;                // MODE_BOARD: the local address to bind
    const char* address_text;
    char** files;                   // MODE_SHOW: the pictures
    int file_count;
    bool http;                      // serve the board as a web page
    in_addr http_address;           // the board's own address unless --http names one
    std::uint16_t http_port;        // 0: any free port
    const char* allowed_hosts[ALLOWED_HOSTS_LIMIT];   // --allow-host, each valid_allowed_host
    int allowed_host_count;
};

// Fills options from the command line. On a mistake prints it with a hint on standard
// error and ends the process with SIM_EXIT_USAGE. The record is large; the caller keeps
// it in static storage.
void parse_command_line(int argc, char** argv, SimOptions& options);

void print_help();
void print_version();
void print_key_names();
