#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/ibkr/connect_test_support.hpp"

namespace {

using namespace ibkr_test;
using pelbrook::Error;
namespace ibkr = pelbrook::ibkr;
namespace sim = pelbrook::sim;

using IbkrTrading = IbkrSimTest;

struct PlaceCase {
    const char* name;
    const char* side;
    const char* type;
    double quantity;
    std::optional<double> price;
    const char* tif;
    // PlaceOrder fields: action, quantity, order type, limit price, time in force.
    std::vector<std::string> sent;
};

TEST_F(IbkrTrading, PlaceOrderMapsSideTypeAndTimeInForce) {
    const std::vector<PlaceCase> cases = {
        {"limit buy day", "BUY", "LIMIT", 100, 150.25, "DAY", {"BUY", "100", "LMT", "150.25", "DAY"}},
        {"market ignores the price", "BUY", "MARKET", 3, 99.0, "GTC", {"BUY", "3", "MKT", "", "GTC"}},
        {"lower-case buy sells", "buy", "LIMIT", 1, 10.0, "IOC", {"SELL", "1", "LMT", "10", "IOC"}},
        {"unknown side sells", "SHORT", "MARKET", 2, std::nullopt, "DAY", {"SELL", "2", "MKT", "", "DAY"}},
        {"lower-case gtc is day", "SELL", "LIMIT", 0.5, 1.5, "gtc", {"SELL", "0.5", "LMT", "1.5", "DAY"}},
        {"GTD is day", "SELL", "MARKET", -4, std::nullopt, "GTD", {"SELL", "-4", "MKT", "", "DAY"}},
        {"FOK is day", "BUY", "MARKET", 1, std::nullopt, "FOK", {"BUY", "1", "MKT", "", "DAY"}},
    };
    auto handle = this->handle("DU777");
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.name);
        sim->reset();
        auto placed =
            handle->place_order("AAPL", pc.side, pc.type, pc.quantity, pc.price, pc.tif, "OPEN", "265598");
        ASSERT_TRUE(placed) << placed.error().display();
        auto request = sim->wait_for_request(tws::outgoing::place_order, long_wait);
        ASSERT_TRUE(request);
        const auto& f = request->fields;
        ASSERT_GT(f.size(), 23u);
        EXPECT_EQ(*placed, "Order " + f[1] + " submitted");
        EXPECT_EQ((std::vector<std::string>{f[3], f[4], f[9], f[11]}),
                  (std::vector<std::string>{"AAPL", "STK", "SMART", "USD"}));
        EXPECT_EQ((std::vector<std::string>{f[16], f[17], f[18], f[19], f[21]}), pc.sent);
        EXPECT_EQ(f[23], "DU777");
    }
}

TEST_F(IbkrTrading, PlaceOrderTakesTheNextOrderIdTwsSeeded) {
    sim->set_next_valid_id(17);
    auto handle = this->handle();
    EXPECT_EQ(handle->place_order("AAPL", "BUY", "MARKET", 1, {}, "DAY", {}, {}).value(),
              "Order 17 submitted");
    EXPECT_EQ(handle->place_order("AAPL", "BUY", "MARKET", 1, {}, "DAY", {}, {}).value(),
              "Order 18 submitted");
}

TEST_F(IbkrTrading, PlaceOrderRefusesUnsupportedTypesAndMissingLimitPrice) {
    auto handle = this->handle();
    struct Case {
        const char* type;
        std::optional<double> price;
        std::string error;
    };
    for (const auto& c :
         std::vector<Case>{{"STOP", 10.0, "Unsupported order type: STOP"},
                           {"STOP_LIMIT", 10.0, "Unsupported order type: STOP_LIMIT"},
                           {"limit", 10.0, "Unsupported order type: limit"},
                           {"LIMIT", std::nullopt, "Limit price required for LIMIT orders"}}) {
        SCOPED_TRACE(c.type);
        auto placed = handle->place_order("AAPL", "BUY", c.type, 1, c.price, "DAY", {}, {});
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error(), Error::config(c.error));
    }
    EXPECT_FALSE(requested(tws::outgoing::place_order));
}

TEST_F(IbkrTrading, CancelRefusesUnparsableOrderIds) {
    auto handle = this->handle();
    for (const char* id : {"", "abc", "+", "-", "+-5", " 5", "5 ", "1e3", "5.0", "2147483648", "-2147483649",
                           "99999999999999999999999"}) {
        SCOPED_TRACE(id);
        auto cancelled = handle->cancel_order("DU123", id);
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), Error::config(std::string("Invalid order ID: ") + id));
    }
    EXPECT_FALSE(requested(tws::outgoing::cancel_order));
    EXPECT_EQ(ibkr::parse_order_id("-2147483648"), -2147483648LL);
    EXPECT_EQ(ibkr::parse_order_id("+007"), 7);
}

TEST_F(IbkrTrading, CancelOfAWorkingOrderEndsAtItsCancelledStatus) {
    sim->add_order({open_order(5, "DU123", "Submitted"), 0, 0});
    auto handle = this->handle();
    EXPECT_EQ(handle->cancel_order("ignored", "+5").value(), "Order 5 cancelled");
    auto request = sim->wait_for_request(tws::outgoing::cancel_order, long_wait);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields[2], "5");
}

struct CancelCase {
    const char* name;
    std::string answer;
    std::optional<std::string> error;  // absent: "Order 9 cancelled"
};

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
    };
    auto handle = this->handle("DU123", short_limit);
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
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

TEST_F(IbkrTrading, UnansweredCancelFailsAtItsTimeLimit) {
    sim->set_unanswered(tws::outgoing::cancel_order);
    auto handle = this->handle("DU123", short_limit);
    auto cancelled = handle->cancel_order("DU123", "9");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), Error::Kind::Config);
    EXPECT_EQ(cancelled.error().message().rfind("Failed to cancel order: ", 0), 0u)
        << cancelled.error().message();
    EXPECT_NE(cancelled.error().message().find("time limit"), std::string::npos)
        << cancelled.error().message();
}

TEST_F(IbkrTrading, ClosePositionPointsToTheSymbolClose) {
    auto handle = this->handle();
    auto closed = handle->close_position("AAPL-pos", "AAPL");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), Error::config("Use close_symbol_position for AAPL instead"));
}

}  // namespace
