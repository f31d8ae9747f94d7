#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/market/market.hpp"

// The market's bookkeeping without locks or listeners: what `Market` guards and delivers.
// Every changing operation appends the changes it made, in order, to `out`.
namespace pelbrook::sim::market {

// How an instrument's quote moves and how much margin it takes.
struct Listing {
    SimInstrument quote;
    double anchor = 0;     // the mid price the random walk is pulled back to
    int spread_ticks = 1;  // ask - bid, in ticks
    double margin_rate = 0.5;
};

class Book {
public:
    explicit Book(std::uint64_t seed);

    void add_account(SimAccount account);
    // `bid` and `ask` of the listing's quote are set from its anchor and spread.
    void add_listing(Listing listing);
    void add_position(const std::string& account, const std::string& symbol, double quantity,
                      double avg_price);

    const std::vector<SimAccount>& accounts() const { return accounts_; }
    std::vector<SimInstrument> instruments() const;
    const Listing* listing(const std::string& symbol) const;
    const Listing* listing_by_id(std::int64_t id) const;
    std::vector<MarketPosition> positions(const std::string& account) const;
    std::vector<MarketOrder> orders(const std::string& account) const;
    std::optional<MarketOrder> order(std::int64_t id) const;
    Result<AccountFigures> figures(const std::string& account) const;
    std::int64_t next_order_id() const;
    std::int64_t reserve_order_ids(std::int64_t count);

    Result<MarketOrder> place(const OrderRequest& request, std::int64_t now_ms, std::vector<Change>& out);
    Result<MarketOrder> cancel(std::int64_t order_id, std::int64_t now_ms, std::vector<Change>& out);
    Result<MarketOrder> close_position(const std::string& account, const std::string& symbol,
                                       std::optional<double> quantity, std::int64_t now_ms,
                                       std::vector<Change>& out);
    void step(std::int64_t now_ms, std::vector<Change>& out);
    Result<SimInstrument> set_quote(const std::string& symbol, double bid, double ask, std::int64_t now_ms,
                                    std::vector<Change>& out);

private:
    SimAccount* find_account(const std::string& id);
    Listing* find_listing(const std::string& symbol);
    MarketPosition* find_position(const std::string& account, const std::string& symbol);
    const MarketPosition* find_position(const std::string& account, const std::string& symbol) const;
    MarketPosition valued(MarketPosition position) const;

    // Moves next_id_ past used ids, and into a new block when its span runs out.
    void settle_next_id();
    Result<void> check(const OrderRequest& request) const;
    // The fill price when the order can fill at the current quote.
    std::optional<double> fill_price(const MarketOrder& order) const;
    std::optional<std::string> lacks_funds(const MarketOrder& order) const;
    void fill(MarketOrder& order, double price, std::int64_t now_ms, std::vector<Change>& out);
    void fill_crossing(const std::string& symbol, std::int64_t now_ms, std::vector<Change>& out);
    // The positions in `symbols` at the current quotes, then the figures of their accounts.
    void revalue(const std::set<std::string>& symbols, std::vector<Change>& out) const;
    double normal();

    std::mt19937_64 rng_;
    std::vector<SimAccount> accounts_;
    std::vector<Listing> listings_;
    std::vector<MarketOrder> orders_;  // placing order
    std::vector<MarketPosition> positions_;
    std::map<std::string, double> day_closed_pl_;
    // The market's own order ids run from next_id_ up to own_ids_end_; reservations for the
    // fronts' clients take blocks from next_block_ up, far above, and so does the market when
    // its own span runs out. Ids a client used beyond its block are skipped.
    std::int64_t next_id_ = 1001;
    std::int64_t own_ids_end_ = 1'000'000;
    std::int64_t next_block_ = 1'000'000;
};

}  // namespace pelbrook::sim::market
