#include "tests/support/test_network.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> networks_made{0};

// Runs ip with the arguments, its output thrown away; true when it succeeded.
bool run_ip(const std::vector<std::string>& arguments) {
    const std::string ip = ip_tool_path();
    if (ip.empty()) return false;
    std::vector<char*> args;
    args.push_back(const_cast<char*>(ip.c_str()));
    for (const std::string& argument : arguments) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    if (child < 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string text = "ip";
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
}

}  // namespace

std::string ip_tool_path() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

std::string make_veth_namespaces(VethNamespaces& network, const std::string& near_address,
                                 const std::string& far_address) {
    if (ip_tool_path().empty()) return "ip is missing: apt-get install iproute2";
    const std::string tag = std::to_string(getpid()) + "n" + std::to_string(networks_made++);
    network.near_name = "paneltest-" + tag + "-near";
    network.far_name = "paneltest-" + tag + "-far";
    network.near_address = near_address;
    network.far_address = far_address;
    network.made = true;
    // Interface names have at most 15 characters: "v" + pid + "n" + count + a/b fits.
    network.near_link = "v" + tag + "a";
    network.far_link = "v" + tag + "b";
    const std::string& near_link = network.near_link;
    const std::string& far_link = network.far_link;
    const std::vector<std::vector<std::string>> steps = {
        {"netns", "add", network.near_name},
        {"netns", "add", network.far_name},
        {"link", "add", near_link, "netns", network.near_name, "type", "veth", "peer", "name", far_link, "netns",
         network.far_name},
        {"-n", network.near_name, "addr", "add", near_address + "/24", "dev", near_link},
        {"-n", network.far_name, "addr", "add", far_address + "/24", "dev", far_link},
        {"-n", network.near_name, "link", "set", "lo", "up"},
        {"-n", network.far_name, "link", "set", "lo", "up"},
        {"-n", network.near_name, "link", "set", near_link, "up"},
        {"-n", network.far_name, "link", "set", far_link, "up"},
    };
    for (const std::vector<std::string>& step : steps) {
        if (!run_ip(step)) return "failed: " + joined(step);
    }
    return "";
}

std::string add_far_address(const VethNamespaces& network, const std::string& address) {
    const std::vector<std::string> step = {"-n", network.far_name, "addr", "add", address + "/24", "dev",
                                           network.far_link};
    return run_ip(step) ? "" : "failed: " + joined(step);
}

void remove_veth_namespaces(VethNamespaces& network) {
    if (!network.made) return;
    run_ip({"netns", "del", network.near_name});
    run_ip({"netns", "del", network.far_name});
    network.made = false;
}

std::vector<std::string> in_namespace(const std::string& name, const std::vector<std::string>& argv) {
    std::vector<std::string> result = {ip_tool_path(), "netns", "exec", name};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}
