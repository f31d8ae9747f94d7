/*
 * Drives the client with raw bytes from the simulator to check the rules stated below.
 * Parameterized undecodable frames are sent while P&L and positions subscriptions are open.
 * Parameterized framing breaks are sent while three streams are open and a reader is blocked. Two
 * further tests cover an undecodable answer to a cancel and a hand-written peer that breaks the
 * handshake itself. Each undecodable case sends its bytes twice and follows them with valid
 * messages, so one run checks both that later frames stay aligned and that the problem is reported
 * once per name.
 */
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

// A message the client cannot decode costs that message only: its frame is dropped (the length
// prefix keeps the stream aligned), later messages arrive on the same connection, the problem
// is reported once per message name, and only a request whose id the bad frame still shows
// fails. A broken framing ends the session: every open stream and blocked read fails with one
// error that names what was wrong.

namespace {

using namespace std::string_literals;
using pelbrook::sim::frame_fields;

// A fixed position in account DU123. Comparing the pushed one with what the stream yields shows
// that a valid message sent after the bad frames arrived whole.
tws::Position aapl(double quantity) {
    tws::Position p;
    p.account = "DU123";
    p.contract.con_id = 265598;
    p.contract.symbol = "AAPL";
    p.contract.sec_type = "STK";
    p.contract.currency = "USD";
    p.position = quantity;
    p.avg_cost = 150.5;
    return p;
}

// One undecodable frame: message_name and detail are what decode_problems() must report, and
// detail must also appear in the P&L failure when fails_pnl is set.
struct Undecodable {
    std::string name;
    // The bytes the server sends; gets the request id of the open P&L subscription.
    std::function<std::string(const std::string& pnl_req_id)> bytes;
    std::string message_name;
    std::string detail;
    // The bad frame still shows the P&L request's id, so that request fails.
    bool fails_pnl = false;
};

class ClientUndecodable : public SimTest, public ::testing::WithParamInterface<Undecodable> {};

TEST_P(ClientUndecodable, DropsTheFrameAndKeepsTheSession) {
    const auto& c = GetParam();
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    auto positions = client->positions();
    ASSERT_TRUE(pnl && positions);
    // The simulator's copy of the P&L request supplies the request id (field 1) that the bad bytes
    // may carry.
    auto pnl_request = sim->wait_for_request(tws::outgoing::req_pnl, long_wait);
    ASSERT_TRUE(pnl_request);
    // The first positions item is read before the bad bytes go out, so the next item can only come
    // from after them.
    auto snapshot_end = positions->next(long_wait);
    ASSERT_EQ(snapshot_end.kind, tws::Next<tws::PositionsItem>::Kind::Item) << snapshot_end.error.message;

    // Twice: the second is dropped as quietly as the first, and reported no more.
    sim->send_raw(c.bytes(pnl_request->fields.at(1)) + c.bytes(pnl_request->fields.at(1)));
    // Valid messages sent right behind the bad frames; reading them whole shows that the length
    // prefix kept the stream aligned.
    sim->push_position(aapl(7));
    sim->push_pnl(tws::PnL{0, 1.5, 2.5, 3.5});

    auto later = positions->next(long_wait);
    ASSERT_EQ(later.kind, tws::Next<tws::PositionsItem>::Kind::Item) << later.error.message;
    EXPECT_EQ(std::get<tws::Position>(*later.item), aapl(7));
    auto pnl_next = pnl->next(long_wait);
    if (c.fails_pnl) {
        EXPECT_EQ(pnl_next.kind, tws::Next<tws::PnL>::Kind::Failed);
        EXPECT_NE(pnl_next.error.message.find(c.detail), std::string::npos) << pnl_next.error.message;
    } else {
        ASSERT_EQ(pnl_next.kind, tws::Next<tws::PnL>::Kind::Item) << pnl_next.error.message;
        EXPECT_EQ(pnl_next.item->daily_pnl, 1.5);
    }
    EXPECT_TRUE(client->is_connected());

    // Two bad frames were sent, but only one problem is expected, because each message name is
    // reported once.
    auto problems = decode_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message_name, c.message_name);
    EXPECT_NE(problems[0].detail.find(c.detail), std::string::npos) << problems[0].detail;
    // A fresh request answered on the same connection shows the session still works.
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(drain(*accounts).items.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    FromTheSocket, ClientUndecodable,
    ::testing::Values(Undecodable{"TruncatedMessage",
                                  [](auto&) {
                                      return frame_fields({"61", "3", "DU123"});
                                  },
                                  "Position", "Position (id 61): message ends after 3 fields"},
                      Undecodable{"UnparsableOrderId",
                                  [](auto&) {
                                      return frame_fields({"3", "seventeen", "Submitted"});
                                  },
                                  "OrderStatus", "OrderStatus (id 3): field 1 'seventeen' is not an integer"},
                      Undecodable{"UnparsableDoubleOfARequest",
                                  [](const std::string& id) {
                                      // Carries the open P&L request's id, so that request fails;
                                      // '12,5' in field 2 cannot be read as a number.
                                      return frame_fields({"94", id, "12,5", "", ""});
                                  },
                                  "PnL", "PnL (id 94): field 2 '12,5' is not a number", true},
                      Undecodable{"TickOfAnUnknownTicker",
                                  [](auto&) {
                                      return frame_fields({"1", "6", "77", "1", "high", "100", "0"});
                                  },
                                  "TickPrice", "TickPrice (id 1): field 4 'high' is not a number"},
                      Undecodable{"MessageEndsMidField",
                                  [](auto&) {
                                      // The s suffix keeps the embedded NUL bytes; without it the
                                      // literal would be cut off at its first NUL. The second
                                      // field stops before its terminator.
                                      return tws::frame_payload(
                                          "3\0"
                                          "17\0Submi"s);
                                  },
                                  "OrderStatus", "OrderStatus (id 3): message ends inside field 2"},
                      Undecodable{"MessageIdNotANumber",
                                  [](auto&) {
                                      return frame_fields({"x3", "1"});
                                  },
                                  "message", "bad message id: field 0 'x3' is not an integer"},
                      Undecodable{"EmptyFrame", [](auto&) { return "\0\0\0\0"s; }, "message",
                                  "bad message id: message ends after 0 fields"}),
    [](const auto& info) { return info.param.name; });

// Bytes that break the framing itself; error is a substring that every failed stream and the
// blocked read must show.
struct BrokenFraming {
    std::string name;
    std::string bytes;
    // The server hangs up right after sending them.
    bool then_close = false;
    std::string error;
};

class ClientBrokenFraming : public SimTest, public ::testing::WithParamInterface<BrokenFraming> {};

TEST_P(ClientBrokenFraming, EndsTheConnectionWithAClearError) {
    const auto& c = GetParam();
    // The positions request gets no answer, so the positions stream has nothing to give and the
    // read below blocks until the session ends.
    sim->set_unanswered(tws::outgoing::req_positions);
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    auto updates = client->order_updates();
    auto positions = client->positions();
    ASSERT_TRUE(pnl && updates && positions);
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::req_pnl, long_wait));
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::req_positions, long_wait));

    tws::Next<tws::PositionsItem> blocked;
    // Ten minutes is far longer than the test should take, so join returns only once the broken
    // framing fails this read.
    std::thread reader([&] { blocked = positions->next(std::chrono::minutes(10)); });
    sim->send_raw(c.bytes);
    // For the cut frame, the close is what tells the client the rest of the frame will never come.
    if (c.then_close) sim->drop_connections();
    reader.join();

    // Checks how one stream ended: it must have failed, and its message must contain the case's
    // error.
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

    // Once the framing breaks, the client is disconnected, and new requests fail with a fixed
    // message.
    EXPECT_FALSE(client->is_connected());
    auto later = client->managed_accounts();
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, "not connected to TWS/Gateway");
    // Placing an order fails as well, even though next_order_id still hands out an id for it.
    EXPECT_FALSE(client->place_order(client->next_order_id(), {}, {}).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    FromTheSocket, ClientBrokenFraming,
    ::testing::Values(BrokenFraming{"AbsurdLengthPrefix", "\xff\xff\xff\xff"s, false,
                                    "malformed message: frame length prefix 4294967295 is over the limit"},
                      BrokenFraming{"JustOverTheSizeLimit", "\x01\x00\x00\x00"s, false,
                                    "malformed message: frame length prefix 16777216 is over the limit"},
                      BrokenFraming{"FrameCutByThePeerClosing", "\0\0\0\x64"s + "3\0"s, true,
                                    "in the middle of a frame (6 of 104 bytes arrived)"}),
    [](const auto& info) { return info.param.name; });

