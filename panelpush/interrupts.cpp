#include "panelpush/interrupts.h"

#include <unistd.h>

#include <csignal>

#include "panelpush/run_status.h"

namespace {

// What on_early_interrupt reads. The name is set before the flag.
const char* volatile interrupted_output = nullptr;
volatile std::sig_atomic_t output_removable = 0;   // 1 while that name is ours to remove
// What on_interrupt closes: the link's socket, -1 until display mode has opened it.
volatile std::sig_atomic_t interrupted_socket = -1;

}  // namespace

void install_interrupt_handler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void on_early_interrupt(int signal_number) {
    if (signal_number != SIGINT) return;
    ssize_t ignored = write(STDOUT_FILENO, INTERRUPT_MESSAGE, sizeof INTERRUPT_MESSAGE - 1);
    (void)ignored;
    if (output_removable) unlink(interrupted_output);
    _exit(STATUS_FAILURE);
}

void set_removable_output(const char* name, bool removable) {
    if (removable) interrupted_output = name;
    output_removable = removable ? 1 : 0;
}

void on_interrupt(int signal_number) {
    if (signal_number != SIGINT) return;
    // write, close and _exit are async-signal-safe; stdio is not. Standard output is line
    // buffered, so every line printed before the interrupt has already been written.
    ssize_t ignored = write(STDOUT_FILENO, INTERRUPT_MESSAGE, sizeof INTERRUPT_MESSAGE - 1);
    (void)ignored;
    if (interrupted_socket >= 0) close(interrupted_socket);
    _exit(STATUS_OK);
}

void set_interrupted_socket(int handle) { interrupted_socket = handle; }
