#include "panelsim/sim_options.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/link/board_protocol.h"
#include "libpanel/link/remote_keys.h"
#include "panelsim/page/page_server.h"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: panelsim [options] ADDRESS\n"
    "   or: panelsim show [--text] PICTURE...\n"
    "Acts as the 80 x 32 display board on UDP port 4711 of the local IPv4 ADDRESS:\n"
    "takes FRAME datagrams, answers ACK, sends key reports, draws every frame.\n"
    "'show' draws each picture that panelpush reads as the frame it would send.\n"
    "\n"
    "Replies:\n"
    "  -a, --ack=WHEN         now (default), never, or delay:MS\n"
    "  -d, --drop-every=N     send no ACK for every N-th frame\n"
    "  -k, --key=NAME         send the key report of a built-in key (see --list-keys)\n"
    "  -K, --key-values=LIST  send a key report of these values, e.g. 142,34,10\n"
    "  -r, --raw=LIST         send a datagram of these bytes, e.g. 3,3 ('' is empty)\n"
    "      --at=K             send it in reply to the K-th frame (default 1)\n"
    "      --instead          send it instead of that frame's ACK, not before it\n"
    "      --from=ADDRESS     send it from this other local address\n"
    "Frames:\n"
    "  -s, --save=DIR         write each frame to DIR/frame-NNNNNN.bin\n"
    "  -n, --frames=N         stop after N frames\n"
    "  -t, --timeout=SECONDS  give up after SECONDS (exit status 5)\n"
    "  -T, --text             draw with the characters . r g y, also on a terminal\n"
    "  -q, --quiet, --no-draw draw nothing\n"
    "  -l, --log              print one line per datagram on standard output\n"
    "  -S, --stamp            begin log lines with the milliseconds since listening\n"
    "      --stamp=clock      ... with the milliseconds of the monotonic clock\n"
    "      --http=[ADDRESS:]PORT  serve the board as a web page on PORT (0: any port)\n"
    "      --allow-host=NAME  also answer to the host name NAME (or NAME:PORT)\n"
    "      --list-keys        print the names of the built-in keys\n"
    "  -h, --help             print this text\n"
    "      --version          print the version\n"
    "Exit status: 0 done, 2 usage, 3 network, 4 frame file, 5 timeout.\n";

constexpr long MAX_ACK_DELAY_MS = 3600L * 1000;
constexpr const char* HINT_TEXT = "Try 'panelsim --help'.\n";

enum LongOnly { OPT_AT = 1000, OPT_INSTEAD, OPT_FROM, OPT_LIST_KEYS, OPT_VERSION, OPT_HTTP, OPT_ALLOW_HOST };