// A cancel waits on statuses of its order id: a status for it that cannot be decoded, but
// whose order id can be read, fails that cancel alone.
using ClientUndecodableAnswer = SimTest;

TEST_F(ClientUndecodableAnswer, UndecodableStatusOfACancelledOrderFailsThatCancel) {
    auto client = connect();
    ASSERT_TRUE(client);
    // Answers each cancel with an OrderStatus for the cancelled id, taken from field 2 of the
    // cancel request. Its last field is the word "zero", so the id decodes but the message as a
    // whole does not.
    sim->set_answer(tws::outgoing::cancel_order, [](const pelbrook::sim::TwsRequest& request) {
        return frame_fields({"3", request.fields.at(2), "Cancelled", "zero"});
    });
    auto cancel = client->cancel_order(client->next_order_id());
    ASSERT_TRUE(cancel);
    auto got = drain(*cancel);
    EXPECT_EQ(got.end, tws::Next<tws::CancelReply>::Kind::Failed);
    EXPECT_NE(got.error.find("undecodable answer: OrderStatus (id 3)"), std::string::npos) << got.error;
    // The failure stays confined to the cancel, and the connection stays up.
    EXPECT_TRUE(client->is_connected());
}

// A peer that answers the handshake, then sends a NextValidId whose order id is a word and
// reads on until the client hangs up.
TEST(ClientMalformedHandshake, ConnectFailsWithAClearError) {
    // A bare listening socket on loopback lets the test write every byte of the handshake itself.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The zeroed address asks for port 0, so the system chooses one; getsockname after listen
    // reads it for the client.
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread peer([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[512];
        (void)::recv(fd, buffer, sizeof buffer, 0);
        // Sends the server hello, then a notice with a word where a number goes, then the
        // NextValidId whose order id field is 'soon'.
        auto answer = pelbrook::sim::encode_server_hello(tws::max_client_version, "20250102 09:30:00 EST") +
                      frame_fields({"4", "2", "-1", "twenty-one-oh-four", "farm", ""}) +
                      frame_fields({"9", "1", "soon"});
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        // Reads until the client closes, so the peer never resets the connection before connect
        // has decided.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });

    auto client = tws::Client::connect("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 1);
    // Joining after connect returns works because the failing client hangs up, which ends the
    // peer's read loop.
    peer.join();
    ::close(listener);
    ASSERT_FALSE(client.has_value());
    // The bad notice before it was dropped; the bad NextValidId leaves no session to keep.
    EXPECT_EQ(
        client.error().message,
        "TWS/Gateway sent a malformed message during the handshake: NextValidId (id 9): field 2 'soon' is "
        "not an integer");
}

}  // namespace
