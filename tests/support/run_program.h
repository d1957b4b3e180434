// Runs a built program the way a user would and captures what it did.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status;          // exit status, or 128 + signal number when a signal ended it
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
    long max_rss_kb = 0; // peak resident memory of the program, in kilobytes
};

struct ProgramOptions {
    std::string directory;                 // working directory; empty keeps the current one
    std::string input;                     // standard input; the program sees its end after it
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    std::vector<std::string> unset;        // variables removed from the environment
    bool own_network = true;               // run in a new network namespace (no names resolve)
    int timeout_seconds = 60;              // killed after this, status 128 + SIGKILL
    bool expect_timeout = false;           // being killed at the timeout is not a test failure
    bool hold_input_open = false;          // standard input stays open after input, so reads wait
};

// Runs argv[0] (a path) with argv. With own_network the program runs in a fresh network
// namespace, so that host-name look-ups never leave the machine; that needs root.
ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// True when this process may make network namespaces.
bool can_make_namespaces();

// A fresh temporary folder, removed with everything in it when the record goes away.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Skips the current test, naming the Debian package to install, when tool is not on PATH.
#define REQUIRE_TOOL(tool, package)                                                          \
    do {                                                                                     \
        if (!tool_available(tool))                                                           \
            GTEST_SKIP() << tool << " is missing: apt-get install " << package;              \
    } while (0)
bool tool_available(const std::string& tool);

// The Python that the tests run (Debian's, whatever python3 comes first on PATH), and
// whether it has Pillow (python3-pil).
inline const char* const TEST_PYTHON = "/usr/bin/python3";
bool python_has_pillow();

// Skips the current test when network namespaces cannot be made here.
#define REQUIRE_NAMESPACES()                                                                 \
    do {                                                                                     \
        if (!can_make_namespaces())                                                          \
            GTEST_SKIP() << "network namespaces need root (CAP_SYS_ADMIN); run as root";     \
    } while (0)
