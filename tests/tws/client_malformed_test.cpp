#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "sim/tws/server_messages.hpp"
#include "tests/tws/sim_fixture.hpp"
#include "tws/src/wire.hpp"

// Whatever the server sends that cannot be decoded ends the session: every open stream and
// every blocked read fails with one error that names what was wrong, and later requests
// fail as on any closed connection.

namespace {

using namespace std::string_literals;
using pelbrook::sim::frame_fields;

struct Malformed {
    std::string name;
    // The bytes the server sends; gets the request id of the open P&L subscription.
    std::function<std::string(const std::string& pnl_req_id)> bytes;
    // The server hangs up right after sending them.
    bool then_close = false;
    std::string error;
};

class ClientMalformed : public SimTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(ClientMalformed, EndsTheConnectionWithAClearError) {
    const auto& c = GetParam();
    sim->set_unanswered(tws::outgoing::req_positions);
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    auto updates = client->order_updates();
    auto positions = client->positions();
    ASSERT_TRUE(pnl && updates && positions);
    auto pnl_request = sim->wait_for_request(tws::outgoing::req_pnl, long_wait);
    ASSERT_TRUE(pnl_request);
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::req_positions, long_wait));

    tws::Next<tws::PositionsItem> blocked;
    std::thread reader([&] { blocked = positions->next(std::chrono::minutes(10)); });
    sim->send_raw(c.bytes(pnl_request->fields.at(1)));
    if (c.then_close) sim->drop_connections();
    reader.join();

    auto expect_failed = [&](auto kind, auto failed, const tws::Error& error, const char* what) {
        EXPECT_EQ(kind, failed) << what;
        EXPECT_NE(error.message.find(c.error), std::string::npos) << what << ": " << error.message;
    };
    expect_failed(blocked.kind, tws::Next<tws::PositionsItem>::Kind::Failed, blocked.error, "blocked read");
    auto pnl_end = pnl->next(long_wait);
    expect_failed(pnl_end.kind, tws::Next<tws::PnL>::Kind::Failed, pnl_end.error, "P&L stream");
    auto updates_end = updates->next(long_wait);
    expect_failed(updates_end.kind, tws::Next<tws::OrderUpdate>::Kind::Failed, updates_end.error,
                  "order updates");

    EXPECT_FALSE(client->is_connected());
    auto later = client->managed_accounts();
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, "not connected to TWS/Gateway");
    EXPECT_FALSE(client->place_order(client->next_order_id(), {}, {}).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    FromTheSocket, ClientMalformed,
    ::testing::Values(
        Malformed{"TruncatedMessage", [](auto&) { return frame_fields({"61", "3", "DU123"}); }, false,
                  "malformed message: Position (id 61): message ends after 3 fields"},
        Malformed{"UnparsableInteger",
                  [](auto&) { return frame_fields({"3", "seventeen", "Submitted"}); }, false,
                  "malformed message: OrderStatus (id 3): field 1 'seventeen' is not an integer"},
        Malformed{"UnparsableDouble",
                  [](const std::string& id) { return frame_fields({"94", id, "12,5", "", ""}); }, false,
                  "malformed message: PnL (id 94): field 2 '12,5' is not a number"},
        Malformed{"AbsurdLengthPrefix", [](auto&) { return "\xff\xff\xff\xff"s; }, false,
                  "malformed message: frame length prefix 4294967295 is over the limit"},
        Malformed{"MessageEndsMidField",
                  [](auto&) { return tws::frame_payload("3\0"
                                                        "17\0Submi"s); },
                  false, "malformed message: OrderStatus (id 3): message ends inside field 2"},
        Malformed{"MessageIdNotANumber", [](auto&) { return frame_fields({"x3", "1"}); }, false,
                  "malformed message: bad message id: field 0 'x3' is not an integer"},
        Malformed{"EmptyFrame", [](auto&) { return "\0\0\0\0"s; }, false,
                  "malformed message: bad message id: message ends after 0 fields"},
        Malformed{"FrameCutByThePeerClosing", [](auto&) { return "\0\0\0\x64"s + "3\0"s; }, true,
                  "in the middle of a frame (6 of 104 bytes arrived)"}),
    [](const auto& info) { return info.param.name; });

// A peer that answers the handshake, then sends a NextValidId whose order id is a word and
// reads on until the client hangs up.
TEST(ClientMalformedHandshake, ConnectFailsWithAClearError) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread peer([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[512];
        (void)::recv(fd, buffer, sizeof buffer, 0);
        auto answer = pelbrook::sim::encode_server_hello(tws::max_client_version, "20250102 09:30:00 EST") +
                      frame_fields({"9", "1", "soon"});
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });

    auto client = tws::Client::connect("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 1);
    peer.join();
    ::close(listener);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().message,
              "TWS/Gateway sent a malformed message during the handshake: NextValidId (id 9): field 2 'soon' is "
              "not an integer");
}

}  // namespace
