// panelsim: the display board in software, for seeing what panelpush sends.
#include "panelsim/board.h"
#include "panelsim/show_pictures.h"
#include "panelsim/sim_options.h"

int main(int argc, char** argv) {
    // Large (it holds the biggest datagram panelsim can be told to send): kept static.
    static SimOptions options;
    parse_command_line(argc, argv, options);
    switch (options.mode) {
    case MODE_HELP: print_help(); return SIM_EXIT_OK;
    case MODE_VERSION: print_version(); return SIM_EXIT_OK;
    case MODE_LIST_KEYS: print_key_names(); return SIM_EXIT_OK;
    case MODE_SHOW: return show_pictures(options);
    case MODE_BOARD: break;
    }
    return run_board(options);
}
