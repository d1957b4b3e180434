// paneld: the board as a sign that takes content while it runs, over an HTTP API.
#include "paneld/daemon_options.h"
#include "paneld/service.h"

int main(int argc, char** argv) { return run_paneld(read_daemon_options(argc, argv)); }
