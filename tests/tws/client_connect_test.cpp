/*
 * Exercises tws::Client::connect against the simulated server of the SimTest fixture. It checks
 * what a successful handshake yields, how the order id counter is handed out and raised, and which
 * refusals make connect fail and with what words in the error. It also covers failures with no
 * server at all or with a malformed address. The fixture's connect() gives client id 2001 unless
 * told otherwise, as the handshake test's expectations show.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "sim/tws/server_messages.hpp"
#include "tests/tws/sim_fixture.hpp"

namespace {

using pelbrook::sim::HandshakeMode;

using ClientConnect = SimTest;

TEST_F(ClientConnect, HandshakeGivesVersionTimeAndOrderIds) {
    sim->set_next_valid_id(17);
    auto client = connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), 178);
    EXPECT_EQ(client->connection_time(), "20250102 09:30:00 EST");
    EXPECT_EQ(client->client_id(), 2001);
    EXPECT_TRUE(client->is_connected());
    EXPECT_EQ(client->next_order_id(), 17);
    // Each call hands out the current id and then advances it: 17, then 18.
    EXPECT_EQ(client->next_order_id(), 18);
    auto start = sim->wait_for_request(tws::outgoing::start_api, long_wait);
    ASSERT_TRUE(start);
    // The start request the client sent carries its client id 2001 as the third field.
    EXPECT_EQ(start->fields, (std::vector<std::string>{"71", "2", "2001", ""}));
    // Farm notices after connect are information, not trouble.
    EXPECT_TRUE(client->is_connected());
}

TEST_F(ClientConnect, OrderIdsAreUniqueAcrossThreads) {
    sim->set_next_valid_id(100);
    auto client = connect();
    ASSERT_TRUE(client);
    std::vector<std::vector<int>> taken(4);
    std::vector<std::thread> threads;
    for (auto& mine : taken) {
        threads.emplace_back([&] {
            // Four threads take 250 ids each from one client, with no locking of their own.
            for (int i = 0; i < 250; ++i) mine.push_back(client->next_order_id());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int> all;
    for (auto& mine : taken) all.insert(mine.begin(), mine.end());
    // 1000 distinct values spanning 100 to 1099 means no id was handed out twice and none was
    // skipped.
    EXPECT_EQ(all.size(), 1000u);
    EXPECT_EQ(*all.begin(), 100);
    EXPECT_EQ(*all.rbegin(), 1099);
}

TEST_F(ClientConnect, RequestIdsRaisesTheCounterNeverLowersIt) {
    sim->set_next_valid_id(5);
    auto client = connect();
    ASSERT_TRUE(client);
    // This is raised on the server side only; the client learns of it through request_ids.
    sim->set_next_valid_id(50);
    ASSERT_TRUE(client->request_ids());
    // The answer arrives asynchronously; a request after it proves it was read.
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts);
    drain(*accounts);
    EXPECT_EQ(client->next_order_id(), 50);
    // This answer is below the counter. The client keeps going from 51, because 50 was already
    // handed out above.
    sim->set_next_valid_id(10);
    ASSERT_TRUE(client->request_ids());
    auto again = client->managed_accounts();
    ASSERT_TRUE(again);
    drain(*again);
    EXPECT_EQ(client->next_order_id(), 51);
}

// One refused handshake: script sets up the simulator before connecting, and every string in
// error_contains must appear in the error.
struct Refusal {
    std::string name;
    std::function<void(pelbrook::sim::TwsSim&)> script;
    std::vector<std::string> error_contains;
};

class ConnectRefused : public SimTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConnectRefused, FailsWithAClearError) {
    GetParam().script(*sim);
    // Calls Client::connect directly with id 2001, so the error text can be checked for that id.
    auto client = tws::Client::connect(sim->address(), 2001);
    ASSERT_FALSE(client.has_value());
    for (const auto& part : GetParam().error_contains) {
        EXPECT_NE(client.error().message.find(part), std::string::npos)
            << "'" << client.error().message << "' lacks '" << part << "'";
    }
}

// Server version 176 is below the 178 a normal handshake reports, so the error must name both
// versions.
INSTANTIATE_TEST_SUITE_P(
    Handshake, ConnectRefused,
    ::testing::Values(
        Refusal{"OlderServer", [](auto& s) { s.set_server_version(176); }, {"176", "178", "update"}},
        Refusal{"ClientIdInUse",
                [](auto& s) { s.set_handshake_mode(HandshakeMode::ClientIdInUse); },
                {"client id 2001 is most likely already in use", "connection reset", "326"}},
        Refusal{"SilentCloseAfterHandshake",
                [](auto& s) { s.set_handshake_mode(HandshakeMode::CloseAfterHandshake); },
                {"client id 2001 is most likely already in use", "connection reset"}},
        Refusal{"ResetAfterHandshake",
                [](auto& s) { s.set_handshake_mode(HandshakeMode::ResetAfterHandshake); },
                {"client id 2001", "connection reset"}},
        Refusal{"CloseBeforeAnswer",
                [](auto& s) { s.set_handshake_mode(HandshakeMode::CloseBeforeHello); },
                {"during the handshake", "connection reset"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClientConnect, SecondSessionWithTheSameIdIsRefused) {
    auto first = connect(7);
    ASSERT_TRUE(first);
    // The first session keeps running after this refusal, and a different id is still accepted.
    auto second = tws::Client::connect(sim->address(), 7);
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().message.find("client id 7 is most likely already in use"), std::string::npos);
    EXPECT_TRUE(first->is_connected());
    EXPECT_TRUE(connect(8));
}

TEST(ClientConnectNoServer, RefusedConnectionKeepsTheSystemText) {
    // A port that was just free on loopback: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind lets the system pick a free port; getsockname then reads which one
    // it picked.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    // The socket is already closed, so connecting to that port is refused, and the message keeps
    // the system's own text.
    auto client = tws::Client::connect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), 1);
    ASSERT_FALSE(client.has_value());
    EXPECT_NE(client.error().message.find("Connection refused"), std::string::npos) << client.error().message;
}

TEST(ClientConnectNoServer, MalformedAddressesAreRefused) {
    // Covers an empty string, no port, an empty port, an empty host, port 0, a port above 65535
    // and a port with a non-digit.
    for (const char* address :
         {"", "127.0.0.1", "127.0.0.1:", ":4002", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:40x2"}) {
        auto client = tws::Client::connect(address, 1);
        ASSERT_FALSE(client.has_value()) << address;
        EXPECT_NE(client.error().message.find("host:port"), std::string::npos) << client.error().message;
    }
}

}  // namespace
