// Ctrl-c with -s or -a: before the display link runs, and the output it may leave behind.
#pragma once

// Makes handler the SIGINT handler.
void install_interrupt_handler(void (*handler)(int));

// The SIGINT handler of -s and -a until the display link runs. Nothing has been sent and
// no frame file is complete, so the run fails (status 1) after the interrupt line, and a
// frame file being written is removed. Only async-signal-safe calls.
void on_early_interrupt(int signal_number);

// The frame file on_early_interrupt removes: name (which must live to the end of the run)
// while removable, nothing once removable is false.
void set_removable_output(const char* name, bool removable);
