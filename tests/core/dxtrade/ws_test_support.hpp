/*
 * Helpers shared by the dxtrade push tests. start_sim launches the simulator and turns a start
 * failure into a test failure. QuietOptions builds PushOptions with short timings and a trace kept
 * in memory. The *_message functions build enveloped frames of each message type for the
 * simulator's snapshot. A test typically starts the simulator, sets a snapshot from these
 * messages, then calls handshake with a QuietOptions' options.
 */
#pragma once

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/src/dxtrade/ws.hpp"
#include "sim/dxtrade/frames.hpp"
#include "sim/dxtrade/server.hpp"

namespace pelbrook::dxtrade::ws_test {

using namespace std::chrono_literals;

// A generous bound for waits on the peer: reached only when something is broken.
constexpr auto patience = std::chrono::milliseconds(20000);

// Records a non-fatal failure and returns null when the simulator cannot start, so callers must
// check the result with ASSERT_TRUE before dereferencing it.
inline std::unique_ptr<sim::DxTradeSim> start_sim(sim::DxTradeSimOptions options = {}) {
    auto sim = sim::DxTradeSim::start(std::move(options));
    if (!sim) ADD_FAILURE() << sim.error().display();
    return sim ? std::move(*sim) : nullptr;
}

// Short waits so that the tests do not sit through the production timings, and a private
// trace so that nothing is written to standard error.
struct QuietOptions {
    // An ostringstream cannot be copied, so a QuietOptions cannot be copied either; options keeps
    // pointing at this stream and must not be used after the QuietOptions is gone.
    std::ostringstream lines;
    PushOptions options;

    // window sets the snapshot window and grace sets the accounts grace; the TLS table test passes
    // 2 s and 100 ms, and the address test passes 200 ms with the default 300 ms grace.
    explicit QuietOptions(std::chrono::milliseconds window = 1500ms,
                          std::chrono::milliseconds grace = 300ms) {
        // These two limits are the same for every test: 200 ms for a handshake read and 10 s to
        // connect.
        options.timings.handshake_read_timeout = 200ms;
        options.timings.snapshot_window = window;
        options.timings.accounts_grace = grace;
        options.timings.connect_timeout = 10s;
        options.trace = Trace{false, &lines};
    }
};

// The accountCode is derived from the id, so ACC1 becomes ACC1-code; the currency is always USD.
inline nlohmann::json account_json(const std::string& id, bool paper) {
    return {{"id", id}, {"accountCode", id + "-code"}, {"paperMoney", paper}, {"currency", "USD"}};
}

// The envelope carries no account. The current account is always marked paper, and the available
// list is always ACC1 as paper and ACC2 as live, whatever current is.
inline std::string accounts_message(const std::string& current) {
    return sim::envelope("ACCOUNTS", nullptr,
                         {{"currentAccount", account_json(current, true)},
                          {"availableAccounts", {account_json("ACC1", true), account_json("ACC2", false)}}});
}

// openPl is fixed at 12.5; only equity varies between calls.
inline std::string metrics_message(const std::string& account, double equity) {
    return sim::envelope("ACCOUNT_METRICS", account,
                         {{"allMetrics", {{"equity", equity}, {"openPl", 12.5}}}});
}

inline std::string positions_message(const std::string& account) {
    return sim::envelope(
        "POSITIONS", account,
        nlohmann::json::array(
            {{{"uid", "p1"}, {"symbol", "AAPL"}, {"quantity", 10}, {"accountId", account}}}));
}

// Fixed order fields: quantity -5, status WORKING, and a note that contains a pipe character. Only
// the order id and the account vary.
inline std::string orders_message(const std::string& account, const std::string& order_id) {
    return sim::envelope("ORDERS", account,
                         nlohmann::json::array({{{"orderId", order_id},
                                                 {"instrument", "AAPL"},
                                                 {"quantity", -5},
                                                 {"status", "WORKING"},
                                                 {"note", "pipe | inside text"}}}));
}

inline std::string instruments_message() {
    return sim::envelope("INSTRUMENTS", nullptr,
                         nlohmann::json::array({{{"id", "101"}, {"symbol", "AAPL"}, {"type", "STOCK"}}}));
}

// date is fixed at 1700 for every quote; only the symbol and prices vary.
inline std::string quote_message(const std::string& symbol, double bid, double ask) {
    return sim::envelope(
        "QUOTE", nullptr,
        nlohmann::json::array({{{"symbol", symbol}, {"bid", bid}, {"ask", ask}, {"date", 1700}}}));
}

constexpr const char* tracking_a = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
constexpr const char* tracking_b = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

}  // namespace pelbrook::dxtrade::ws_test
