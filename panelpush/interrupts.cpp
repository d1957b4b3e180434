#include "panelpush/interrupts.h"

#include <unistd.h>

#include <csignal>

#include "libpanel/link/display_link.h"
#include "panelpush/run_status.h"

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char TERMINATED_MESSAGE[] = "Caught SIGTERM, exiting ...\n";
constexpr char HUNG_UP_MESSAGE[] = "Caught SIGHUP, exiting ...\n";

// What on_early_interrupt reads. The name is set before the flag.
const char* volatile interrupted_output = nullptr;
volatile std::sig_atomic_t output_removable = 0;   // 1 while that name is ours to remove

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

}  // namespace

void catch_interrupts(void (*handler)(int)) {
    for (int signal_number : INTERRUPT_SIGNALS) set_handler(signal_number, handler);
}

void install_interrupt_handler(void (*handler)(int)) {
    set_handler(SIGINT, handler);
    set_handler(SIGTERM, SIG_DFL);
    set_handler(SIGHUP, SIG_DFL);
}

void on_early_interrupt(int signal_number) {
    switch (signal_number) {
    case SIGINT: say(INTERRUPT_MESSAGE); break;
    case SIGTERM: say(TERMINATED_MESSAGE); break;
    case SIGHUP: say(HUNG_UP_MESSAGE); break;
    default: return;
    }
    if (output_removable) unlink(interrupted_output);
    _exit(STATUS_FAILURE);
}

void set_removable_output(const char* name, bool removable) {
    if (removable) interrupted_output = name;
    output_removable = removable ? 1 : 0;
}
