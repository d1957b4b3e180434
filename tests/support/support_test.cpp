// The program runner itself: input of any size, outputs, timeouts and the child's set-up.
#include <signal.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/background_program.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

namespace {

ProgramOptions local(const std::string& input = "", int timeout_seconds = 20) {
    ProgramOptions options;
    options.own_network = false;
    options.input = input;
    options.timeout_seconds = timeout_seconds;
    return options;
}

// Several megabytes that differ along their length, so that a lost or repeated piece shows.
std::string large_input() {
    std::string bytes;
    for (int line = 0; bytes.size() < 5u * 1024 * 1024; ++line) bytes += "line " + std::to_string(line) + "\n";
    return bytes;
}

ProgramResult run_at_once(const std::vector<std::string>& argv, const ProgramOptions& options) {
    return run_program(argv, options);
}

ProgramResult run_in_background(const std::vector<std::string>& argv, const ProgramOptions& options) {
    BackgroundProgram program = start_program(argv, options);
    return stop_program(program, 0, options.timeout_seconds);
}

using Runner = ProgramResult (*)(const std::vector<std::string>&, const ProgramOptions&);

struct EntryPoint {
    const char* name;
    Runner run;
};

void PrintTo(const EntryPoint& entry, std::ostream* os) { *os << entry.name; }

class BothEntryPoints : public testing::TestWithParam<EntryPoint> {};

TEST_P(BothEntryPoints, InputLargerThanAPipeArrivesWhole) {
    const std::string input = large_input();
    ProgramResult result = GetParam().run({"/bin/cat"}, local(input));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), input.size());
    EXPECT_TRUE(result.out == input);
}

TEST_P(BothEntryPoints, ProgramThatLeavesItsInputUnreadEndsNormally) {
    ProgramResult result = GetParam().run({"/bin/sh", "-c", "echo done; exit 3"}, local(large_input()));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "done\n");
}

TEST_P(BothEntryPoints, OutputOnBothStreamsIsKeptApart) {
    ProgramResult result = GetParam().run({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, local());
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
}

INSTANTIATE_TEST_SUITE_P(Runner, BothEntryPoints,
                         testing::Values(EntryPoint{"run_program", run_at_once},
                                         EntryPoint{"start_and_stop_program", run_in_background}),
                         PrintedName());

TEST(RunProgram, HeldInputIsWrittenWholeAndNeverEnds) {
    const std::string input = large_input();
    ProgramOptions options = local(input, 2);
    options.hold_input_open = true;
    options.expect_timeout = true;
    ProgramResult result = run_program({"/bin/cat"}, options);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_TRUE(result.out == input) << result.out.size() << " of " << input.size() << " bytes came back";
}

TEST(RunProgram, ProgramThatClosesItsOutputIsStillKilledAtTheTimeout) {
    ProgramOptions options = local("", 1);
    options.expect_timeout = true;
    ProgramResult result = run_program({"/bin/sh", "-c", "exec >&- 2>&-; exec sleep 30"}, options);
    EXPECT_EQ(result.status, 128 + SIGKILL);
}

void run_past_timeout() {
    ProgramOptions options = local("", 1);
    run_program({"/bin/sleep", "30"}, options);
}

TEST(RunProgram, RunningPastTheTimeoutFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(run_past_timeout(), "/bin/sleep ran past 1 s");
}

TEST(RunProgram, ReportsPeakMemory) {
    ProgramResult result = run_program({"/bin/sh", "-c", "exit 0"}, local());
    EXPECT_EQ(result.status, 0);
    EXPECT_GT(result.max_rss_kb, 0);
}

TEST(RunProgram, ChildGetsDirectoryEnvironmentAndItsOwnNetwork) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    ProgramOptions options;
    options.directory = dir.path;
    options.environment = {"PANEL_TEST_VALUE=a=b"};
    options.unset = {"PANEL_TEST_GONE"};
    setenv("PANEL_TEST_GONE", "here", 1);
    // /proc/self/net/dev lists the interfaces of the process's own network namespace.
    const char* script =
        "pwd; echo \"$PANEL_TEST_VALUE\"; echo \"${PANEL_TEST_GONE-unset}\"; "
        "sed -n '3,$s/:.*//p' /proc/self/net/dev | tr -d ' '";
    ProgramResult result = run_program({"/bin/sh", "-c", script}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, dir.path + "\na=b\nunset\nlo\n");
}

TEST(StartProgram, SignalsTheTestIgnoresStillEndTheProgram) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    BackgroundProgram program = start_program({"/bin/sleep", "30"}, local());
    sigaction(SIGINT, &previous, nullptr);
    ProgramResult result = stop_program(program, SIGINT, 5);
    EXPECT_EQ(result.status, 128 + SIGINT);
}

}  // namespace
