#include "tests/paneld/api_client.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/page/page_client.h"

std::string ApiAnswer::header(const std::string& name) const {
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::size_t start = at + 2;
        const std::size_t colon = head.find(':', start);
        const std::size_t end = head.find("\r\n", start);
        if (colon == std::string::npos || colon > end) continue;
        if (colon - start == name.size() && strncasecmp(head.c_str() + start, name.c_str(), name.size()) == 0) {
            std::size_t value = colon + 1;
            while (value < end && head[value] == ' ') ++value;
            return head.substr(value, end - value);
        }
    }
    return "";
}

ApiAnswer api_request(const ApiPlace& place, const std::string& method, const std::string& target,
                      const std::string& body, const std::string& headers, int timeout_ms) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + place.address + ":" +
                          std::to_string(place.port) + "\r\nConnection: close\r\n" + headers;
    if (!body.empty() || method == "POST" || method == "PUT") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    ApiAnswer answer;
    const int sock = connect_in_namespace(place.namespace_name, place.address, place.port);
    if (sock < 0) return answer;
    if (!send_all(sock, request)) {
        close(sock);
        return answer;
    }
    const std::string got = read_from(sock, timeout_ms);
    close(sock);
    const std::size_t head_end = got.find("\r\n\r\n");
    if (head_end == std::string::npos) return answer;
    answer.status = status_of(got);
    answer.head = got.substr(0, head_end + 2);
    answer.body = got.substr(head_end + 4);
    const std::string length = answer.header("Content-Length");
    if (!length.empty()) answer.body = answer.body.substr(0, std::strtoul(length.c_str(), nullptr, 10));
    return answer;
}
