// The account switcher driven key by key against the recording broker.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/log/debug_log.hpp"

namespace pelbrook::tui {
namespace {
namespace account_switch_keys {

using term::Key;
using term::KeyEvent;
using term::KeyModifiers;
using testing::press;

// Builds an account whose paper_money is true for paper, false for live and absent when unknown;
// the allow_live cases below depend on these three states.
Account account(std::string id, std::optional<bool> paper) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

// Builds a working AAPL order with the given chain id, which the tests also use as its key in
// session_orders.
Order order(std::string chain_id) {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.instrument = "AAPL";
    o.status = "WORKING";
    return o;
}

// An app in account-switch mode that uses the recording broker both as its handle and through a
// BrokerWorker, so the broker calls the keys cause can be read from broker->calls().
struct Switcher {
    std::shared_ptr<testing::RecordingBroker> broker = std::make_shared<testing::RecordingBroker>();
    App app;
    explicit Switcher(std::size_t accounts = 3) {
        app.config = testing::test_config();
        app.handle = broker;
        app.worker = std::make_unique<BrokerWorker>(broker);
        app.broker_name = "dxtrade";
        // Accounts cycle paper, live, unknown by index modulo 3: with the default three, ACC0 is
        // paper, ACC1 live and ACC2 unknown, which the allow_live cases rely on.
        const std::optional<bool> paper[] = {true, false, std::nullopt};
        for (std::size_t i = 0; i < accounts; ++i) {
            app.state.accounts.push_back(account("ACC" + std::to_string(i), paper[i % 3]));
        }
        app.mode = Mode::AccountSwitch;
    }
};

// Navigation only moves account_index, never leaves the mode and never calls the broker; with
// three accounts, index 0 plus Up gives 2 and index 2 plus Down gives 0, and with none the index
// stays 0.
TEST(AccountSwitchKeysTest, UpAndDownWrapAroundAndOtherKeysDoNothing) {
    struct Case {
        std::string name;
        std::size_t accounts;
        std::size_t index;
        KeyEvent key;
        std::size_t expected;
    };
    const Case cases[] = {
        {"up from the top wraps to the bottom", 3, 0, press(Key::Up), 2},
        {"k moves up", 3, 2, press('k'), 1},
        {"down from the bottom wraps to the top", 3, 2, press(Key::Down), 0},
        {"j moves down", 3, 0, press('j'), 1},
        {"modifiers are not looked at", 3, 0, press('j', KeyModifiers::Ctrl), 1},
        {"no accounts, up does nothing", 0, 0, press(Key::Up), 0},
        {"no accounts, down does nothing", 0, 0, press('j'), 0},
        {"other keys are ignored", 3, 1, press('x'), 1},
        {"upper case is another key", 3, 1, press('J', KeyModifiers::Shift), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Switcher t(c.accounts);
        t.app.account_index = c.index;
        dispatch_key(t.app, c.key);
        EXPECT_EQ(t.app.account_index, c.expected);
        EXPECT_EQ(t.app.mode, Mode::AccountSwitch);
        EXPECT_EQ(t.broker->calls(), std::vector<std::string>{});
    }
}

TEST(AccountSwitchKeysTest, EscAndQClose) {
    // Ctrl+q is expected to close like q, matching the navigation cases where modifiers are not
    // looked at.
    for (const auto& key : {press(Key::Esc), press('q'), press('q', KeyModifiers::Ctrl)}) {
        Switcher t;
        dispatch_key(t.app, key);
        EXPECT_EQ(t.app.mode, Mode::Normal) << term::describe(key);
        EXPECT_EQ(t.broker->calls(), std::vector<std::string>{});
    }
}

// The switch goes ahead for a paper account, or for any account once allow_live is set; an account
// with no paper flag is blocked like a live one.
TEST(AccountSwitchKeysTest, LiveAndUnknownAccountsAreBlockedUnlessLiveTradingIsAllowed) {
    struct Case {
        std::string name;
        std::size_t index;
        bool allow_live;
        bool switches;
    };
    const Case cases[] = {
        {"paper", 0, false, true},
        {"live", 1, false, false},
        {"paper flag absent", 2, false, false},
        {"live with allow_live", 1, true, true},
        {"unknown with allow_live", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Switcher t;
        t.app.config.account.allow_live = c.allow_live;
        t.app.account_index = c.index;
        // An order from the old account is planted to show whether the switch clears
        // session_orders.
        t.app.session_orders["C1"] = order("C1");
        dispatch_key(t.app, press(Key::Enter));
        testing::settle(t.app);
        const std::string id = "ACC" + std::to_string(c.index);
        if (c.switches) {
            EXPECT_EQ(t.app.status, "Switching to " + id);
            EXPECT_EQ(t.app.mode, Mode::Normal);
            EXPECT_TRUE(t.app.session_orders.empty());
            const auto calls = t.broker->calls();
            // A good switch makes exactly two calls, the switch and then an order-history request
            // whose arguments are not checked.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0], "switch_account(" + id + ")");
            EXPECT_TRUE(calls[1].starts_with("request_order_history(")) << calls[1];
        } else {
            // When blocked, the status names the account, the switcher stays open, the planted
            // order is kept and the broker is not called.
            EXPECT_EQ(t.app.status,
                      "Blocked: " + id + " is a live account (enable allow_live to trade live)");
            EXPECT_EQ(t.app.mode, Mode::AccountSwitch);
            EXPECT_EQ(t.app.session_orders.size(), 1u);
            EXPECT_EQ(t.broker->calls(), std::vector<std::string>{});
        }
    }
}

// When the broker refuses, the error becomes the status and the switcher closes, but the old
// orders stay and no history is requested.
TEST(AccountSwitchKeysTest, ARefusedSwitchKeepsTheOrdersAndClosesTheSwitcher) {
    Switcher t;
    t.broker->switch_answer = fail(Error::http("HTTP 403: Forbidden"));
    t.app.session_orders["C1"] = order("C1");
    dispatch_key(t.app, press(Key::Enter));
    testing::settle(t.app);
    EXPECT_EQ(t.app.status, "Switch error: " + Error::http("HTTP 403: Forbidden").display());
    EXPECT_EQ(t.app.mode, Mode::Normal);
    EXPECT_EQ(t.app.session_orders.size(), 1u);
    EXPECT_EQ(t.broker->calls(), std::vector<std::string>{"switch_account(ACC0)"});
}

// Enter is expected to do nothing with handle and worker reset, or with account_index 3, one past
// the last of the three accounts.
TEST(AccountSwitchKeysTest, EnterDoesNothingWithoutAConnectionOrBeyondTheList) {
    Switcher unconnected;
    unconnected.app.handle.reset();
    unconnected.app.worker.reset();
    dispatch_key(unconnected.app, press(Key::Enter));
    EXPECT_EQ(unconnected.app.mode, Mode::AccountSwitch);
    EXPECT_EQ(unconnected.app.status, "");

    Switcher beyond;
    beyond.app.account_index = 3;
    dispatch_key(beyond.app, press(Key::Enter));
    EXPECT_EQ(beyond.app.mode, Mode::AccountSwitch);
    EXPECT_EQ(beyond.broker->calls(), std::vector<std::string>{});
}

// A history request that fails after a good switch leaves the status at the switching message and
// writes one line to the debug log instead.
TEST(AccountSwitchKeysTest, AFailedHistoryRequestOnlyGoesToTheDebugLog) {
    testing::TempHome home;
    const auto log = home.path() / "debug.log";
    // The log file lives under the temporary home so its whole text can be compared below.
    init_debug_log(log.string());
    Switcher t;
    t.broker->history_answer = fail(Error::http("HTTP 500: boom"));
    dispatch_key(t.app, press(Key::Enter));
    testing::settle(t.app);
    EXPECT_EQ(t.app.status, "Switching to ACC0");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "request_order_history after switch failed: " + Error::http("HTTP 500: boom").display() + "\n");
}

// The previous account's orders stay in the state until the connector reports the switch; they
// must not come back into the orders table in the meantime.
TEST(AccountSwitchKeysTest, TheOrdersTableStaysEmptyUntilTheNewAccountsOrdersArrive) {
    // Unlike Switcher, this app is connected to a scripted broker whose feed delivers events, so
    // session_orders are filled by tick rather than by hand.
    testing::TempHome home;
    auto script = std::make_shared<testing::BrokerScript>();
    script->initial_state.accounts = {account("ACC0", true), account("ACC1", true)};
    script->initial_state.current_account = script->initial_state.accounts[0];
    script->initial_state.orders = {order("OLD1"), order("OLD2")};
    App app = testing::app_for(script);
    testing::connect_now(app);
    // One tick takes in the initial state, putting OLD1 and OLD2 into session_orders.
    tick(app);
    ASSERT_EQ(app.session_orders.size(), 2u);

    dispatch_key(app, press('a'));
    ASSERT_EQ(app.mode, Mode::AccountSwitch);
    // Down moves from ACC0 to ACC1, so Enter switches to ACC1.
    dispatch_key(app, press(Key::Down));
    dispatch_key(app, press(Key::Enter));
    testing::settle(app);
    ASSERT_EQ(app.status, "Switching to ACC1");
    EXPECT_TRUE(app.session_orders.empty());

    ASSERT_TRUE(script->feed->push(event::AccountSwitched{"ACC1"}));
    ASSERT_TRUE(script->feed->push(event::Orders{"ACC1", {order("NEW1")}}));
    // Only after the switch is reported and the new account's orders arrive does the next tick
    // refill the table, with NEW1 alone.
    tick(app);
    ASSERT_EQ(app.session_orders.size(), 1u);
    EXPECT_TRUE(app.session_orders.contains("NEW1"));
}

}  // namespace account_switch_keys
}  // namespace
}  // namespace pelbrook::tui
