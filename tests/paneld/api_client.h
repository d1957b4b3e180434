// HTTP requests to paneld's API from inside a network namespace of the test's own, over
// plain TCP, so that every byte of a request is the test's to choose.
#pragma once

#include <string>

struct ApiAnswer {
    int status = 0;          // 0 when no answer came
    std::string head;        // the status line and the header lines
    std::string body;
    // The value of a header of the answer, "" when it has none.
    std::string header(const std::string& name) const;
};

// Where the API listens: inside the namespace, at address and port.
struct ApiPlace {
    std::string namespace_name;
    std::string address;
    int port;
};

// One request on a new connection (Host, Connection: close and Content-Length added), and the
// whole answer, read until the server closes or timeout_ms pass.
ApiAnswer api_request(const ApiPlace& place, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& headers = "", int timeout_ms = 20000);
