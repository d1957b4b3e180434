#include "tests/support/test_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> networks_made{0};

// Runs ip with the arguments, its output thrown away or, with output, kept there; true
// when it succeeded.
bool run_ip(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    const std::string ip = ip_tool_path();
    if (ip.empty()) return false;
    std::vector<char*> args;
    args.push_back(const_cast<char*>(ip.c_str()));
    for (const std::string& argument : arguments) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    int said[2] = {-1, -1};
    if (output != nullptr && pipe(said) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(output != nullptr ? said[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    if (output != nullptr) {
        close(said[1]);
        char buffer[4096];
        for (ssize_t count; child > 0 && (count = read(said[0], buffer, sizeof buffer)) > 0;) {
            output->append(buffer, static_cast<std::size_t>(count));
        }
        close(said[0]);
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

// Runs every step in turn; "" or the first that failed.
std::string run_ip_steps(const std::vector<std::vector<std::string>>& steps) {
    for (const std::vector<std::string>& step : steps) {
        if (!run_ip(step)) return "failed: " + joined(step);
    }
    return "";
}

// A link that is set up is not yet up: the kernel turns its carrier on a moment later (at
// most once a second when many links change at once), and until then drops what is sent
// through it. Waits, at most LINK_UP_WAIT, until the named link of the namespace is up;
// "" or what is still down.
constexpr auto LINK_UP_WAIT = std::chrono::seconds(10);

std::string wait_until_up(const std::string& space, const std::string& link) {
    const auto end = std::chrono::steady_clock::now() + LINK_UP_WAIT;
    for (;;) {
        std::string shown;
        if (run_ip({"-n", space, "-o", "link", "show", "dev", link}, &shown) &&
            shown.find(" state UP ") != std::string::npos) {
            return "";
        }
        if (std::chrono::steady_clock::now() > end) return "link " + link + " of " + space + " is not up: " + shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    std::string problem = run_ip_steps(steps);
    if (problem.empty()) problem = wait_until_up(network.near_name, near_link);
    if (problem.empty()) problem = wait_until_up(network.far_name, far_link);
    return problem;
}

std::string add_far_address(const VethNamespaces& network, const std::string& address) {
    return run_ip_steps({{"-n", network.far_name, "addr", "add", address + "/24", "dev", network.far_link}});
}

void remove_veth_namespaces(VethNamespaces& network) {
    if (!network.made) return;
    run_ip({"netns", "del", network.near_name});
    run_ip({"netns", "del", network.far_name});
    network.made = false;
}

std::string make_wall_namespaces(WallNamespaces& wall, int count, const std::string& prefix) {
    if (ip_tool_path().empty()) return "ip is missing: apt-get install iproute2";
    const std::string tag = std::to_string(getpid()) + "n" + std::to_string(networks_made++);
    wall.near_name = "paneltest-" + tag + "-wall";
    wall.near_address = prefix + ".1";
    wall.made = true;
    // Interface names have at most 15 characters: "v" + pid + "n" + count + w/b + board.
    const std::string bridge = "v" + tag + "br";
    std::string problem = run_ip_steps({
        {"netns", "add", wall.near_name},
        {"-n", wall.near_name, "link", "add", bridge, "type", "bridge"},
        {"-n", wall.near_name, "addr", "add", wall.near_address + "/24", "dev", bridge},
        {"-n", wall.near_name, "link", "set", "lo", "up"},
        {"-n", wall.near_name, "link", "set", bridge, "up"},
    });
    for (int i = 0; i < count && problem.empty(); ++i) {
        const std::string name = "paneltest-" + tag + "-board" + std::to_string(i);
        const std::string near_link = "v" + tag + "w" + std::to_string(i);
        const std::string board_link = "v" + tag + "b" + std::to_string(i);
        const std::string address = prefix + "." + std::to_string(i + 2);
        wall.board_names.push_back(name);
        wall.board_addresses.push_back(address);
        wall.board_links.push_back(board_link);
        problem = run_ip_steps({
            {"netns", "add", name},
            {"link", "add", near_link, "netns", wall.near_name, "type", "veth", "peer", "name", board_link, "netns",
             name},
            {"-n", wall.near_name, "link", "set", near_link, "master", bridge},
            {"-n", name, "addr", "add", address + "/24", "dev", board_link},
            {"-n", wall.near_name, "link", "set", near_link, "up"},
            {"-n", name, "link", "set", "lo", "up"},
            {"-n", name, "link", "set", board_link, "up"},
        });
    }
    for (std::size_t i = 0; i < wall.board_names.size() && problem.empty(); ++i) {
        problem = wait_until_up(wall.board_names[i], wall.board_links[i]);
    }
    if (problem.empty()) problem = wait_until_up(wall.near_name, bridge);
    return problem;
}

std::string set_board_link(const WallNamespaces& wall, int board, bool up) {
    const std::size_t i = static_cast<std::size_t>(board);
    if (board < 0 || i >= wall.board_names.size()) return "no board " + std::to_string(board);
    const std::string problem =
        run_ip_steps({{"-n", wall.board_names[i], "link", "set", wall.board_links[i], up ? "up" : "down"}});
    return problem.empty() && up ? wait_until_up(wall.board_names[i], wall.board_links[i]) : problem;
}

void remove_wall_namespaces(WallNamespaces& wall) {
    if (!wall.made) return;
    for (const std::string& name : wall.board_names) run_ip({"netns", "del", name});
    run_ip({"netns", "del", wall.near_name});
    wall.board_names.clear();
    wall.board_addresses.clear();
    wall.board_links.clear();
    wall.made = false;
}

namespace {

sockaddr_in socket_address(const std::string& address, int port) {
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

// The child's part of send_datagrams_in: gives the exit status, 0 when all went out.
int send_from_child(const std::string& namespace_name, const sockaddr_in& from, const sockaddr_in& to,
                    const std::vector<std::string>& datagrams) {
    int space = open(("/run/netns/" + namespace_name).c_str(), O_RDONLY);
    if (space < 0 || setns(space, CLONE_NEWNET) != 0) return 2;
    int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0 || bind(handle, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return 3;
    for (const std::string& datagram : datagrams) {
        ssize_t sent = sendto(handle, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                              sizeof to);
        if (sent != static_cast<ssize_t>(datagram.size())) return 4;
    }
    return 0;
}

}  // namespace

std::string send_datagrams_in(const std::string& namespace_name, const std::string& from_address, int from_port,
                              const std::string& to_address, int to_port, const std::vector<std::string>& datagrams) {
    const sockaddr_in from = socket_address(from_address, from_port), to = socket_address(to_address, to_port);
    // Only a child joins the namespace, so that the caller's own network stays as it was.
    pid_t child = fork();
    if (child == 0) _exit(send_from_child(namespace_name, from, to, datagrams));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "fork failed";
    if (!WIFEXITED(status)) return "sender died";
    switch (WEXITSTATUS(status)) {
    case 0: return "";
    case 2: return "can't join namespace " + namespace_name;
    case 3: return "can't bind " + from_address + ":" + std::to_string(from_port);
    default: return "can't send to " + to_address + ":" + std::to_string(to_port);
    }
}

std::vector<std::string> in_namespace(const std::string& name, const std::vector<std::string>& argv) {
    std::vector<std::string> result = {ip_tool_path(), "netns", "exec", name};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}
