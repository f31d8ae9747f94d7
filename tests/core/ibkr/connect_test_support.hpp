#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/config.hpp"
#include "core/src/ibkr/connector.hpp"
#include "core/src/ibkr/handle.hpp"
#include "sim/tws/server.hpp"
#include "sim/tws/server_messages.hpp"
#include "tws/src/client.hpp"
#include "tws/src/messages.hpp"

namespace ibkr_test {

// Long enough never to pass on a healthy run; a hang shows up as a failed wait, not a stuck test.
inline constexpr std::chrono::milliseconds long_wait{20000};
// A time limit short enough to see a silent TWS fail a request within a test.
inline constexpr std::chrono::milliseconds short_limit{300};

inline tws::Position position_row(std::string account, std::int32_t con_id, std::string symbol,
                                  double quantity, double avg_cost) {
    tws::Position p;
    p.account = std::move(account);
    p.contract.con_id = con_id;
    p.contract.symbol = std::move(symbol);
    p.contract.sec_type = "STK";
    p.position = quantity;
    p.avg_cost = avg_cost;
    return p;
}

inline tws::AccountSummaryRow summary_row(std::string account, std::string tag, std::string value) {
    tws::AccountSummaryRow row;
    row.account = std::move(account);
    row.tag = std::move(tag);
    row.value = std::move(value);
    row.currency = "USD";
    return row;
}

// The client id of handle() sessions: their orders are known by order id.
inline constexpr int handle_client_id = 2001;
// Every test order has a permId of its own, derived from its order id.
inline std::int64_t perm_id_of(std::int32_t id) { return 900000 + id; }

inline tws::OpenOrder open_order(std::int32_t id, std::string account, std::string status,
                                 int client_id = handle_client_id) {
    tws::OpenOrder o;
    o.order_id = id;
    o.contract.symbol = "AAPL";
    o.contract.sec_type = "STK";
    o.contract.exchange = "SMART";
    o.contract.currency = "USD";
    o.order.order_id = id;
    o.order.client_id = client_id;
    o.order.perm_id = perm_id_of(id);
    o.order.action = "BUY";
    o.order.total_quantity = 10;
    o.order.order_type = "LMT";
    o.order.lmt_price = 150;
    o.order.tif = "DAY";
    o.order.account = std::move(account);
    o.state.status = std::move(status);
    return o;
}

inline tws::OrderStatus order_status(std::int32_t id, std::string status, double filled, double remaining,
                                     double avg_price, int client_id = handle_client_id) {
    tws::OrderStatus s;
    s.order_id = id;
    s.client_id = client_id;
    s.perm_id = perm_id_of(id);
    s.status = std::move(status);
    s.filled = filled;
    s.remaining = remaining;
    s.avg_fill_price = avg_price;
    return s;
}

// A TWS loopback server per test, and the configuration that points at it.
class IbkrSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = pelbrook::sim::TwsSim::start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
        sim = std::move(*started);
    }

    pelbrook::Config config(std::optional<std::string> account = std::nullopt,
                            bool allow_live = false) const {
        pelbrook::Config c;
        c.broker.broker_type = pelbrook::BrokerType::Ibkr;
        c.broker.gateway_address = sim->address();
        c.broker.client_id = 7;
        c.account.id = std::move(account);
        c.account.allow_live = allow_live;
        return c;
    }

    // The client id the next connect of this process will use with config().
    static int next_connect_client_id() { return 7 + pelbrook::ibkr::CLIENT_ID_OFFSET.load(); }

    // A client of its own with a short answer time limit, for handle tests.
    std::shared_ptr<tws::Client> client(std::chrono::milliseconds answer_limit = std::chrono::seconds(30),
                                        int client_id = handle_client_id) const {
        tws::ClientOptions options;
        options.answer_timeout = answer_limit;
        options.diagnostic = [](const std::string&) {};
        auto connected = tws::Client::connect(sim->address(), client_id, options);
        EXPECT_TRUE(connected.has_value()) << (connected ? "" : connected.error().message);
        return connected ? *connected : nullptr;
    }

    std::shared_ptr<pelbrook::ibkr::IbkrHandle> handle(
        std::string account = "DU123", std::chrono::milliseconds answer_limit = std::chrono::seconds(30)) {
        return std::make_shared<pelbrook::ibkr::IbkrHandle>(client(answer_limit), std::move(account),
                                                            std::make_shared<std::atomic<bool>>(false));
    }

    // The client ids of every session the server saw start, in order.
    std::vector<int> client_ids_seen() const {
        std::vector<int> ids;
        for (const auto& r : sim->requests()) {
            if (r.msg_id == tws::outgoing::start_api && r.fields.size() > 2)
                ids.push_back(std::stoi(r.fields[2]));
        }
        return ids;
    }

    bool requested(int msg_id) const {
        for (const auto& r : sim->requests()) {
            if (r.msg_id == msg_id) return true;
        }
        return false;
    }

    // Waits until the server holds no connection; false when one is still open after long_wait.
    bool server_sees_no_connection() const {
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (sim->live_connections() > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::unique_ptr<pelbrook::sim::TwsSim> sim;
};

}  // namespace ibkr_test
