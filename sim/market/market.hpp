#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/src/error.hpp"

// The demo broker's market, free of any wire protocol: accounts, instruments with moving
// quotes, orders that fill when the quote crosses their limit, positions and P&L. The
// DXtrade-style and TWS fronts of pelbrook-sim translate it to their own wire.
namespace pelbrook::sim::market {

enum class Side { Buy, Sell };
enum class OrderType { Market, Limit };
enum class OrderStatus { Working, Filled, Cancelled, Rejected };

struct SimAccount {
    std::string id{};  // "DU…" for paper accounts, "U…" for live ones (both fronts use these ids)
    bool paper = true;
    std::string currency = "USD";
    double cash = 0;

    bool operator==(const SimAccount&) const = default;
};

struct SimInstrument {
    std::int64_t id = 0;  // the instrument id of the DXtrade front and the conId of the TWS front
    std::string symbol{};
    std::string description{};
    std::string type{};  // "STOCK" or "FOREX"
    std::string currency = "USD";
    int precision = 2;  // decimals of a price
    double tick = 0.01;
    double bid = 0;
    double ask = 0;
    double last = 0;
    std::int64_t quote_time_ms = 0;

    bool operator==(const SimInstrument&) const = default;
};

struct MarketOrder {
    std::int64_t id = 0;
    std::string account{};
    std::string symbol{};
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    double quantity = 0;  // always positive; `side` tells the direction
    std::optional<double> limit_price{};
    std::string tif = "DAY";  // "DAY" or "GTC"
    OrderStatus status = OrderStatus::Working;
    double filled = 0;
    double avg_fill_price = 0;
    std::string reject_reason{};
    std::int64_t version = 1;  // grows with every change
    std::int64_t created_ms = 0;
    std::int64_t modified_ms = 0;
    // Its fill reduced an open position (so a front can tell opening from closing fills).
    bool closing = false;

    bool operator==(const MarketOrder&) const = default;
};

struct MarketPosition {
    std::string account{};
    std::string symbol{};
    double quantity = 0;  // signed: negative is short
    double avg_price = 0;
    double unrealized_pl = 0;  // at the current bid (long) or ask (short)
    std::int64_t opened_ms = 0;
    std::int64_t modified_ms = 0;

    bool operator==(const MarketPosition&) const = default;
};

struct AccountFigures {
    double cash = 0;
    double equity = 0;  // cash + market value of the positions
    double open_pl = 0;
    double day_closed_pl = 0;
    double initial_margin = 0;
    double maintenance_margin = 0;
    double available_funds = 0;
    double buying_power = 0;  // what the account may still buy on margin; never below zero

    bool operator==(const AccountFigures&) const = default;
};

struct OrderRequest {
    std::string account{};
    std::string symbol{};
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    double quantity = 0;
    std::optional<double> limit_price{};
    std::string tif = "DAY";
    // The TWS front passes the client's order id, from a range the market reserved for it;
    // the market picks one of its own when absent.
    std::optional<std::int64_t> id{};
};

namespace change {
// A quote that moved, or a fill that moved the instrument's last price.
struct Quote {
    SimInstrument instrument{};
};
struct Order {
    MarketOrder order{};
};
// A position that went flat is sent once with quantity 0.
struct Position {
    MarketPosition position{};
};
struct Figures {
    std::string account{};
    AccountFigures figures{};
};
}  // namespace change
using Change = std::variant<change::Quote, change::Order, change::Position, change::Figures>;

// Thread-safe: every member takes the market's lock. Listeners see every change once, one
// change at a time and in the order the changes were made, also when several threads trade at
// once. They are called outside the market's lock, so a listener may read the market and even
// trade (its own changes then follow the one being delivered); it must not block for long.
// When a trading call returns, its changes have been delivered, except for a call made from
// inside a listener.
class Market {
public:
    // The demo world: two paper accounts and one live account, a handful of instruments,
    // a few open positions and one working order far from the market per paper account.
    static std::shared_ptr<Market> demo(std::uint64_t seed);
    ~Market();
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    std::vector<SimAccount> accounts() const;
    std::vector<SimInstrument> instruments() const;
    std::optional<SimInstrument> instrument(const std::string& symbol) const;
    std::optional<SimInstrument> instrument_by_id(std::int64_t id) const;
    // Instruments whose symbol or description contains `text` (case-insensitive).
    std::vector<SimInstrument> search(const std::string& text) const;
    std::vector<MarketPosition> positions(const std::string& account) const;
    // Every order of the account placed today, in placing order, whatever its status.
    std::vector<MarketOrder> orders(const std::string& account) const;
    std::optional<MarketOrder> order(std::int64_t id) const;
    Result<AccountFigures> figures(const std::string& account) const;
    // An order id no order uses yet (the next one `place` would pick).
    std::int64_t next_order_id() const;
    // The first of `count` order ids set aside for a front's client: `place` never picks
    // them, and no other reservation gets them.
    std::int64_t reserve_order_ids(std::int64_t count);

    // Checks the request (known account and symbol, quantity > 0, limit price for limit
    // orders, unused id); a market order fills at once at the ask (buy) or bid (sell), a limit
    // order fills at once when it crosses the quote and otherwise works until it does.
    Result<MarketOrder> place(const OrderRequest& request);
    Result<MarketOrder> cancel(std::int64_t order_id);
    // A market order against the position of `symbol`: all of it, or `quantity` when given.
    Result<MarketOrder> close_position(const std::string& account, const std::string& symbol,
                                       std::optional<double> quantity = std::nullopt);

    // One random-walk step of every quote, then the fills it causes.
    void step();
    // Scripted mode: sets a quote as given, then the fills it causes.
    Result<SimInstrument> set_quote(const std::string& symbol, double bid, double ask);

    using Listener = std::function<void(const Change&)>;
    int subscribe(Listener listener);
    // Once it returns, the listener is not called again (from a listener, only later changes
    // are spared it).
    void unsubscribe(int token);

private:
    struct State;
    struct Delivery;
    explicit Market(std::uint64_t seed);
    // Hands the changes queued so far to the listeners, in order.
    void deliver();

    std::unique_ptr<State> state_;
    mutable std::mutex mutex_;
    std::unique_ptr<Delivery> delivery_;
};

}  // namespace pelbrook::sim::market
