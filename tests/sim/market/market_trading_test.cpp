/*
 * Tests order placement, request validation, order id allocation, fills and their effect on
 * positions, cash and realized profit, account figures, closing positions, working limits,
 * cancellation and quote validation. Each test starts from a seeded demo market whose AAPL quote
 * is pinned at 200.00 bid and 200.02 ask, so every fill price is known in advance. A request
 * helper builds AAPL orders for the paper account. Table-driven tests build a fresh market for
 * each case, so no case can see the effects of another.
 */
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/market/market.hpp"

namespace pelbrook::sim::market {
namespace {

// In the demo this account starts long 100 AAPL and short 20 MSFT.
constexpr const char* paper = "DU1000001";

// A market whose AAPL quote is pinned, so fill prices are known.
std::shared_ptr<Market> pinned_market() {
    auto market = Market::demo(7);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(market->set_quote("AAPL", 200.00, 200.02));
    return market;
}

// With no limit given the request carries no limit price, which is how the market cases are built;
// tif and id keep their defaults.
OrderRequest request(Side side, OrderType type, double quantity, std::optional<double> limit = std::nullopt) {
    OrderRequest r;
    r.account = paper;
    r.symbol = "AAPL";
    r.side = side;
    r.type = type;
    r.quantity = quantity;
    r.limit_price = limit;
    return r;
}

TEST(MarketPlace, OrdersFillAtTheQuoteOrWork) {
    struct Case {
        const char* name;
        OrderRequest request;
        OrderStatus status;
        double fill_price;
    };
    // A buy crosses when its limit is at or above the 200.02 ask and a sell when its limit is at
    // or below the 200.00 bid. Fills happen at the quote, not at the limit, so a buy limited at
    // 201.0 fills at 200.02.
    const std::vector<Case> cases = {
        {"market buy takes the ask", request(Side::Buy, OrderType::Market, 5), OrderStatus::Filled, 200.02},
        {"market sell takes the bid", request(Side::Sell, OrderType::Market, 5), OrderStatus::Filled, 200.00},
        {"buy limit above the ask fills at the ask", request(Side::Buy, OrderType::Limit, 5, 201.0),
         OrderStatus::Filled, 200.02},
        {"buy limit at the ask fills", request(Side::Buy, OrderType::Limit, 5, 200.02), OrderStatus::Filled,
         200.02},
        {"buy limit below the ask works", request(Side::Buy, OrderType::Limit, 5, 200.01),
         OrderStatus::Working, 0},
        {"sell limit below the bid fills at the bid", request(Side::Sell, OrderType::Limit, 5, 199.0),
         OrderStatus::Filled, 200.00},
        {"sell limit above the bid works", request(Side::Sell, OrderType::Limit, 5, 200.01),
         OrderStatus::Working, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto market = pinned_market();
        auto placed = market->place(c.request);
        ASSERT_TRUE(placed) << placed.error().message();
        EXPECT_EQ(placed->status, c.status);
        // A working order has no fill yet, so its expected average price is 0.
        EXPECT_DOUBLE_EQ(placed->avg_fill_price, c.fill_price);
        EXPECT_DOUBLE_EQ(placed->filled, c.status == OrderStatus::Filled ? 5 : 0);
        // The stored order and the last entry in the account's list must both equal the value that
        // place returned.
        EXPECT_EQ(market->order(placed->id), placed);
        EXPECT_EQ(market->orders(paper).back(), placed);
    }
}

TEST(MarketPlace, BadRequestsAreRefusedAndLeaveNoOrder) {
    // Starts from a valid one-share buy limited at 150 and changes a single field, so each case
    // fails for just one reason.
    auto with = [](auto change) {
        OrderRequest r = request(Side::Buy, OrderType::Limit, 1, 150.0);
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        OrderRequest request;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown account", with([](auto& r) { r.account = "DU9"; }), "Unknown account DU9"},
        {"unknown symbol", with([](auto& r) { r.symbol = "ZZZ"; }), "Unknown symbol ZZZ"},
        {"zero quantity", with([](auto& r) { r.quantity = 0; }), "The quantity must be above zero"},
        {"negative quantity", with([](auto& r) { r.quantity = -3; }), "The quantity must be above zero"},
        {"NaN quantity", with([](auto& r) { r.quantity = std::nan(""); }), "The quantity must be above zero"},
        {"limit without price", with([](auto& r) { r.limit_price.reset(); }),
         "A limit order needs a limit price above zero"},
        {"limit at zero", with([](auto& r) { r.limit_price = 0; }),
         "A limit order needs a limit price above zero"},
        {"unknown time in force", with([](auto& r) { r.tif = "IOC"; }), "Unsupported time in force IOC"},
        {"id in use", with([](auto& r) { r.id = 1001; }), "Order id 1001 is already used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto market = pinned_market();
        auto before = market->orders(paper);
        auto placed = market->place(c.request);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().message(), c.message);
        // A refused request must leave the account's orders exactly as they were.
        EXPECT_EQ(market->orders(paper), before);
    }
}

TEST(MarketPlace, AnOrderBeyondTheFundsIsRejectedAndKept) {
    auto market = pinned_market();
    // 100,000 shares at 200.02 cost about 20 million, more than the account can fund.
    auto placed = market->place(request(Side::Buy, OrderType::Market, 100'000));
    // Lack of funds does not refuse the request: place succeeds and returns an order whose status
    // is Rejected.
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->status, OrderStatus::Rejected);
    EXPECT_TRUE(placed->reject_reason.starts_with("Insufficient funds")) << placed->reject_reason;
    // Assumes AAPL is the account's first position; the rejected buy leaves it at 100.
    EXPECT_EQ(market->positions(paper).front().quantity, 100);
}

// The demo's orders are 1001 and 1002.
TEST(MarketPlace, ReservedIdsAndTheMarketsOwnIdsNeverMeet) {
    auto market = pinned_market();
    auto place = [&](std::optional<std::int64_t> id) {
        OrderRequest r = request(Side::Buy, OrderType::Limit, 1, 150.0);
        r.id = id;
        auto placed = market->place(r);
        EXPECT_TRUE(placed) << placed.error().message();
        return placed ? placed->id : 0;
    };
    // Each reservation hands out the next block of 1000 ids, starting at 1,000,000 or above.
    auto first = market->reserve_order_ids(1000);
    auto second = market->reserve_order_ids(1000);
    EXPECT_GE(first, 1'000'000);
    EXPECT_EQ(second, first + 1000);

    // Reserved ids are accepted as given, up to the last id in a block.
    EXPECT_EQ(place(first), first);
    EXPECT_EQ(place(second + 999), second + 999);
    // Reservations do not move the market's own counter, which follows the demo's orders 1001 and
    // 1002.
    EXPECT_EQ(market->next_order_id(), 1003);
    EXPECT_EQ(place(std::nullopt), 1003);
    // A client that ran past its block into the market's span: the market skips the id.
    EXPECT_EQ(place(1004), 1004);
    EXPECT_EQ(place(std::nullopt), 1005);
    // Ids used inside the reserved blocks do not shift later reservations, which carry on after
    // the second block.
    EXPECT_EQ(market->reserve_order_ids(1000), second + 1000);
}

// DU1000001 starts long 100 AAPL at 187.25; the bid is pinned at 200.00 and the ask at 200.02.
TEST(MarketPositions, FillsMovePositionsCashAndRealizedProfit) {
    struct Case {
        const char* name;
        Side side;
        double quantity;
        double position;  // 0: the position is gone
        double avg_price;
        double realized;
        bool closing;
    };
    // Sells fill at the 200.00 bid and earn 200.00 - 187.25 = 12.75 per share. Buying 100 more at
    // 200.02 doubles the holding, so the new average is the plain mean, 193.635. Selling 150
    // closes the 100 long, realizing 1275, and opens a short of 50 at 200.00.
    const std::vector<Case> cases = {
        {"adding averages the price", Side::Buy, 100, 200, (187.25 + 200.02) / 2, 0, false},
        {"selling part realizes its profit", Side::Sell, 40, 60, 187.25, 40 * 12.75, true},
        {"selling all of it goes flat", Side::Sell, 100, 0, 0, 100 * 12.75, true},
        {"selling through opens a short at the fill", Side::Sell, 150, -50, 200.00, 100 * 12.75, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto market = pinned_market();
        double cash_before = market->figures(paper)->cash;
        auto placed = market->place(request(c.side, OrderType::Market, c.quantity));
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->closing, c.closing);
        auto figures = market->figures(paper);
        ASSERT_TRUE(figures);
        EXPECT_NEAR(figures->day_closed_pl, c.realized, 1e-6);
        double signed_quantity = c.side == Side::Buy ? c.quantity : -c.quantity;
        // Cash moves by the signed quantity times the fill price: buying 100 at 200.02 lowers it
        // by 20,002, and a sell raises it.
        EXPECT_NEAR(figures->cash, cash_before - signed_quantity * placed->avg_fill_price, 1e-6);
        std::optional<MarketPosition> aapl;
        for (const auto& p : market->positions(paper)) {
            if (p.symbol == "AAPL") aapl = p;
        }
        if (c.position == 0) {
            EXPECT_FALSE(aapl);
            continue;
        }
        ASSERT_TRUE(aapl);
        EXPECT_DOUBLE_EQ(aapl->quantity, c.position);
        EXPECT_NEAR(aapl->avg_price, c.avg_price, 1e-9);
        // Longs are valued at the bid and shorts at the ask; the short of 50 at 200.00, marked at
        // 200.02, shows an unrealized loss of 1.
        double mark = c.position > 0 ? 200.00 : 200.02;
        EXPECT_NEAR(aapl->unrealized_pl, (mark - c.avg_price) * c.position, 1e-6);
    }
}

TEST(MarketPositions, FiguresFollowTheQuotes) {
    auto market = pinned_market();
    ASSERT_TRUE(market->set_quote("MSFT", 410.00, 410.04));
    auto f = market->figures(paper);
    ASSERT_TRUE(f);
    // The MSFT short of 20, opened at 418.00 and marked at the 410.04 ask, gains 159.2; with
    // AAPL's 1275 the open profit is 1434.2.
    double open_pl = 100 * (200.00 - 187.25) + -20 * (410.04 - 418.00);
    EXPECT_NEAR(f->open_pl, open_pl, 1e-6);
    EXPECT_NEAR(f->equity, f->cash + 100 * 200.00 - 20 * 410.04, 1e-6);
    // Initial margin is half of gross market value: (20,000 + 8,200.8) * 0.5 = 14,100.4.
    EXPECT_NEAR(f->initial_margin, (100 * 200.00 + 20 * 410.04) * 0.5, 1e-6);
    EXPECT_NEAR(f->available_funds, f->equity - f->initial_margin, 1e-6);
    EXPECT_NEAR(f->buying_power, 2 * f->available_funds, 1e-6);
    // An unknown account has no figures at all.
    EXPECT_FALSE(market->figures("nobody"));
}

TEST(MarketPositions, ClosingAllOrPartOfAPosition) {
    struct Case {
        const char* name;
        std::string symbol;
        std::optional<double> quantity;
        std::optional<double> left;  // absent: refused
    };
    // No quantity means the whole position. Buying back part of a short reduces it toward zero.
    // Closing more than is held, closing zero, or closing a symbol not held is refused.
    const std::vector<Case> cases = {
        {"all of a long", "AAPL", std::nullopt, 0},
        {"half of a long", "AAPL", 50, 50},
        {"a fraction", "AAPL", 2.5, 97.5},
        {"part of a short buys back", "MSFT", 5, -15},
        {"more than held", "AAPL", 101, std::nullopt},
        {"nothing", "AAPL", 0, std::nullopt},
        {"a symbol not held", "TSLA", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto market = pinned_market();
        auto closed = market->close_position(paper, c.symbol, c.quantity);
        if (!c.left) {
            EXPECT_FALSE(closed);
            continue;
        }
        ASSERT_TRUE(closed) << closed.error().message();
        EXPECT_EQ(closed->type, OrderType::Market);
        EXPECT_EQ(closed->status, OrderStatus::Filled);
        EXPECT_TRUE(closed->closing);
        // If the position is gone the loop finds nothing, so `left` stays 0, the expected result
        // for a full close.
        double left = 0;
        for (const auto& p : market->positions(paper)) {
            if (p.symbol == c.symbol) left = p.quantity;
        }
        EXPECT_DOUBLE_EQ(left, *c.left);
    }
}

TEST(MarketOrders, AWorkingLimitFillsWhenTheQuoteCrosses) {
    auto market = pinned_market();
    auto placed = market->place(request(Side::Buy, OrderType::Limit, 10, 195.00));
    ASSERT_EQ(placed->status, OrderStatus::Working);
    // The 195.60 ask is still above the 195.00 limit, so the order keeps working.
    ASSERT_TRUE(market->set_quote("AAPL", 195.50, 195.60));
    EXPECT_EQ(market->order(placed->id)->status, OrderStatus::Working);
    // The 194.90 ask is below the limit, so the order fills at that ask rather than at 195.00.
    ASSERT_TRUE(market->set_quote("AAPL", 194.80, 194.90));
    auto filled = market->order(placed->id);
    EXPECT_EQ(filled->status, OrderStatus::Filled);
    EXPECT_DOUBLE_EQ(filled->avg_fill_price, 194.90);
    // The version rises with each change to the order, so the filled order's version is later than
    // the one returned at placement.
    EXPECT_GT(filled->version, placed->version);
    // Assumes AAPL is the first position: 100 held plus the 10 bought.
    EXPECT_DOUBLE_EQ(market->positions(paper).front().quantity, 110);
}

TEST(MarketOrders, CancelOnlyWorkingOrders) {
    auto market = pinned_market();
    auto working = market->place(request(Side::Buy, OrderType::Limit, 1, 150.0));
    // A market buy fills at once, which gives an order in the filled state to try cancelling.
    auto filled = market->place(request(Side::Buy, OrderType::Market, 1));
    auto cancelled = market->cancel(working->id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, OrderStatus::Cancelled);
    EXPECT_EQ(market->order(working->id)->status, OrderStatus::Cancelled);

    struct Case {
        std::int64_t id;
        std::string message;
    };
    // A second cancel, a cancel of a filled order and a cancel of an unknown id each fail with
    // their own message.
    const std::vector<Case> refusals = {
        {working->id, fmt::format("Order {} is already cancelled", working->id)},
        {filled->id, fmt::format("Order {} is already filled", filled->id)},
        {424242, "Unknown order 424242"},
    };
    for (const auto& c : refusals) {
        auto refused = market->cancel(c.id);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.message);
    }
}

TEST(MarketSetQuote, BadQuotesAreRefused) {
    auto market = pinned_market();
    struct Case {
        const char* symbol;
        double bid;
        double ask;
    };
    for (const auto& c : std::vector<Case>{
             {"ZZZ", 1, 2}, {"AAPL", 0, 1}, {"AAPL", 2, 1}, {"AAPL", -1, 1}, {"AAPL", std::nan(""), 1}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.symbol, c.bid, c.ask));
        EXPECT_FALSE(market->set_quote(c.symbol, c.bid, c.ask));
    }
    // The refused quotes must leave the pinned AAPL bid untouched.
    EXPECT_DOUBLE_EQ(market->instrument("AAPL")->bid, 200.00);
}

}  // namespace
}  // namespace pelbrook::sim::market
