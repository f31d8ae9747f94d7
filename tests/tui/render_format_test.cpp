/*
 * Checks the text helpers the screens share: fmt and fmt_colored turn an optional figure into two
 * decimals or dashes, account_label and account_badge name an account, is_finished_status and
 * is_finished pick out orders that are done, and sorted_orders and sorted_order_refs put session
 * orders newest first. Each test is table-driven or a small fixed map, so a new case needs only
 * another row.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tui/src/text/format.hpp"
#include "tui/src/trading/order_view.hpp"

namespace pelbrook::tui {
namespace {

using term::Color;

TEST(FormatTest, TwoDecimalsOrDashes) {
    struct Case {
        std::optional<double> value;
        std::string text;
        Color color;
    };
    // The colour follows the sign, not the printed text: -0.0 is Green yet -0.004 is Red, though
    // both print "-0.00". NaN is Red, infinity Green, and a missing value prints "--" in DarkGray.
    const Case cases[] = {
        {std::nullopt, "--", Color::DarkGray},
        {0.0, "0.00", Color::Green},
        {-0.0, "-0.00", Color::Green},
        {1234.5, "1234.50", Color::Green},
        {2.0 / 3.0, "0.67", Color::Green},
        {-0.004, "-0.00", Color::Red},
        {-12.3, "-12.30", Color::Red},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", Color::Red},
        {std::numeric_limits<double>::infinity(), "inf", Color::Green},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt(c.value), c.text);
        EXPECT_EQ(fmt_colored(c.value), (ColoredText{c.text, c.color})) << c.text;
    }
}

// The label falls back to the id when there is no account_code. The badge is PAPER only when
// paper_money is true; an account that leaves it at its default shows LIVE.
TEST(FormatTest, AccountLabelAndBadge) {
    Account with_code{.id = "1001", .account_code = "DEMO-1", .paper_money = true};
    Account bare{.id = "1002"};
    Account live{.id = "1003", .paper_money = false};
    EXPECT_EQ(account_label(with_code), "DEMO-1");
    EXPECT_EQ(account_label(bare), "1002");
    EXPECT_EQ(account_badge(with_code), "PAPER");
    EXPECT_EQ(account_badge(bare), "LIVE");
    EXPECT_EQ(account_badge(live), "LIVE");
}

// Only an exact match counts: lower case, PARTIALLY_FILLED, an empty string and a trailing blank
// are all rejected. A default Order is not finished either.
TEST(FinishedStatusTest, OnlyTheSixTerminalStatusesExactly) {
    for (const char* status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        EXPECT_TRUE(is_finished_status(status)) << status;
    }
    for (const char* status : {"filled", "WORKING", "PARTIALLY_FILLED", "", "FILLED "}) {
        EXPECT_FALSE(is_finished_status(status)) << status;
    }
    EXPECT_FALSE(is_finished(Order{}));
}

// Sets only orderId and the two times, the fields sorted_orders reads and the test reports.
Order timed(std::string key, std::optional<std::string> transaction, std::optional<std::string> issue) {
    Order o;
    o.orderId = std::move(key);
    o.transactionTime = std::move(transaction);
    o.issueTime = std::move(issue);
    return o;
}

// Each order sorts by transactionTime, else by issueTime. e (May 2) comes first. c has only an
// issue time of 11:00, so it outranks b, whose 10:00 transaction time wins over its later issue
// time. a has no time at all and goes last.
TEST(SortedOrdersTest, NewestFirstByTransactionElseIssueTimeAndUntimedLast) {
    SessionOrders orders = {
        {"a", timed("a", std::nullopt, std::nullopt)},
        {"b", timed("b", "2024-05-01T10:00:00Z", "2024-05-01T12:00:00Z")},
        {"c", timed("c", std::nullopt, "2024-05-01T11:00:00Z")},
        {"d", timed("d", "2024-05-01T10:00:00Z", std::nullopt)},
        {"e", timed("e", "2024-05-02T09:00:00Z", std::nullopt)},
    };
    std::vector<std::string> keys;
    for (const Order& o : sorted_orders(orders)) keys.push_back(*o.orderId);
    // b and d share a time and keep the map's order.
    EXPECT_EQ(keys, (std::vector<std::string>{"e", "c", "b", "d", "a"}));

    // The pointer form must give the same order as the copying form.
    std::vector<std::string> ref_keys;
    for (const Order* o : sorted_order_refs(orders)) ref_keys.push_back(*o->orderId);
    EXPECT_EQ(ref_keys, keys);
    EXPECT_TRUE(sorted_orders(SessionOrders{}).empty());
}

}  // namespace
}  // namespace pelbrook::tui
