// The AVR toolchain and simavr as the firmware tests run them: a test firmware built around
// a generated file, run until it sleeps, and what it sent over the USART.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

// Runs a tool found on PATH in directory, in the test's network namespace rather than a
// new one: the tools use no network.
inline ProgramResult run_avr_tool(const std::string& directory, std::vector<std::string> argv, int timeout_seconds = 60) {
    argv.insert(argv.begin(), "/usr/bin/env");
    ProgramOptions options;
    options.directory = directory;
    options.own_network = false;
    options.timeout_seconds = timeout_seconds;
    return run_program(argv, options);
}

// text without the colour sequences that simavr puts around the USART's lines.
inline std::string without_terminal_colours(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            std::size_t end = text.find('m', i);
            if (end == std::string::npos) break;
            i = end;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// What the firmware elf sent, colours removed, when simavr ran it on mcu at 16 MHz to its
// end (status 0) within timeout_seconds; "" after a failure of the test, which says why.
inline std::string simavr_console(const std::string& directory, const std::string& mcu, const std::string& elf,
                                  int timeout_seconds = 60) {
    ProgramResult run = run_avr_tool(directory, {"simavr", "-m", mcu, "-f", "16000000", elf}, timeout_seconds);
    if (run.status != 0) {
        ADD_FAILURE() << "simavr: status " << run.status << "\n" << run.out << run.err;
        return "";
    }
    return without_terminal_colours(run.out + run.err);
}
