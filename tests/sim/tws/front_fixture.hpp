#pragma once

#include <gtest/gtest.h>

#include "core/src/order_request.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/src/broker.hpp"
#include "core/src/config.hpp"
#include "core/src/ibkr/connector.hpp"
#include "core/src/ibkr/handle.hpp"
#include "sim/market/market.hpp"
#include "sim/tws/market_front.hpp"
#include "sim/tws/market_records.hpp"
#include "tws/src/client.hpp"

namespace front_test {

using namespace std::chrono_literals;
namespace market = pelbrook::sim::market;

// Long enough never to pass on a healthy run; a hang shows up as a failed wait.
inline constexpr std::chrono::milliseconds long_wait{20000};
// Positions are polled this often in these tests instead of every 10 seconds.
inline constexpr std::chrono::milliseconds poll_interval{200};

// One connector session against the front, with its live threads running.
struct Session {
    pelbrook::AppState state;
    std::shared_ptr<pelbrook::ibkr::IbkrHandle> handle;
    std::optional<pelbrook::EventReceiver> events;

    // The next event of type E that `accept` takes; others are passed over.
    template <typename E, typename Accept>
    std::optional<E> next(Accept accept) {
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (std::chrono::steady_clock::now() < until) {
            auto got = events->recv_for(100ms);
            if (got.status == pelbrook::RecvStatus::Closed) return std::nullopt;
            if (got.status != pelbrook::RecvStatus::Value) continue;
            if (auto* e = std::get_if<E>(&*got.value); e && accept(*e)) return std::move(*e);
        }
        return std::nullopt;
    }

    // The next single-order update of the order id whose status is `status`; for a fill, the
    // one that carries the fill figures (the open-order record ahead of the status has none).
    std::optional<pelbrook::Order> order_update(const std::string& order_id, const std::string& status) {
        auto event = next<pelbrook::event::Orders>([&](const pelbrook::event::Orders& e) {
            if (e.orders.size() != 1) return false;
            const auto& o = e.orders[0];
            return o.orderId == order_id && o.status == status && (status != "FILLED" || o.filledQuantity);
        });
        if (!event) return std::nullopt;
        return event->orders[0];
    }
};

// The demo market served by a TWS front on an ephemeral port.
class TwsFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        market_ = market::Market::demo(11);
        auto started = pelbrook::sim::TwsMarketFront::start(market_);
        ASSERT_TRUE(started.has_value()) << started.error().message;
        front_ = std::move(*started);
    }

    void TearDown() override {
        for (auto& s : sessions_) {
            if (s->handle) s->handle->disconnect();
        }
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(front_->port()); }

    pelbrook::Config config(const std::string& account, bool allow_live = false) const {
        pelbrook::Config c;
        c.broker.broker_type = pelbrook::BrokerType::Ibkr;
        c.broker.gateway_address = address();
        c.broker.client_id = 40;
        c.account.id = account;
        c.account.allow_live = allow_live;
        return c;
    }

    static pelbrook::ibkr::ConnectOptions options() {
        pelbrook::ibkr::ConnectOptions o;
        o.poll_interval = poll_interval;
        o.client.diagnostic = [](const std::string&) {};
        return o;
    }

    // Connects the connector to the account and starts its live threads.
    Session& connect(const std::string& account) {
        auto session = pelbrook::ibkr::connect(config(account), options());
        EXPECT_TRUE(session.has_value()) << session.error().display();
        auto& s = *sessions_.emplace_back(std::make_unique<Session>());
        if (!session) return s;
        s.state = session->state;
        s.handle = std::dynamic_pointer_cast<pelbrook::ibkr::IbkrHandle>(session->handle);
        auto events = pelbrook::start_streamer(std::move(session->streamer));
        EXPECT_TRUE(events.has_value());
        if (events) s.events.emplace(std::move(*events));
        return s;
    }

    // A bare TWS client, for what the connector does not show (notices, raw records).
    std::shared_ptr<tws::Client> raw_client(int client_id) const {
        tws::ClientOptions o;
        o.diagnostic = [](const std::string&) {};
        auto client = tws::Client::connect(address(), client_id, o);
        EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message);
        return client ? *client : nullptr;
    }

    market::SimInstrument quote(const std::string& symbol) const { return *market_->instrument(symbol); }

    std::shared_ptr<market::Market> market_;
    std::unique_ptr<pelbrook::sim::TwsMarketFront> front_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

// The quantity the positions list holds for the symbol, when it holds it.
inline std::optional<double> quantity_of(const std::vector<pelbrook::Position>& positions,
                                         const std::string& symbol) {
    for (const auto& p : positions) {
        if (p.symbol == symbol) return p.quantity;
    }
    return std::nullopt;
}

// The order id the handle's answer names.
inline std::string order_id_of(const pelbrook::OrderAck& ack) { return ack.order_id.value_or(""); }

// How a client that did not place the market's order `id` knows it: by its permId.
inline std::string perm_key_of(std::int64_t id) { return "perm:" + std::to_string(pelbrook::sim::perm_id_of(id)); }
inline std::string perm_key_of(const std::string& id) { return perm_key_of(std::stoll(id)); }

}  // namespace front_test
