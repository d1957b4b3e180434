// Network namespaces of a test's own, joined by a veth pair, so that two programs can talk
// over real UDP without touching the machine's network. Needs root and iproute2's ip.
// Kept free of GoogleTest, so that benchmarks can use it too.
#pragma once

#include <string>
#include <vector>

// Two namespaces, "near" and "far", each with one end of a veth pair and one address of
// a /24 that exists only inside them.
struct VethNamespaces {
    std::string near_name;      // namespace names, unique per process and call
    std::string far_name;
    std::string near_address;   // dotted IPv4 addresses on the two veth ends
    std::string far_address;
    std::string near_link;      // the two veth ends
    std::string far_link;
    bool made = false;          // true once remove_veth_namespaces has something to remove
};

// Makes the pair with the given addresses (both in one /24, e.g. 198.18.0.1 and
// 198.18.0.2) and brings loopback and the veth ends up, returning once both carry
// datagrams. Gives "" on success, otherwise what failed; whatever was made is still
// removed by remove_veth_namespaces.
std::string make_veth_namespaces(VethNamespaces& network, const std::string& near_address,
                                 const std::string& far_address);

// Adds one more address of the same /24 to the far end. Gives "" or what failed.
std::string add_far_address(const VethNamespaces& network, const std::string& address);

// Removes both namespaces (and so the veth pair). Safe to call more than once.
void remove_veth_namespaces(VethNamespaces& network);

// A wall of boards: panelpush's namespace "near" with a bridge, and a namespace of its own
// for each board, linked to the bridge by a veth pair; all addresses in one /24.
struct WallNamespaces {
    std::string near_name;                       // namespace names, unique per process and call
    std::string near_address;                    // PREFIX.1, on the bridge
    std::vector<std::string> board_names;        // board i's namespace
    std::vector<std::string> board_addresses;    // board i at PREFIX.(i + 2)
    std::vector<std::string> board_links;        // board i's end of its veth pair
    bool made = false;                           // true once remove_wall_namespaces has something to remove
};

// Makes the namespaces of count boards in prefix.0/24 (prefix as "198.18.1") and brings
// every link up, returning once they all carry datagrams. Gives "" on success, otherwise
// what failed; whatever was made is still removed by remove_wall_namespaces.
std::string make_wall_namespaces(WallNamespaces& wall, int count, const std::string& prefix);

// Brings board i's end of its link down (the board hears nothing and nothing of it is
// heard) or up again, returning once it carries datagrams. Gives "" or what failed.
std::string set_board_link(const WallNamespaces& wall, int board, bool up);

// Removes every namespace of the wall. Safe to call more than once.
void remove_wall_namespaces(WallNamespaces& wall);

// Sends each datagram, in order, from a UDP socket bound to from_address:from_port inside
// the named namespace, to to_address:to_port. Gives "" or what failed.
std::string send_datagrams_in(const std::string& namespace_name, const std::string& from_address, int from_port,
                              const std::string& to_address, int to_port, const std::vector<std::string>& datagrams);

// The path of iproute2's ip, or "" when it is not installed.
std::string ip_tool_path();

// argv that runs argv inside the named namespace: ip netns exec NAME argv...
std::vector<std::string> in_namespace(const std::string& name, const std::vector<std::string>& argv);
