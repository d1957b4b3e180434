#include "paneld/service.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "libpanel/link/board_link.h"
#include "libpanel/link/board_list.h"
#include "libpanel/link/host_lookup.h"
#include "paneld/api_server.h"
#include "paneld/board_loop.h"
#include "paneld/clock_faces.h"
#include "paneld/drawing.h"
#include "paneld/mqtt/mqtt_client.h"
#include "paneld/mqtt_bridge.h"
#include "paneld/state_file.h"

namespace {

// The link's records are large: static storage.
BoardLink board_link;
BoardList boards;
LoopHandover handover;

// The boards of the run, each resolved before anything is sent: one host, or a wall's list
// (with -g, or a list alone: all in one row). False after one line on standard error.
bool find_run_boards(const DaemonOptions& options, Canvas& canvas) {
    if (!names_board_list(options.board) && !options.wall_given) {
        boards.count = 1;
        boards.name_of[0] = options.board;
        if (lookup_display(options.board, boards.addresses[0])) return true;
        std::fprintf(stderr, "paneld: %s: no such host\n", options.board);
        return false;
    }
    if (!find_boards(options.board, boards)) return false;
    canvas = options.wall_given ? options.wall : wall_in_a_row(boards.count);
    if (wall_board_count(canvas) == boards.count) return true;
    std::fprintf(stderr, "paneld: -g %dx%d asks for %d boards; `%s' names %d\n", canvas.columns, canvas.rows,
                 wall_board_count(canvas), options.board, boards.count);
    return false;
}

// SIGTERM and SIGINT reach the board's loop through a signalfd; blocked in every thread,
// which all start after this. A write to a closed connection fails instead of ending paneld.
int block_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    sigdelset(&signals, SIGPIPE);
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Binds port 4711, saying in one line when another program holds it.
bool open_link() {
    init_board_link(board_link, boards.name_of, boards.addresses, boards.count, true, LinkEvents{});
    const char* failed = open_board_link(board_link);
    if (failed == nullptr) return true;
    if (errno == EADDRINUSE) {
        std::fprintf(stderr, "paneld: UDP port %d is held by another program on this machine (panelpush, panelsim or "
                             "another paneld): the board answers only to port %d, so stop that one first\n",
                     DISPLAY_PORT, DISPLAY_PORT);
    } else {
        std::fprintf(stderr, "paneld: %s (UDP port %d): %s\n", failed, DISPLAY_PORT, std::strerror(errno));
    }
    return false;
}

// A private folder for the uploads' files while the loaders read them.
std::string make_upload_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/paneld-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "paneld: can't make a folder for uploads in %s: %s\n", folder.c_str(), std::strerror(errno));
        return "";
    }
    return folder;
}

struct Threads {
    ClockPreparer* clocks = nullptr;
    StateWriter* state = nullptr;
    ApiServer* api = nullptr;
    MqttBridge* mqtt = nullptr;
};

// Ends what runs beside the loop, once the hand-over has stopped: the API first (its waits have
// ended), then the state's last write, then the broker hears that the board is offline.
void stop_threads(Threads& threads) {
    stop_api(threads.api);
    stop_state_writer(threads.state);
    stop_mqtt_bridge(threads.mqtt);
    stop_clock_preparer(threads.clocks);
    stop_drawing();
}

int serve(const DaemonOptions& options, const Canvas& canvas, int signal_fd, const std::string& upload_folder) {
    const in_addr address = boards.addresses[0];
    Threads threads;
    start_drawing();
    threads.clocks = start_clock_preparer();
    Service service = {&handover, {canvas, threads.clocks, upload_folder.c_str()}, options.state_file != nullptr};
    std::vector<AppEntry> apps;
    if (options.state_file != nullptr && !load_state(options.state_file, service.prepare, apps)) {
        stop_threads(threads);
        return PANELD_EXIT_FAILURE;
    }
    if (options.state_file != nullptr) threads.state = start_state_writer(options.state_file, handover);
    threads.api = start_api(options.http, service, {options.board, address});
    std::string mqtt_error;
    if (threads.api != nullptr && options.mqtt.enabled) {
        threads.mqtt = start_mqtt_bridge(options.mqtt, service, {options.board, address}, mqtt_error);
        if (threads.mqtt == nullptr) std::fprintf(stderr, "paneld: %s\n", mqtt_error.c_str());
    }
    if (threads.api == nullptr || (options.mqtt.enabled && threads.mqtt == nullptr)) {
        stop_loop_handover(handover);
        stop_threads(threads);
        return PANELD_EXIT_FAILURE;
    }
    std::fprintf(stderr, "paneld: showing on %s, UDP port %d\n", options.board, DISPLAY_PORT);
    BoardLoopSetup setup = {&board_link, &handover, canvas, signal_fd, std::move(apps)};
    const int status = run_board_loop(setup);
    stop_threads(threads);
    return status;
}

// --unregister: the board's announcement to Home Assistant taken back, nothing shown.
int unregister(const DaemonOptions& options) {
    std::string error;
    if (unregister_discovery(options.mqtt, error)) return PANELD_EXIT_OK;
    std::fprintf(stderr, "paneld: %s\n", error.c_str());
    return PANELD_EXIT_FAILURE;
}

}  // namespace

int run_paneld(const DaemonOptions& options) {
    if (options.mqtt.unregister) return unregister(options);
    Canvas canvas = SINGLE_BOARD;
    if (!find_run_boards(options, canvas)) return PANELD_EXIT_FAILURE;
    tzset();
    const int signal_fd = block_signals();
    if (signal_fd < 0 || !open_loop_handover(handover, canvas)) {
        std::perror("paneld: signalfd or eventfd");
        return PANELD_EXIT_FAILURE;
    }
    if (!open_link()) return PANELD_EXIT_FAILURE;
    const std::string upload_folder = make_upload_folder();
    int status = PANELD_EXIT_FAILURE;
    if (!upload_folder.empty()) {
        status = serve(options, canvas, signal_fd, upload_folder);
        std::error_code ignored;
        std::filesystem::remove_all(upload_folder, ignored);
    }
    close_board_link(board_link);
    close_loop_handover(handover);
    close(signal_fd);
    if (status == PANELD_EXIT_OK) std::fprintf(stderr, "paneld: stopped\n");
    return status;
}