constexpr option LONG_OPTIONS[] = {
    {"ack", required_argument, nullptr, 'a'},
    {"drop-every", required_argument, nullptr, 'd'},
    {"key", required_argument, nullptr, 'k'},
    {"key-values", required_argument, nullptr, 'K'},
    {"raw", required_argument, nullptr, 'r'},
    {"at", required_argument, nullptr, OPT_AT},
    {"instead", no_argument, nullptr, OPT_INSTEAD},
    {"from", required_argument, nullptr, OPT_FROM},
    {"save", required_argument, nullptr, 's'},
    {"frames", required_argument, nullptr, 'n'},
    {"timeout", required_argument, nullptr, 't'},
    {"text", no_argument, nullptr, 'T'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-draw", no_argument, nullptr, 'q'},
    {"log", no_argument, nullptr, 'l'},
    {"stamp", optional_argument, nullptr, 'S'},
    {"http", required_argument, nullptr, OPT_HTTP},
    {"allow-host", required_argument, nullptr, OPT_ALLOW_HOST},
    {"list-keys", no_argument, nullptr, OPT_LIST_KEYS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* SHORT_OPTIONS = "a:d:k:K:r:s:n:t:TqlSh";

[[noreturn]] void usage_error(const char* what, const char* text) {
    std::fprintf(stderr, "panelsim: %s '%s'\n", what, text);
    std::fputs(HINT_TEXT, stderr);
    std::exit(SIM_EXIT_USAGE);
}

// A whole number from low to high, nothing else in the text.
long parse_number(const char* text, long low, long high, const char* what) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) usage_error(what, text);
    return value;
}

// getopt_long leaves a short option in optopt; a long one (optopt 0, or the option's
// short twin when its value is missing) is shown as typed, the argument before optind.
[[noreturn]] void reject_option(char** argv) {
    const char* typed = argv[optind - 1];
    char short_option[] = {'-', static_cast<char>(optopt), '\0'};
    bool long_option = optopt == 0 || std::strncmp(typed, "--", 2) == 0;
    usage_error("unknown option or missing value:", long_option ? typed : short_option);
}

in_addr parse_address(const char* text) {
    in_addr address;
    if (inet_pton(AF_INET, text, &address) != 1) {
        usage_error("bad address (give a dotted IPv4 address such as 198.18.0.2):", text);
    }
    return address;
}

// -S and --stamp count from the start of listening; --stamp=clock gives the monotonic
// clock, the same for every program on the machine, so that the logs of several boards
// line up.
void set_stamp(SimOptions& options, const char* value) {
    options.stamp = true;
    if (value == nullptr) return;
    if (std::strcmp(value, "clock") != 0) usage_error("bad stamp (give --stamp or --stamp=clock):", value);
    options.stamp_clock = true;
}

void set_extra(ExtraReply& extra, const char* label, const std::uint8_t* prefix, int prefix_length) {
    extra.wanted = true;
    extra.label = label;
    extra.length = 0;
    for (int i = 0; i < prefix_length; ++i) extra.bytes[extra.length++] = prefix[i];
}

void set_key_by_name(ExtraReply& extra, const char* text) {
    const int key = key_named(text);
    if (key < 0) usage_error("unknown key (see --list-keys):", text);
    const RemoteKeyPattern& pattern = remote_key_patterns[key];
    set_extra(extra, "key", &KEY_REPORT, 1);
    std::memcpy(extra.bytes + 1, pattern.timings, pattern.length);
    extra.length += pattern.length;
}

// Appends comma-separated byte values, 0 to 255, to the extra datagram.
void append_byte_list(ExtraReply& extra, const char* text, const char* what) {
    const char* cursor = text;
    while (*cursor != '\0') {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(cursor, &end, 10);
        bool separated = *end == '\0' || (*end == ',' && end[1] != '\0');
        if (errno != 0 || end == cursor || !separated || value < 0 || value > UCHAR_MAX ||
            extra.length >= MAX_DATAGRAM_BYTES) {
            usage_error(what, text);
        }
        extra.bytes[extra.length++] = static_cast<std::uint8_t>(value);
        cursor = *end == ',' ? end + 1 : end;
    }
}

void parse_ack(SimOptions& options, const char* text) {
    constexpr char DELAY_PREFIX[] = "delay:";
    constexpr const char* BAD_ACK = "bad --ack (now, never or delay:MS):";
    if (std::strcmp(text, "now") == 0) {
        options.ack_mode = ACK_NOW;
    } else if (std::strcmp(text, "never") == 0) {
        options.ack_mode = ACK_NEVER;
    } else if (std::strncmp(text, DELAY_PREFIX, sizeof DELAY_PREFIX - 1) == 0) {
        const char* digits = text + sizeof DELAY_PREFIX - 1;
        options.ack_mode = ACK_DELAYED;
        options.ack_delay_ms = std::isdigit(static_cast<unsigned char>(*digits))
                                   ? parse_number(digits, 0, MAX_ACK_DELAY_MS, BAD_ACK)
                                   : -1;
        if (options.ack_delay_ms < 0) usage_error(BAD_ACK, text);
    } else {
        usage_error(BAD_ACK, text);
    }
}

// --http=PORT or --http=ADDRESS:PORT, the address dotted IPv4. True when it names the address.
bool parse_http(SimOptions& options, const char* text) {
    if (!page_served_by_this_build) {
        std::fputs("panelsim: this build serves no page: --http needs panelsim built with cpp-httplib "
                   "(apt-get install libcpp-httplib-dev, then build again)\n",
                   stderr);
        std::exit(SIM_EXIT_USAGE);
    }
    bool address_given = false;
    if (!parse_listen_option(text, options.http_address, options.http_port, address_given)) {
        usage_error("bad --http (PORT or ADDRESS:PORT, PORT from 0 to 65535):", text);
    }
    options.http = true;
    return address_given;
}

void add_allowed_host(SimOptions& options, const char* name) {
    if (!valid_allowed_host(name)) {
        usage_error("bad --allow-host (a host name or IPv4 address, and :PORT if you like):", name);
    }
    if (options.allowed_host_count == ALLOWED_HOSTS_LIMIT) usage_error("more than 16 --allow-host, the 17th:", name);
    options.allowed_hosts[options.allowed_host_count++] = name;
}

// Options that shape the extra datagram mean nothing without one, and the board's own
// address cannot send it from a second socket: the first one holds its port.
void check_extra_reply(const SimOptions& options, bool shaped) {
    const ExtraReply& extra = options.extra;
    if (shaped && !extra.wanted) {
        std::fputs("panelsim: --instead, --at and --from shape the datagram of --key, --key-values or --raw; "
                   "give one of those\n",
                   stderr);
        std::fputs(HINT_TEXT, stderr);
        std::exit(SIM_EXIT_USAGE);
    }
    if (extra.from_other_address && options.mode == MODE_BOARD && extra.from.s_addr == options.address.s_addr) {
        std::fprintf(stderr,
                     "panelsim: --from=%s is the address the board listens on; give another local address, "
                     "so that the datagram comes from elsewhere\n",
                     options.address_text);
        std::fputs(HINT_TEXT, stderr);
        std::exit(SIM_EXIT_USAGE);
    }
}

void set_defaults(SimOptions& options) {
    options.mode = MODE_BOARD;
    options.ack_mode = ACK_NOW;
    options.ack_delay_ms = 0;
    options.drop_every = 0;
    options.extra.wanted = false;
    options.extra.label = "";
    options.extra.length = 0;
    options.extra.at_frame = 1;
    options.extra.instead_of_ack = false;
    options.extra.from_other_address = false;
    options.save_directory = nullptr;
    options.stop_after_frames = 0;
    options.timeout_seconds = 0;
    options.draw = DRAW_AUTO;
    options.log = false;
    options.stamp = false;
    options.stamp_clock = false;
    options.address_text = "";
    options.files = nullptr;
    options.file_count = 0;
    options.http = false;
    options.http_port = 0;
    options.allowed_host_count = 0;
}

void take_operands(int argc, char** argv, SimOptions& options) {
    int count = argc - optind;
    if (count >= 1 && std::strcmp(argv[optind], "show") == 0) {
        if (count < 2) usage_error("show needs at least one picture, after", "show");
        options.mode = MODE_SHOW;
        options.files = argv + optind + 1;
        options.file_count = count - 1;
        return;
    }
    if (count != 1) {
        std::fputs("panelsim: give exactly one local address to listen on\n", stderr);
        std::fputs(HINT_TEXT, stderr);
        std::exit(SIM_EXIT_USAGE);
    }
    options.address_text = argv[optind];
    options.address = parse_address(argv[optind]);
}

}  // namespace

