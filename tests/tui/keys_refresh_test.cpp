/*
 * Tests the refresh key against a recording broker. A refresh asks for positions, orders and
 * today's order history, applies the lists only when every step succeeds, and writes orders to a
 * SQLite journal under the temporary home. Each test connects, clears the recorded calls, sets the
 * broker's answers and presses r. settle runs the background work to its end before the checks,
 * while journal_rows polls the database file because the journal writes on its own thread.
 */
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/session/order_range.hpp"

namespace pelbrook::tui {
namespace {
namespace keys_refresh {

using testing::press;

Order order(std::string chain_id, std::string instrument) {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.orderId = "1";
    o.instrument = std::move(instrument);
    o.status = "WORKING";
    return o;
}

Position position(std::string symbol) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = 1;
    return p;
}

Account account(std::string id) {
    Account a;
    a.id = std::move(id);
    return a;
}

// The (account_id, order_chain_id) pairs in the journal, once it holds `rows` of them. The
// journal writes on its own thread; the test waits for it rather than for a time.
std::vector<std::string> journal_rows(const std::filesystem::path& db, std::size_t rows) {
    // There is no deadline: the loop returns only once at least `rows` rows have been read.
    for (;;) {
        std::vector<std::string> found;
        sqlite3* handle = nullptr;
        // Before the first write the file may not exist yet, and a read-only open never creates
        // it.
        if (std::filesystem::exists(db) &&
            sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // ORDER BY id returns rows in insertion order, so the result follows the order in
            // which orders were journaled.
            if (sqlite3_prepare_v2(handle, "SELECT account_id, order_chain_id FROM orders ORDER BY id", -1,
                                   &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    found.push_back(
                        fmt::format("{} {}", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
                }
            }
            // sqlite3_finalize and sqlite3_close_v2 accept a null pointer, so both run even when
            // prepare or open failed, and the handle is released before each sleep.
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(handle);
        // Extra rows are returned as they are, so the caller's equality check still catches them.
        if (found.size() >= rows) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class RefreshTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the temporary home exists before the app is
    // built from the script.
    testing::TempHome home;
    std::shared_ptr<testing::BrokerScript> script = std::make_shared<testing::BrokerScript>();
    App app = testing::app_for(script);

    // With lists set, the broker answers get_positions and get_orders; one test turns it off.
    void SetUp() override { script->broker->lists = true; }

    std::filesystem::path journal() const {
        return home.path() / ".local" / "share" / "pelbrook" / "orders.db";
    }
};

TEST_F(RefreshTest, ReloadsPositionsAndOrdersJournalsThemAndAsksForTodaysHistory) {
    script->initial_state.accounts = {account("A1")};
    script->initial_state.current_account = account("A1");
    testing::connect_now(app);
    // Clearing after the connect leaves only the refresh's own calls to count.
    script->broker->clear_calls();
    script->broker->positions_answer = std::vector<Position>{position("AAPL")};
    script->broker->orders_answer = std::vector<Order>{order("C1", "AAPL"), order("C2", "MSFT")};

    const auto before = now_epoch_ms();
    normal_key(app, press('r'));
    // The status changes as soon as the key is handled, before settle lets the background refresh
    // finish.
    EXPECT_EQ(app.status, "Refreshing…");
    testing::settle(app);
    const auto after = now_epoch_ms();

    EXPECT_EQ(app.status, "Refreshed");
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL")});
    EXPECT_EQ(app.state.orders.size(), 2u);
    EXPECT_EQ(app.session_orders.size(), 2u);
    const auto calls = script->broker->trading_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "get_positions()");
    EXPECT_EQ(calls[1], "get_orders()");
    // The window ends now and starts at the New York midnight of now.
    std::int64_t from = 0;
    std::int64_t to = 0;
    // Both window bounds must parse, or the assert stops the test and prints the call.
    ASSERT_EQ(std::sscanf(calls[2].c_str(), "request_order_history(%ld, %ld)", &from, &to), 2) << calls[2];
    // `to` comes from the clock during the refresh, so it falls between the two readings taken
    // around it.
    EXPECT_GE(to, before);
    EXPECT_LE(to, after);
    EXPECT_EQ(from, today_order_range_ms(to).first);

    // Both orders are journaled under A1, the current account.
    EXPECT_EQ(journal_rows(journal(), 2), (std::vector<std::string>{"A1 C1", "A1 C2"}));
}

TEST_F(RefreshTest, StreamedOrdersAreJournaledBeforeTheyAreApplied) {
    script->initial_state.accounts = {account("A1")};
    script->initial_state.current_account = account("A1");
    testing::connect_now(app);
    // Orders of another account are journaled too, although the state drops them.
    ASSERT_TRUE(script->feed->push(event::Orders{"A2", {order("C9", "EURUSD")}}));
    ASSERT_TRUE(script->feed->push(event::Orders{"A1", {order("C1", "AAPL")}}));
    // One tick drains both events in push order, and only the A1 event reaches session_orders.
    tick(app);
    EXPECT_EQ(app.session_orders.size(), 1u);
    // The journal keeps push order, so A2 comes first.
    EXPECT_EQ(journal_rows(journal(), 2), (std::vector<std::string>{"A2 C9", "A1 C1"}));
}

TEST_F(RefreshTest, WithoutACurrentAccountTheEventsCarryAnEmptyAccount) {
    testing::connect_now(app);
    script->broker->positions_answer = std::vector<Position>{position("AAPL")};
    script->broker->orders_answer = std::vector<Order>{order("C1", "AAPL")};
    normal_key(app, press('r'));
    testing::settle(app);
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL")});
    EXPECT_EQ(app.state.orders.size(), 1u);
    // With no current account the account_id column is empty, so "{} {}" formats the row as a
    // single leading space followed by C1.
    EXPECT_EQ(journal_rows(journal(), 1), std::vector<std::string>{" C1"});
}

TEST_F(RefreshTest, AFailedRefreshChangesNothingOnScreen) {
    struct Case {
        std::string name;
        std::optional<Error> positions_error;
        std::optional<Error> orders_error;
        std::optional<Error> history_error;
        std::vector<std::string> calls;
        std::string status;
    };
    // When positions fail, get_orders is skipped but the history request still goes out. When
    // orders or history fail, all three calls are made.
    const Case cases[] = {
        {"positions fail",
         Error::config("Not connected to TWS"),
         std::nullopt,
         std::nullopt,
         {"get_positions()", "request_order_history"},
         "Refresh error: config error: Not connected to TWS"},
        {"orders fail after positions arrived",
         std::nullopt,
         Error::config("timeout"),
         std::nullopt,
         {"get_positions()", "get_orders()", "request_order_history"},
         "Refresh error: config error: timeout"},
        {"the history request fails",
         std::nullopt,
         std::nullopt,
         Error::http("HTTP 500: x"),
         {"get_positions()", "get_orders()", "request_order_history"},
         "Refresh error: " + Error::http("HTTP 500: x").display()},
    };
    for (const auto& c : cases) {
        // Each case uses its own script and app, so a failure answer set in one case cannot reach
        // the next.
        auto failing = std::make_shared<testing::BrokerScript>();
        failing->broker->lists = true;
        App failing_app = testing::app_for(failing);
        testing::connect_now(failing_app);
        failing->broker->clear_calls();
        // OLD is on screen and NEW is a successful answer. Finding OLD afterwards shows that
        // nothing from a partly failed refresh was applied, even when the positions themselves
        // arrived.
        failing_app.state.positions = {position("OLD")};
        failing->broker->positions_answer = std::vector<Position>{position("NEW")};
        if (c.positions_error) failing->broker->positions_answer = fail(*c.positions_error);
        if (c.orders_error) failing->broker->orders_answer = fail(*c.orders_error);
        if (c.history_error) failing->broker->history_answer = fail(*c.history_error);
        normal_key(failing_app, press('r'));
        testing::settle(failing_app);
        EXPECT_EQ(failing_app.status, c.status) << c.name;
        std::vector<std::string> calls = failing->broker->trading_calls();
        // Calls are cut at '(' so the history call's time arguments drop out. A name without '('
        // stays whole, because find returns npos.
        for (auto& call : calls) call = call.substr(0, call.find('('));
        std::vector<std::string> expected = c.calls;
        for (auto& call : expected) call = call.substr(0, call.find('('));
        EXPECT_EQ(calls, expected) << c.name;
        EXPECT_EQ(failing_app.state.positions.front().symbol, "OLD") << c.name;
    }
}

TEST_F(RefreshTest, ABrokerThatOnlyPushesItsListsKeepsTheTables) {
    // Without lists the broker is not asked for positions or orders, yet the refresh still
    // requests history and reports success.
    script->broker->lists = false;
    testing::connect_now(app);
    app.state.positions = {position("AAPL")};
    script->broker->clear_calls();
    normal_key(app, press('r'));
    testing::settle(app);
    EXPECT_EQ(app.status, "Refreshed");
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL")});
    const auto calls = script->broker->trading_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with("request_order_history(")) << calls[0];
}

TEST_F(RefreshTest, NotConnected) {
    // No connect happened, so r reports that and starts nothing.
    normal_key(app, press('r'));
    EXPECT_EQ(app.status, "Not connected");
}

}  // namespace keys_refresh
}  // namespace
}  // namespace pelbrook::tui
