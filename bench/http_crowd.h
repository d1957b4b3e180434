// A crowd on one of the project's HTTP servers, as the benchmarks set it on panelsim's page
// and on paneld's API: idle keep-alive clients, each holding its connection after one
// answer, and slow clients that send a head a byte at a time and never end it. The HTTP room
// gathers every head in one thread, so neither kind should cost the board's loop anything.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/page/page_client.h"

constexpr int CROWD_IDLE_CLIENTS = 200;
constexpr int CROWD_SLOW_CLIENTS = 100;
// The slow clients get a byte in turn, one every CROWD_DRIP_INTERVAL: each one a second. The
// room ends each of them 10 s after its first byte, so a measure under the crowd is shorter.
constexpr auto CROWD_DRIP_INTERVAL = std::chrono::milliseconds(10);

// Where the crowd goes and what it sends.
struct CrowdPlace {
    std::string space;          // the network namespace the clients connect from
    std::string address;        // the server's
    int port;
    std::string idle_request;   // a whole request, which each idle client sends once
    std::string answer_mark;    // a text of its answer that says it came
    std::string slow_head;      // the start of a head, which each slow client sends and goes on with
};

struct Crowd {
    std::vector<int> idle;
    std::vector<int> slow;
    std::thread dripper;
    std::atomic<bool> done{false};
};

inline void drip_crowd(Crowd& crowd) {
    for (std::size_t turn = 0; !crowd.done; ++turn) {
        std::this_thread::sleep_for(CROWD_DRIP_INTERVAL);
        send_all(crowd.slow[turn % crowd.slow.size()], "s");
    }
}

// Connects the idle clients one after another, each once its answer has come, then the slow
// ones, and starts their drip. "" or what failed.
inline std::string gather_crowd(Crowd& crowd, const CrowdPlace& place) {
    for (int i = 0; i < CROWD_IDLE_CLIENTS; ++i) {
        const int sock = connect_in_namespace(place.space, place.address, place.port);
        if (sock < 0 || !send_all(sock, place.idle_request)) return "no idle client";
        if (read_from(sock, 5000, place.answer_mark).find(place.answer_mark) == std::string::npos) {
            return "no answer for an idle client";
        }
        crowd.idle.push_back(sock);
    }
    for (int i = 0; i < CROWD_SLOW_CLIENTS; ++i) {
        const int sock = connect_in_namespace(place.space, place.address, place.port);
        if (sock < 0 || !send_all(sock, place.slow_head)) return "no slow client";
        crowd.slow.push_back(sock);
    }
    crowd.dripper = std::thread(drip_crowd, std::ref(crowd));
    return "";
}

inline void disperse_crowd(Crowd& crowd) {
    crowd.done = true;
    if (crowd.dripper.joinable()) crowd.dripper.join();
    for (int sock : crowd.idle) close(sock);
    for (int sock : crowd.slow) close(sock);
}
