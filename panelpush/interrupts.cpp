#include "panelpush/interrupts.h"

#include <unistd.h>

#include "panelpush/run_status.h"

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char TERMINATED_MESSAGE[] = "Caught SIGTERM, exiting ...\n";
constexpr char HUNG_UP_MESSAGE[] = "Caught SIGHUP, exiting ...\n";

// What on_early_interrupt reads. The name is set before the flag.
const char* volatile interrupted_output = nullptr;
volatile std::sig_atomic_t output_removable = 0;   // 1 while that name is ours to remove
// What on_interrupt closes: the link's socket, -1 until display mode has opened it.
volatile std::sig_atomic_t interrupted_socket = -1;

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int blocked : INTERRUPT_SIGNALS) sigaddset(&action.sa_mask, blocked);
    sigaction(signal_number, &action, nullptr);
}

template <std::size_t N>
void say(const char (&message)[N]) {
    ssize_t ignored = write(STDOUT_FILENO, message, N - 1);
    (void)ignored;
}

// Prints the line of an interrupting signal; false for any other signal.
// write is async-signal-safe; stdio is not. Standard output is line buffered, so every
// line printed before the interrupt has already been written.
bool say_interrupt(int signal_number) {
    switch (signal_number) {
    case SIGINT: say(INTERRUPT_MESSAGE); return true;
    case SIGTERM: say(TERMINATED_MESSAGE); return true;
    case SIGHUP: say(HUNG_UP_MESSAGE); return true;
    default: return false;
    }
}

}  // namespace

void catch_interrupts(void (*handler)(int)) {
    for (int signal_number : INTERRUPT_SIGNALS) set_handler(signal_number, handler);
}

void on_early_interrupt(int signal_number) {
    if (!say_interrupt(signal_number)) return;
    if (output_removable) unlink(interrupted_output);
    _exit(STATUS_FAILURE);
}

void set_removable_output(const char* name, bool removable) {
    if (removable) interrupted_output = name;
    output_removable = removable ? 1 : 0;
}

void on_interrupt(int signal_number) {
    if (!say_interrupt(signal_number)) return;
    if (interrupted_socket >= 0) close(interrupted_socket);
    _exit(STATUS_OK);
}

void set_interrupted_socket(int handle) { interrupted_socket = handle; }
