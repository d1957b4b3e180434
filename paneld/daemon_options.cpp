#include "paneld/daemon_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "libpanel/http/http_policy.h"
#include "paneld/limits.h"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: paneld [options] BOARD\n"
    "   or: paneld [options] [-g COLUMNSxROWS] BOARD1,BOARD2,...\n"
    "Shows content that arrives while it runs on the 80 x 32 display board BOARD (a host\n"
    "name or IPv4 address), or on a wall of boards as one canvas, through an HTTP API:\n"
    "notifications, a loop of apps, the screen.\n"
    "Options:\n"
    "  -g COLUMNSxROWS        the boards of the list stand COLUMNS across, row by row\n"
    "                         (default: all in one row)\n"
    "  --http=[ADDRESS:]PORT  serve the API on TCP PORT of ADDRESS (default 127.0.0.1:4712;\n"
    "                         port 0 takes any free port)\n"
    "  --token-file=FILE      requests that change something carry the token of FILE\n"
    "                         (Authorization: Bearer TOKEN); needed on any address but 127.0.0.1\n"
    "  --token-for-reads      reads need the token too\n"
    "  --allow-host=NAME      a name the Host header may give besides the address (repeatable)\n"
    "  --state=FILE           keep the apps in FILE across restarts\n"
    "  --help                 print this text and exit\n"
    "  --version              print the version and exit\n";
constexpr const char* HELP_END = "See man paneld for the API and the MQTT topics.\n";

enum LongOption { OPTION_HTTP = 256, OPTION_TOKEN_FILE, OPTION_TOKEN_FOR_READS, OPTION_ALLOW_HOST, OPTION_STATE,
                  OPTION_HELP, OPTION_VERSION };

constexpr option PANELD_OPTIONS[] = {
    {"http", required_argument, nullptr, OPTION_HTTP},
    {"token-file", required_argument, nullptr, OPTION_TOKEN_FILE},
    {"token-for-reads", no_argument, nullptr, OPTION_TOKEN_FOR_READS},
    {"allow-host", required_argument, nullptr, OPTION_ALLOW_HOST},
    {"state", required_argument, nullptr, OPTION_STATE},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"version", no_argument, nullptr, OPTION_VERSION},
};

// paneld's own options and the MQTT front end's, ended by a row of zeros.
std::vector<option> long_options() {
    std::vector<option> options(std::begin(PANELD_OPTIONS), std::end(PANELD_OPTIONS));
    options.insert(options.end(), MQTT_LONG_OPTIONS, MQTT_LONG_OPTIONS + MQTT_OPTION_COUNT + 1);
    return options;
}

[[noreturn]] void usage_error(const char* format, const char* value) {
    std::fprintf(stderr, "paneld: ");
    std::fprintf(stderr, format, value);
    std::fprintf(stderr, "\nTry `paneld --help'.\n");
    std::exit(PANELD_EXIT_USAGE);
}

[[noreturn]] void print_and_exit(const char* text, const char* more = "", const char* end = "") {
    std::fputs(text, stdout);
    std::fputs(more, stdout);
    std::fputs(end, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("write(stdout)");
        std::exit(PANELD_EXIT_FAILURE);
    }
    std::exit(PANELD_EXIT_OK);
}

// --http=[ADDRESS:]PORT, ADDRESS a dotted IPv4 address.
void read_http(const char* value, HttpSettings& http) {
    bool address_given = false;
    if (!parse_listen_option(value, http.address, http.port, address_given)) {
        usage_error("bad value `%s' for --http ([ADDRESS:]PORT: a dotted IPv4 address, PORT from 0 to 65535)", value);
    }
}

void read_allowed_host(const char* value, HttpSettings& http) {
    if (!valid_allowed_host(value)) {
        usage_error("bad value `%s' for --allow-host (a host name or IPv4 address, optionally with :PORT)", value);
    }
    if (http.allowed_hosts.size() >= ALLOWED_HOSTS_LIMIT) {
        usage_error("`--allow-host=%s' is one too many: at most 16 names", value);
    }
    http.allowed_hosts.emplace_back(value);
}

// The API on any address but 127.0.0.1 can be reached from elsewhere: changes need a token.
void check_token_needed(const HttpSettings& http) {
    if (http.token_file != nullptr || !address_needs_token(http.address)) return;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &http.address, host, sizeof host);
    usage_error("the API on %s can be reached from other machines: give --token-file=FILE", host);
}

}  // namespace

DaemonOptions read_daemon_options(int argc, char** argv) {
    DaemonOptions options = {};
    options.wall = ONE_BOARD;
    options.http.address.s_addr = htonl(INADDR_LOOPBACK);
    options.http.port = DEFAULT_HTTP_PORT;
    opterr = 0;
    const std::vector<option> options_known = long_options();
    std::string mqtt_error;
    for (int option; (option = getopt_long(argc, argv, "g:", options_known.data(), nullptr)) != -1;) {
        if (is_mqtt_option(option)) {
            if (!take_mqtt_option(options.mqtt, option, optarg, mqtt_error)) usage_error("%s", mqtt_error.c_str());
            continue;
        }
        switch (option) {
        case 'g':
            if (!parse_wall_shape(optarg, options.wall)) {
                usage_error("bad value `%s' for -g (COLUMNSxROWS, at most 64 boards in all)", optarg);
            }
            options.wall_given = true;
            break;
        case OPTION_HTTP: read_http(optarg, options.http); break;
        case OPTION_TOKEN_FILE: options.http.token_file = optarg; break;
        case OPTION_TOKEN_FOR_READS: options.http.token_for_reads = true; break;
        case OPTION_ALLOW_HOST: read_allowed_host(optarg, options.http); break;
        case OPTION_STATE:
            if (*optarg == '\0') usage_error("bad value `%s' for --state (a file name)", optarg);
            options.state_file = optarg;
            break;
        case OPTION_HELP: print_and_exit(HELP_TEXT, MQTT_OPTIONS_HELP, HELP_END);
        case OPTION_VERSION: print_and_exit("paneld " PANEL_VERSION "\n");
        default: usage_error("unknown option or missing value: `%s'", argv[optind - 1]);
        }
    }
    if (argc - optind != 1) usage_error("%s", argc - optind == 0 ? "no BOARD given" : "more than one BOARD given");
    options.board = argv[optind];
    check_token_needed(options.http);
    if (!finish_mqtt_settings(options.mqtt, options.board, PANEL_VERSION, mqtt_error)) usage_error("%s", mqtt_error.c_str());
    return options;
}
