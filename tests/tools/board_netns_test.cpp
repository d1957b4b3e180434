// tools/board-netns.sh run as a user runs it, each case in namespaces of its own: the run's
// own network namespace and a mount namespace with a fresh /run, so that the script's fixed
// namespace "panelboard" and its links exist only for the case, whatever else runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/test_network.h"

namespace {

const std::string SOURCE_SCRIPT = std::string(SOURCE_DIR) + "/tools/board-netns.sh";
// Each case runs a copy of the script from its own /run: a user other than root may not
// reach the source tree (a checkout in a folder of mode 700, as mktemp -d makes).
const std::string SCRIPT = "/run/board-netns.sh";

// Who runs the script.
enum Runner { AS_ROOT, AS_NOBODY, WITHOUT_IP };

struct Step {
    Runner runner;
    const char* argument;
    int status;
    std::string out;
    std::string err;
};

struct NetnsCase {
    const char* what;
    const char* before;   // shell commands run first, as root: what an earlier run left
    std::vector<Step> steps;
    std::string state;    // what is there afterwards, as state_probe() prints it
};

void PrintTo(const NetnsCase& c, std::ostream* stream) { *stream << c.what; }

const std::string UP = "board namespace panelboard is up: run 'ip netns exec panelboard panelsim 198.18.0.2'\n";
const std::string REMOVED = "board namespace panelboard is removed\n";
const std::string NOT_THERE = "board namespace panelboard is not there: nothing to remove\n";
const std::string UP_STATE =
    "namespace panelboard\n"
    "pp-host 198.18.0.1/30\n"
    "pp-host up\n"
    "pp-board 198.18.0.2/30\n"
    "pp-board up\n"
    "lo up in panelboard\n";
const std::string NEEDS_IP = "board-netns.sh: needs ip from iproute2: apt-get install iproute2\n";
const std::string USAGE = "usage: board-netns.sh up [COUNT] | down\n";

std::string wall_up(int count) {
    std::string list;
    for (int n = 1; n <= count; ++n) list += (n > 1 ? "," : "") + std::string("198.18.1.") + std::to_string(n + 1);
    return "wall of " + std::to_string(count) +
           " boards is up: run 'ip netns exec panelboardN panelsim 198.18.1.M' for each board N from 1 to " +
           std::to_string(count) + " with M = N + 1, then 'panelpush IMAGE " + list + "'\n";
}

std::string wall_removed(int count) { return "wall of " + std::to_string(count) + " boards is removed\n"; }

// The bridge and board n of the wall, as wall_probe() prints them.
std::string wall_state(int count) {
    std::string state = "pp-wall 198.18.1.1/24\npp-wall up\n";
    for (int n = 1; n <= count; ++n) {
        const std::string board = "panelboard" + std::to_string(n);
        state += "namespace " + board + "\npp-wall" + std::to_string(n) + " on pp-wall, up\n" + board +
                 " pp-board 198.18.1." + std::to_string(n + 1) + "/24, up\n";
    }
    return state;
}

std::string needs_root(const char* argument) {
    return "board-netns.sh: network namespaces need root: run it as root (sudo " + SCRIPT + " " + argument + ")\n";
}

// Shell commands that print the namespace, the links' addresses and which links are up.
std::string state_probe(const std::string& ip) {
    const std::string up = " 2>/dev/null | grep -q '[<,]UP[,>]' && echo ";
    return ip + " netns list | grep -q '^panelboard\\b' && echo 'namespace panelboard'\n" +
           ip + " -o -4 addr show dev pp-host 2>/dev/null | awk '{ print \"pp-host\", $4 }'\n" +
           ip + " -o link show dev pp-host" + up + "'pp-host up'\n" +
           ip + " -n panelboard -o -4 addr show dev pp-board 2>/dev/null | awk '{ print \"pp-board\", $4 }'\n" +
           ip + " -n panelboard -o link show dev pp-board" + up + "'pp-board up'\n" +
           ip + " -n panelboard -o link show dev lo" + up + "'lo up in panelboard'\n";
}

// The same for the wall: the bridge, then for each board its namespace, its link on the
// bridge and the board's address, in the order of the boards.
std::string wall_probe(const std::string& ip) {
    return ip + " -o -4 addr show dev pp-wall 2>/dev/null | awk '{ print \"pp-wall\", $4 }'\n" +
           ip + " -o link show dev pp-wall 2>/dev/null | grep -q '[<,]UP[,>]' && echo 'pp-wall up'\n" +
           "for n in $(" + ip + " netns list | sed -n 's/^panelboard\\([0-9]*\\) .*/\\1/p' | sort -n); do\n"
           "  echo \"namespace panelboard$n\"\n  " +
           ip + " -o link show dev pp-wall$n 2>/dev/null | grep -q '[<,]UP[,>].*master pp-wall' " +
           "&& echo \"pp-wall$n on pp-wall, up\"\n  " + ip +
           " -n panelboard$n -o -4 addr show dev pp-board 2>/dev/null | "
           "awk -v n=$n '{ printf \"panelboard%s pp-board %s\", n, $4 }'\n  " +
           ip + " -n panelboard$n -o link show dev pp-board 2>/dev/null | grep -q '[<,]UP[,>]' && echo ', up'\n"
           "done\n";
}

std::string runner_prefix(Runner runner) {
    switch (runner) {
    case AS_ROOT: return "";
    case AS_NOBODY: return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    case WITHOUT_IP: return "env PATH=/nonexistent ";
    }
    return "";
}

class BoardNetns : public testing::TestWithParam<NetnsCase> {};

TEST_P(BoardNetns, MakesWhatIsMissingAndSaysWhatIsWrong) {
    REQUIRE_NAMESPACES();
    REQUIRE_TOOL("unshare", "util-linux");
    REQUIRE_TOOL("setpriv", "util-linux");
    const std::string ip = ip_tool_path();
    if (ip.empty()) GTEST_SKIP() << "ip is missing: apt-get install iproute2";
    const NetnsCase& c = GetParam();
    TempDir dir;
    std::string shell = "mount -t tmpfs tmpfs /run || exit 99\n"
                        "install -m 755 '" + SOURCE_SCRIPT + "' " + SCRIPT + " || exit 98\n" +
                        std::string(c.before) + "\n";
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const std::string step = dir.file("step" + std::to_string(i));
        shell += runner_prefix(c.steps[i].runner) + "/bin/bash '" + SCRIPT + "' " + c.steps[i].argument + " >'" +
                 step + ".out' 2>'" + step + ".err'; echo $? >'" + step + ".status'\n";
    }
    shell += "{\n" + state_probe(ip) + wall_probe(ip) + "} >'" + dir.file("state") + "'\nexit 0\n";
    ProgramOptions options;
    options.directory = dir.path;
    const ProgramResult result =
        run_program({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", shell}, options);
    ASSERT_EQ(result.status, 0) << result.err;

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& expected = c.steps[i];
        const std::string step = dir.file("step" + std::to_string(i));
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + expected.argument);
        EXPECT_EQ(read_file(step + ".status"), std::to_string(expected.status) + "\n");
        EXPECT_EQ(read_file(step + ".out"), expected.out);
        EXPECT_EQ(read_file(step + ".err"), expected.err);
    }
    EXPECT_EQ(read_file(dir.file("state")), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BoardNetns,
    testing::Values(
        NetnsCase{"up", "", {{AS_ROOT, "up", 0, UP, ""}}, UP_STATE},
        NetnsCase{"up twice", "", {{AS_ROOT, "up", 0, UP, ""}, {AS_ROOT, "up", 0, UP, ""}}, UP_STATE},
        NetnsCase{"up, down and down again", "",
                  {{AS_ROOT, "up", 0, UP, ""}, {AS_ROOT, "down", 0, REMOVED, ""}, {AS_ROOT, "down", 0, NOT_THERE, ""}},
                  ""},
        NetnsCase{"down, up, down, up", "",
                  {{AS_ROOT, "down", 0, NOT_THERE, ""},
                   {AS_ROOT, "up", 0, UP, ""},
                   {AS_ROOT, "down", 0, REMOVED, ""},
                   {AS_ROOT, "up", 0, UP, ""}},
                  UP_STATE},
        NetnsCase{"up after one that stopped once the namespace was made", "ip netns add panelboard",
                  {{AS_ROOT, "up", 0, UP, ""}}, UP_STATE},
        NetnsCase{"up after one that left both links in this host",
                  "ip link add pp-host type veth peer name pp-board", {{AS_ROOT, "up", 0, UP, ""}}, UP_STATE},
        NetnsCase{"down with the links left in this host", "ip link add pp-host type veth peer name pp-board",
                  {{AS_ROOT, "down", 0, REMOVED, ""}}, ""},
        NetnsCase{"up without root", "", {{AS_NOBODY, "up", 1, "", needs_root("up")}}, ""},
        NetnsCase{"down without root leaves the namespace", "",
                  {{AS_ROOT, "up", 0, UP, ""}, {AS_NOBODY, "down", 1, "", needs_root("down")}}, UP_STATE},
        NetnsCase{"up without ip", "", {{WITHOUT_IP, "up", 1, "", NEEDS_IP}}, ""},
        NetnsCase{"down without ip", "", {{WITHOUT_IP, "down", 1, "", NEEDS_IP}}, ""},
        NetnsCase{"an unknown command", "", {{AS_ROOT, "start", 2, "", USAGE}}, ""},
        NetnsCase{"a wall of two", "", {{AS_ROOT, "up 2", 0, wall_up(2), ""}}, wall_state(2)},
        NetnsCase{"a wall of three, then of two", "",
                  {{AS_ROOT, "up 3", 0, wall_up(3), ""}, {AS_ROOT, "up 2", 0, wall_up(2), ""}}, wall_state(2)},
        NetnsCase{"a wall after one that stopped once the second namespace was made",
                  "ip netns add panelboard2", {{AS_ROOT, "up 2", 0, wall_up(2), ""}}, wall_state(2)},
        NetnsCase{"one board and a wall side by side", "",
                  {{AS_ROOT, "up", 0, UP, ""}, {AS_ROOT, "up 2", 0, wall_up(2), ""}}, UP_STATE + wall_state(2)},
        NetnsCase{"down removes the board and the wall", "",
                  {{AS_ROOT, "up", 0, UP, ""},
                   {AS_ROOT, "up 2", 0, wall_up(2), ""},
                   {AS_ROOT, "down", 0, REMOVED + wall_removed(2), ""},
                   {AS_ROOT, "down", 0, NOT_THERE, ""}},
                  ""},
        NetnsCase{"a count out of range", "",
                  {{AS_ROOT, "up 0", 2, "", "board-netns.sh: COUNT must be a whole number from 1 to 64, not '0'\n"},
                   {AS_ROOT, "up 65", 2, "", "board-netns.sh: COUNT must be a whole number from 1 to 64, not '65'\n"},
                   {AS_ROOT, "up two", 2, "", "board-netns.sh: COUNT must be a whole number from 1 to 64, not 'two'\n"},
                   {AS_ROOT, "up 2 3", 2, "", USAGE},
                   {AS_ROOT, "down 2", 2, "", USAGE}},
                  ""},
        NetnsCase{"a wall without root", "", {{AS_NOBODY, "up 2", 1, "", needs_root("up 2")}}, ""}),
    PrintedName());

}  // namespace
