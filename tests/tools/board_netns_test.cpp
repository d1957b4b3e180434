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
    shell += "{\n" + state_probe(ip) + "} >'" + dir.file("state") + "'\nexit 0\n";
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
        NetnsCase{"an unknown command", "", {{AS_ROOT, "start", 2, "", "usage: board-netns.sh up|down\n"}}, ""}),
    PrintedName());

}  // namespace
