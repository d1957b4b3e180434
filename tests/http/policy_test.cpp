// What a program reads into a policy: where to listen, the names it may be called by, the
// token file; and which addresses need a token.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "libpanel/http/http_policy.h"
#include "tests/support/run_program.h"

namespace {

TEST(ListenOption, PortOrAddressAndPort) {
    const struct {
        const char* text;
        bool valid;
        const char* address;   // when given
        int port;
    } cases[] = {
        {"8080", true, nullptr, 8080},
        {"0", true, nullptr, 0},
        {"65535", true, nullptr, 65535},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"198.18.0.2:8080", true, "198.18.0.2", 8080},
        {"65536", false, nullptr, 0},
        {"port", false, nullptr, 0},
        {"+80", false, nullptr, 0},
        {"", false, nullptr, 0},
        {"127.0.0.1:", false, nullptr, 0},
        {"1.2.3:80", false, nullptr, 0},
        {"localhost:80", false, nullptr, 0},
        {":80", false, nullptr, 0},
        {"123456", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        in_addr address = {};
        std::uint16_t port = 1;
        bool address_given = false;
        EXPECT_EQ(parse_listen_option(c.text, address, port, address_given), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(address_given, c.address != nullptr) << c.text;
        char dotted[INET_ADDRSTRLEN] = "";
        if (c.address != nullptr) {
            EXPECT_STREQ(inet_ntop(AF_INET, &address, dotted, sizeof dotted), c.address);
        }
    }
}

TEST(AllowedHost, NamesAndAddressesWithOrWithoutAPort) {
    for (const char* good : {"board.example", "localhost", "my-board", "192.168.1.20", "tunnel.example:9000", "a"}) {
        EXPECT_TRUE(valid_allowed_host(good)) << good;
    }
    const std::string too_long(254, 'a');
    for (const std::string& bad :
         {std::string(""), std::string("my_board"), std::string("board.example:0"), std::string("board.example:65536"),
          std::string("board.example:"), std::string(".example"), std::string("-board"), std::string("a..b"),
          std::string("[::1]:80"), std::string("board example"), too_long}) {
        EXPECT_FALSE(valid_allowed_host(bad.c_str())) << bad;
    }
}

TEST(AddressNeedsToken, AllButTheLoopbackAddress) {
    for (const char* open : {"127.0.0.1"}) {
        in_addr address;
        inet_pton(AF_INET, open, &address);
        EXPECT_FALSE(address_needs_token(address)) << open;
    }
    for (const char* reachable : {"0.0.0.0", "127.0.0.2", "198.18.0.2", "192.168.1.20"}) {
        in_addr address;
        inet_pton(AF_INET, reachable, &address);
        EXPECT_TRUE(address_needs_token(address)) << reachable;
    }
}

TEST(TokenFile, OneLineOfVisibleCharacters) {
    TempDir temp;
    const std::string token = "0123456789abcdef-XYZ";
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"a line", token + "\n", true},
        {"a line without its end", token, true},
        {"a line ending in CR LF", token + "\r\n", true},
        {"16 characters", std::string(16, 'k'), true},
        {"256 characters", std::string(256, 'k') + "\n", true},
        {"15 characters", std::string(15, 'k') + "\n", false},
        {"257 characters", std::string(257, 'k'), false},
        {"a long file", std::string(100000, 'k'), false},
        {"two lines", token + "\n" + token + "\n", false},
        {"a space in it", "0123456789 abcdef-XYZ\n", false},
        {"a blank line after it", token + "\n\n", false},
        {"an empty file", "", false},
        {"UTF-8", "0123456789abcdef-\xc3\xa9\n", false},
    };
    for (const auto& c : cases) {
        write_file(temp.file("token"), c.bytes);
        std::string read_token = "unchanged", reason;
        EXPECT_EQ(read_token_file(temp.file("token").c_str(), read_token, reason), c.valid) << c.what;
        if (c.valid) {
            std::string line = c.bytes;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            EXPECT_EQ(read_token, line) << c.what;
        } else {
            EXPECT_EQ(read_token, "unchanged") << c.what;
            EXPECT_EQ(reason, "it holds no token: one line of 16 to 256 visible ASCII characters") << c.what;
        }
    }
    std::string read_token, reason;
    EXPECT_FALSE(read_token_file(temp.file("none").c_str(), read_token, reason));
    EXPECT_EQ(reason, "can't read it: No such file or directory");
    EXPECT_FALSE(read_token_file(temp.path.c_str(), read_token, reason));
    EXPECT_EQ(reason, "can't read it: Is a directory");
}

}   // namespace