void parse_command_line(int argc, char** argv, SimOptions& options) {
    set_defaults(options);
    constexpr long MANY = LONG_MAX / 1000;
    opterr = 0;   // every message about options comes from usage_error
    bool extra_shaped = false;   // --instead, --at or --from was given
    bool http_address_given = false;
    for (;;) {
        int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (option == -1) break;
        switch (option) {
        case 'a': parse_ack(options, optarg); break;
        case 'd': options.drop_every = parse_number(optarg, 1, MANY, "bad --drop-every:"); break;
        case 'k': set_key_by_name(options.extra, optarg); break;
        case 'K':
            set_extra(options.extra, "key", &KEY_REPORT, 1);
            append_byte_list(options.extra, optarg, "bad --key-values (numbers 0 to 255 with commas):");
            break;
        case 'r':
            set_extra(options.extra, "raw", nullptr, 0);
            append_byte_list(options.extra, optarg, "bad --raw (numbers 0 to 255 with commas):");
            break;
        case OPT_AT:
            options.extra.at_frame = parse_number(optarg, 1, MANY, "bad --at:");
            extra_shaped = true;
            break;
        case OPT_INSTEAD:
            options.extra.instead_of_ack = true;
            extra_shaped = true;
            break;
        case OPT_FROM:
            options.extra.from_other_address = true;
            options.extra.from = parse_address(optarg);
            extra_shaped = true;
            break;
        case 's': options.save_directory = optarg; break;
        case 'n': options.stop_after_frames = parse_number(optarg, 1, MANY, "bad --frames:"); break;
        case 't': options.timeout_seconds = parse_number(optarg, 1, MANY, "bad --timeout:"); break;
        case 'T': options.draw = DRAW_TEXT; break;
        case 'q': options.draw = DRAW_NOTHING; break;
        case 'l': options.log = true; break;
        case 'S': set_stamp(options, optarg); break;
        case OPT_HTTP: http_address_given = parse_http(options, optarg); break;
        case OPT_ALLOW_HOST: add_allowed_host(options, optarg); break;
        case OPT_LIST_KEYS: options.mode = MODE_LIST_KEYS; return;
        case 'h': options.mode = MODE_HELP; return;
        case OPT_VERSION: options.mode = MODE_VERSION; return;
        default: reject_option(argv);
        }
    }
    take_operands(argc, argv, options);
    check_extra_reply(options, extra_shaped);
    if (options.allowed_host_count > 0 && !options.http) {
        std::fputs("panelsim: --allow-host names the page's hosts; give --http too\n", stderr);
        std::fputs(HINT_TEXT, stderr);
        std::exit(SIM_EXIT_USAGE);
    }
    if (options.http && !http_address_given) options.http_address = options.address;
}

void print_help() { std::fputs(HELP_TEXT, stdout); }

void print_version() { std::printf("panelsim %s\n", PANEL_VERSION); }

void print_key_names() {
    for (const RemoteKeyPattern& pattern : remote_key_patterns) std::printf("%s\n", visible_key_name(pattern));
}
