// A plain TCP client for panelsim's page, connected from inside a network namespace of
// the test's own, so that every byte of a request is the test's to choose.
#pragma once

#include <string>

// A TCP connection to address:port made inside the named namespace; the socket then
// works from the test's own process. A receive buffer of receive_buffer_bytes (0: the
// system's) is set before connecting, so that the window it offers stays that small.
// -1 when it cannot be made.
int connect_in_namespace(const std::string& namespace_name, const std::string& address, int port,
                         int receive_buffer_bytes = 0);

// Sends all of bytes; false when the connection refuses them.
bool send_all(int sock, const std::string& bytes);

// Reads until the peer closes, until text has come (when not empty) or until timeout_ms
// pass; gives what came. closed tells whether the peer closed (or reset) the connection.
std::string read_from(int sock, int timeout_ms, const std::string& text = "", bool* closed = nullptr);

// One request on a new connection, and the whole answer until the server closes it or
// timeout_ms pass.
std::string exchange(const std::string& namespace_name, const std::string& address, int port,
                     const std::string& request, int timeout_ms = 5000);

// The status code of an HTTP answer, 0 when it is not one.
int status_of(const std::string& answer);

// The body of an HTTP answer that has a Content-Length: what follows the blank line.
std::string body_of(const std::string& answer);
