/*
 * Tests the IBKR broker handle's order placing, cancelling and position closing against the
 * simulated TWS server that the IbkrSimTest fixture provides. Each test calls the handle and then
 * checks one of two things: the result or error text it returns, or the fields of the request the
 * simulator recorded. Placement checks read fixed field positions in the place_order message.
 * Cancellation tests script the simulator's reply to the cancel request with encoded status
 * records and error notices, then check how the handle turns that reply into success or a specific
 * error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/ibkr/connect_test_support.hpp"
#include "tests/support/order_requests.hpp"

namespace {

using namespace ibkr_test;
using pelbrook::Error;
namespace ibkr = pelbrook::ibkr;
namespace sim = pelbrook::sim;

using IbkrTrading = IbkrSimTest;

// One row of the placement table: a label for SCOPED_TRACE, the request handed to place_order, and
// the five wire fields expected at indices 16 to 19 and 21.
struct PlaceCase {
    const char* name;
    pelbrook::OrderRequest request;
    // PlaceOrder fields: action, quantity, order type, limit price, time in force.
    std::vector<std::string> sent;
};

TEST_F(IbkrTrading, PlaceOrderMapsSideTypeAndTimeInForce) {
    using pelbrook::Side;
    using pelbrook::TimeInForce;
    using pelbrook::testing::limit;
    using pelbrook::testing::market;
    // A market order that carries a limit price anyway; its expected row has MKT and an empty
    // price field, so the price must be dropped rather than sent.
    pelbrook::OrderRequest market_with_price = market("AAPL", Side::Buy, "3", TimeInForce::Gtc);
    market_with_price.limit_price = pelbrook::testing::decimal("99");
    // 99.59 has no exact binary floating-point form, so expecting the text "99.59" verbatim
    // requires the price to be written as its decimal value and not as a long binary expansion.
    const std::vector<PlaceCase> cases = {
        {"limit buy day", limit("AAPL", Side::Buy, "100", "150.25"), {"BUY", "100", "LMT", "150.25", "DAY"}},
        {"market ignores the price", market_with_price, {"BUY", "3", "MKT", "", "GTC"}},
        {"a price on the grid carries no binary noise",
         limit("AAPL", Side::Sell, "1", "99.59"),
         {"SELL", "1", "LMT", "99.59", "DAY"}},
        {"fractional sell",
         limit("AAPL", Side::Sell, "0.5", "1.5", TimeInForce::Gtc),
         {"SELL", "0.5", "LMT", "1.5", "GTC"}},
    };
    // The account given here must come back at field 23 of every placed order.
    auto handle = this->handle("DU777");
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.name);
        // Resets the simulator before each case.
        sim->reset();
        auto placed = handle->place_order(pc.request);
        ASSERT_TRUE(placed) << placed.error().display();
        auto request = sim->wait_for_request(tws::outgoing::place_order, long_wait);
        ASSERT_TRUE(request);
        const auto& f = request->fields;
        // Guards the indexed reads below, the highest of which is field 23.
        ASSERT_GT(f.size(), 23u);
        // The id the handle reports must be the one it put on the wire at field 1.
        EXPECT_EQ(placed->order_id, f[1]);
        // The contract part of the message: symbol, security type, exchange and currency, the same
        // for every case.
        EXPECT_EQ((std::vector<std::string>{f[3], f[4], f[9], f[11]}),
                  (std::vector<std::string>{"AAPL", "STK", "SMART", "USD"}));
        EXPECT_EQ((std::vector<std::string>{f[16], f[17], f[18], f[19], f[21]}), pc.sent);
        EXPECT_EQ(f[23], "DU777");
    }
}

// The server's next valid id seeds the handle's counter, and each placement takes the next one:
// 17, then 18.
TEST_F(IbkrTrading, PlaceOrderTakesTheNextOrderIdTwsSeeded) {
    sim->set_next_valid_id(17);
    auto handle = this->handle();
    const auto order = pelbrook::testing::market("AAPL", pelbrook::Side::Buy, "1");
    EXPECT_EQ(handle->place_order(order).value().order_id, "17");
    EXPECT_EQ(handle->place_order(order).value().order_id, "18");
}

// A limit order whose price was cleared after building must fail before anything reaches the
// server.
TEST_F(IbkrTrading, PlaceOrderRefusesALimitOrderWithoutPrice) {
    auto handle = this->handle();
    auto order = pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "1");
    order.limit_price.reset();
    auto placed = handle->place_order(order);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), pelbrook::Error::config("Limit price required for LIMIT orders"));
    EXPECT_FALSE(requested(tws::outgoing::place_order));
}

TEST_F(IbkrTrading, CancelRefusesUnparsableOrderIds) {
    auto handle = this->handle();
    // Rejected forms: the empty string, letters, lone or doubled signs, surrounding spaces,
    // exponent and decimal notation, one past each end of the 32-bit range (2147483648 and
    // -2147483649), and a 23-digit number.
    for (const char* id : {"", "abc", "+", "-", "+-5", " 5", "5 ", "1e3", "5.0", "2147483648", "-2147483649",
                           "99999999999999999999999"}) {
        SCOPED_TRACE(id);
        auto cancelled = handle->cancel_order("DU123", id);
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), Error::config(std::string("Invalid order ID: ") + id));
    }
    EXPECT_FALSE(requested(tws::outgoing::cancel_order));
    // The 32-bit minimum itself still parses, and a leading plus with zeros reads as 7.
    EXPECT_EQ(ibkr::parse_order_id("-2147483648"), -2147483648LL);
    EXPECT_EQ(ibkr::parse_order_id("+007"), 7);
}

// Ids with the perm: prefix are refused before anything is sent.
TEST_F(IbkrTrading, CancelOfAnOrderPlacedElsewhereIsNotSent) {
    auto cancelled = this->handle()->cancel_order("DU123", "perm:900005");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(
        cancelled.error(),
        Error::config("Order perm:900005 was not placed by this session: cancel it where it was placed"));
    EXPECT_FALSE(requested(tws::outgoing::cancel_order));
}

// The account argument is "ignored" and the id has a plus sign, yet the cancel still succeeds.
TEST_F(IbkrTrading, CancelOfAWorkingOrderEndsAtItsCancelledStatus) {
    sim->add_order({open_order(5, "DU123", "Submitted"), 0, 0});
    auto handle = this->handle();
    EXPECT_EQ(handle->cancel_order("ignored", "+5").value(), "Order 5 cancelled");
    auto request = sim->wait_for_request(tws::outgoing::cancel_order, long_wait);
    ASSERT_TRUE(request);
    // The id goes out as plain "5", without the plus sign.
    EXPECT_EQ(request->fields[2], "5");
}

// answer is the raw encoded reply the simulator sends back for the cancel request.
struct CancelCase {
    const char* name;
    std::string answer;
    std::optional<std::string> error;  // absent: "Order 9 cancelled"
};

// Success cases: a cancelled status, or the 202 cancel notice; 399 warnings and notices about
// other order ids are passed over. Failure cases: a refusal returns its own text, a Filled status
// reports the order as lost to a fill whether or not a refusal follows, and an Inactive status is
// joined with the refusal text that follows it.
TEST_F(IbkrTrading, CancelOutcomes) {
    const std::vector<CancelCase> cases = {
        {"api cancelled after a pending status",
         sim::encode_order_status(order_status(9, "PendingCancel", 0, 10, 0)) +
             sim::encode_order_status(order_status(9, "ApiCancelled", 0, 10, 0)),
         std::nullopt},
        {"notices only: a warning and the cancel notice",
         sim::encode_error(9, 399, "Order Message: warning") +
             sim::encode_error(9, 202, "Order Canceled - reason:"),
         std::nullopt},
        {"refused: not found",
         sim::encode_error(9, 10147, "OrderId 9 that needs to be cancelled is not found."),
         "Failed to cancel order: OrderId 9 that needs to be cancelled is not found."},
        {"refused after a warning",
         sim::encode_error(9, 399, "Order Message: warning") +
             sim::encode_error(9, 161, "Cancel attempted when order is not in a cancellable state."),
         "Failed to cancel order: Cancel attempted when order is not in a cancellable state."},
        {"notices of other orders do not count",
         sim::encode_error(8, 10147, "OrderId 8 that needs to be cancelled is not found.") +
             sim::encode_order_status(order_status(9, "Cancelled", 0, 10, 0)),
         std::nullopt},
        {"lost to a fill, refusal after the status",
         sim::encode_order_status(order_status(9, "Filled", 10, 0, 150)) +
             sim::encode_error(9, 10148,
                               "OrderId 9 that needs to be cancelled cannot be cancelled, state: Filled."),
         "Order 9 filled before it could be cancelled"},
        {"lost to a fill, no refusal", sim::encode_order_status(order_status(9, "Filled", 10, 0, 150)),
         "Order 9 filled before it could be cancelled"},
        {"inactive first: the refusal says why",
         sim::encode_order_status(order_status(9, "Inactive", 0, 10, 0)) +
             sim::encode_error(9, 201, "Order rejected - reason: no trading permissions"),
         "Order 9 became inactive before it could be cancelled: Order rejected - reason: no trading "
         "permissions"},
    };
    // One handle serves every case, with a short time limit.
    auto handle = this->handle("DU123", short_limit);
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
        // Replaces the reply for each case; the lambda captures the answer by value and owns its
        // copy.
        sim->set_answer(tws::outgoing::cancel_order,
                        [answer = cc.answer](const sim::TwsRequest&) { return answer; });
        auto cancelled = handle->cancel_order("DU123", "9");
        if (cc.error) {
            ASSERT_FALSE(cancelled);
            EXPECT_EQ(cancelled.error(), Error::config(*cc.error));
        } else {
            ASSERT_TRUE(cancelled) << cancelled.error().display();
            EXPECT_EQ(*cancelled, "Order 9 cancelled");
        }
    }
}

// With no reply at all, the cancel fails with a Config error whose message starts with the cancel
// prefix and mentions the time limit.
TEST_F(IbkrTrading, UnansweredCancelFailsAtItsTimeLimit) {
    sim->set_unanswered(tws::outgoing::cancel_order);
    auto handle = this->handle("DU123", short_limit);
    auto cancelled = handle->cancel_order("DU123", "9");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), Error::Kind::Config);
    // rfind from position 0 returns 0 only when the message begins with the prefix.
    EXPECT_EQ(cancelled.error().message().rfind("Failed to cancel order: ", 0), 0u)
        << cancelled.error().message();
    EXPECT_NE(cancelled.error().message().find("time limit"), std::string::npos)
        << cancelled.error().message();
}

// Closing by position id is refused, and the message names close_symbol_position for the symbol
// instead.
TEST_F(IbkrTrading, ClosePositionPointsToTheSymbolClose) {
    auto handle = this->handle();
    auto closed = handle->close_position("AAPL-pos", "AAPL");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), Error::config("Use close_symbol_position for AAPL instead"));
}

}  // namespace
