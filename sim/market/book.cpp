/*
 * Keeps a simulated market's accounts, listings, orders and positions in plain vectors and moves
 * them through order placement, fills, cancels and a random-walk price step. Each changing call
 * (place, cancel, close_position, step, set_quote) appends its changes to the caller's `out` in
 * the order they happen. A placed order is validated, funds-checked against figures(), stored, and
 * filled at once if the quote crosses; otherwise it rests until step or set_quote moves the quote
 * and fill_crossing fills it. Positions are marked at the bid when long and the ask when short,
 * and a position that goes flat is removed after its last change is reported.
 */
#include "sim/market/book.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace pelbrook::sim::market {

namespace {

// Prices compare equal within this; they are rounded to ticks, so only float noise differs.
constexpr double price_epsilon = 1e-9;
// The random walk: relative volatility per step and the pull back to the anchor price.
constexpr double step_volatility = 0.0005;
constexpr double mean_reversion = 0.0005;
// Buying power as a multiple of the available funds (the overnight margin of a stock account).
constexpr double buying_power_leverage = 2;
// The market takes a block of this many ids for itself once its first span runs out.
constexpr std::int64_t own_id_block = 1000;

// Snaps to the nearest multiple of tick, then rounds to `precision` decimals to clear float
// residue; e.g. 189.513 with tick 0.01 and precision 2 gives 18951.3, rounded to 18951 ticks,
// which is 189.51.
double round_to_tick(double value, double tick, int precision) {
    double ticks = std::round(value / tick) * tick;
    double scale = std::pow(10.0, precision);
    return std::round(ticks * scale) / scale;
}

// Every refusal in this file is reported as an io-kind Error carrying the given reason.
std::unexpected<Error> refuse(std::string reason) { return fail(Error::io(std::move(reason))); }

// Gives the status name for cancel's refusal text; "unknown" covers any value outside the listed
// cases.
const char* status_word(OrderStatus status) {
    switch (status) {
        case OrderStatus::Working: return "working";
        case OrderStatus::Filled: return "filled";
        case OrderStatus::Cancelled: return "cancelled";
        case OrderStatus::Rejected: return "rejected";
    }
    return "unknown";
}

// Buys add to a position and sells subtract, so position and cash arithmetic can use one signed
// number.
double signed_quantity(const MarketOrder& order) {
    return order.side == Side::Buy ? order.quantity : -order.quantity;
}

}  // namespace

// The seed fixes the sequence of normal() draws, so the same seed and the same calls give the same
// price path.
Book::Book(std::uint64_t seed) : rng_(seed) {}

void Book::add_account(SimAccount account) { accounts_.push_back(std::move(account)); }

// Centres the spread on the anchor: anchor 189.51 with 2 ticks of 0.01 gives bid 189.50, ask
// 189.52 and last 189.51. The ask is built from the already rounded bid so the spread stays a
// whole number of ticks.
void Book::add_listing(Listing listing) {
    auto& q = listing.quote;
    double spread = listing.spread_ticks * q.tick;
    q.bid = round_to_tick(listing.anchor - spread / 2, q.tick, q.precision);
    q.ask = round_to_tick(q.bid + spread, q.tick, q.precision);
    q.last = round_to_tick(listing.anchor, q.tick, q.precision);
    listings_.push_back(std::move(listing));
}

// Appends directly, with no cash movement and no search for an existing entry; find_position only
// ever sees the first entry for a pair.
void Book::add_position(const std::string& account, const std::string& symbol, double quantity,
                        double avg_price) {
    positions_.push_back(
        MarketPosition{.account = account, .symbol = symbol, .quantity = quantity, .avg_price = avg_price});
}

std::vector<SimInstrument> Book::instruments() const {
    std::vector<SimInstrument> all;
    for (const auto& listing : listings_) all.push_back(listing.quote);
    return all;
}

// Linear search by symbol; the pointer points into listings_ and stays valid only while listings_
// does not grow.
const Listing* Book::listing(const std::string& symbol) const {
    auto found = std::ranges::find(listings_, symbol, [](const Listing& l) { return l.quote.symbol; });
    return found == listings_.end() ? nullptr : &*found;
}

const Listing* Book::listing_by_id(std::int64_t id) const {
    auto found = std::ranges::find(listings_, id, [](const Listing& l) { return l.quote.id; });
    return found == listings_.end() ? nullptr : &*found;
}

// Reuses the const lookup; the cast is sound because this member is non-const and so is the book.
Listing* Book::find_listing(const std::string& symbol) { return const_cast<Listing*>(listing(symbol)); }

SimAccount* Book::find_account(const std::string& id) {
    auto found = std::ranges::find(accounts_, id, &SimAccount::id);
    return found == accounts_.end() ? nullptr : &*found;
}

const MarketPosition* Book::find_position(const std::string& account, const std::string& symbol) const {
    auto found = std::ranges::find_if(
        positions_, [&](const MarketPosition& p) { return p.account == account && p.symbol == symbol; });
    return found == positions_.end() ? nullptr : &*found;
}

// Same search as the const overload, returning a pointer the caller may update in place.
MarketPosition* Book::find_position(const std::string& account, const std::string& symbol) {
    return const_cast<MarketPosition*>(std::as_const(*this).find_position(account, symbol));
}

// Works on a copy and fills in unrealized_pl at the price the position could be closed at: 100
// long at 187.25 with bid 189.50 gives 225, and 20 short at 418.00 with ask 415.14 gives (415.14 -
// 418.00) * -20 = 57.20. A symbol with no listing comes back unchanged.
MarketPosition Book::valued(MarketPosition position) const {
    const Listing* l = listing(position.symbol);
    if (l == nullptr) return position;
    double mark = position.quantity > 0 ? l->quote.bid : l->quote.ask;
    position.unrealized_pl = (mark - position.avg_price) * position.quantity;
    return position;
}

// Returns copies valued at the current quotes, so the stored positions never carry unrealized_pl.
std::vector<MarketPosition> Book::positions(const std::string& account) const {
    std::vector<MarketPosition> found;
    for (const auto& p : positions_) {
        if (p.account == account) found.push_back(valued(p));
    }
    return found;
}

std::vector<MarketOrder> Book::orders(const std::string& account) const {
    std::vector<MarketOrder> found;
    for (const auto& o : orders_) {
        if (o.account == account) found.push_back(o);
    }
    return found;
}

// Returns a copy, so callers cannot change the stored order through it.
std::optional<MarketOrder> Book::order(std::int64_t id) const {
    auto found = std::ranges::find(orders_, id, &MarketOrder::id);
    if (found == orders_.end()) return std::nullopt;
    return *found;
}

// Equity is cash plus each position at its mark, so a short's negative quantity subtracts its
// buy-back cost. Initial margin is the absolute mark value times margin_rate, maintenance is half
// of it, and buying power is twice the non-negative available funds. E.g. cash 100 000 with 100
// long at bid 189.50 and rate 0.5: equity 118 950, initial margin 9 475, available 109 475, buying
// power 218 950.
Result<AccountFigures> Book::figures(const std::string& account) const {
    auto found = std::ranges::find(accounts_, account, &SimAccount::id);
    if (found == accounts_.end()) return refuse(fmt::format("Unknown account {}", account));
    AccountFigures f;
    f.cash = found->cash;
    f.equity = found->cash;
    for (const auto& p : positions_) {
        if (p.account != account) continue;
        MarketPosition v = valued(p);
        const Listing* l = listing(p.symbol);
        double mark = p.quantity > 0 ? l->quote.bid : l->quote.ask;
        f.equity += p.quantity * mark;
        f.open_pl += v.unrealized_pl;
        f.initial_margin += std::abs(p.quantity) * mark * l->margin_rate;
    }
    f.maintenance_margin = f.initial_margin / 2;
    f.available_funds = f.equity - f.initial_margin;
    f.buying_power = std::max(0.0, f.available_funds) * buying_power_leverage;
    // The entry exists only after the account's first closing fill; until then day_closed_pl keeps
    // its default.
    if (auto closed = day_closed_pl_.find(account); closed != day_closed_pl_.end())
        f.day_closed_pl = closed->second;
    return f;
}

// The id place gives the next request that carries no id of its own.
std::int64_t Book::next_order_id() const { return next_id_; }

// Runs after every stored order. It skips ids already taken, such as a request id equal to
// next_id_, and when next_id_ reaches own_ids_end_ it claims own_id_block ids at next_block_. E.g.
// with 100 ids reserved from 1 000 000, reaching 1 000 000 moves next_id_ to 1 000 100,
// own_ids_end_ and next_block_ to 1 001 100, and the loop then checks the new id.
void Book::settle_next_id() {
    while (next_id_ == own_ids_end_ || order(next_id_)) {
        if (next_id_ == own_ids_end_) {
            next_id_ = next_block_;
            own_ids_end_ = next_block_ + own_id_block;
            next_block_ = own_ids_end_;
        } else {
            ++next_id_;
        }
    }
}

// Returns the first of `count` consecutive ids, which stay free of the market's own ids because
// settle_next_id jumps past next_block_. Clients then send them as request ids, and check refuses
// any that is already used.
std::int64_t Book::reserve_order_ids(std::int64_t count) {
    std::int64_t first = next_block_;
    next_block_ += count;
    return first;
}

// Checks run in a fixed order: account, symbol, quantity, limit price, time in force, then the id.
// The first failure is returned.
Result<void> Book::check(const OrderRequest& r) const {
    if (std::ranges::find(accounts_, r.account, &SimAccount::id) == accounts_.end()) {
        return refuse(fmt::format("Unknown account {}", r.account));
    }
    if (listing(r.symbol) == nullptr) return refuse(fmt::format("Unknown symbol {}", r.symbol));
    // isfinite is needed because NaN fails `<= 0` and would otherwise pass.
    if (!std::isfinite(r.quantity) || r.quantity <= 0) return refuse("The quantity must be above zero");
    if (r.type == OrderType::Limit &&
        (!r.limit_price || !std::isfinite(*r.limit_price) || *r.limit_price <= 0)) {
        return refuse("A limit order needs a limit price above zero");
    }
    if (r.tif != "DAY" && r.tif != "GTC") return refuse(fmt::format("Unsupported time in force {}", r.tif));
    // Only caller-chosen ids are checked; next_id_ is kept unused by settle_next_id.
    if (r.id && (*r.id <= 0 || order(*r.id)))
        return refuse(fmt::format("Order id {} is already used", *r.id));
    return {};
}

// Buys fill at the ask and sells at the bid. Market orders take that price, and limits take it
// only when it is no worse than the limit, allowing price_epsilon for float noise: a buy limited
// at 189.52 fills at ask 189.52 but not at 189.53. A zero or negative side price never fills.
std::optional<double> Book::fill_price(const MarketOrder& order) const {
    const auto& q = listing(order.symbol)->quote;
    bool buy = order.side == Side::Buy;
    double price = buy ? q.ask : q.bid;
    if (price <= 0) return std::nullopt;
    if (order.type == OrderType::Market) return price;
    double limit = *order.limit_price;
    bool crosses = buy ? price <= limit + price_epsilon : price >= limit - price_epsilon;
    return crosses ? std::optional(price) : std::nullopt;
}

// Only the part that opens or adds exposure needs margin: with 100 held long, selling 80 opens
// nothing and selling 150 opens 50. That size times the limit price (the touch for market orders)
// times margin_rate is compared with available_funds, e.g. 50 * 189.50 * 0.5 = 4 737.50. Returns
// the refusal text, or nothing when funds suffice.
std::optional<std::string> Book::lacks_funds(const MarketOrder& order) const {
    const Listing* l = listing(order.symbol);
    const MarketPosition* held = find_position(order.account, order.symbol);
    double have = held ? held->quantity : 0;
    double want = signed_quantity(order);
    double opening = have == 0 || (have > 0) == (want > 0) ? std::abs(want)
                                                           : std::max(0.0, std::abs(want) - std::abs(have));
    double price = order.limit_price.value_or(order.side == Side::Buy ? l->quote.ask : l->quote.bid);
    double needed = opening * price * l->margin_rate;
    double available = figures(order.account)->available_funds;
    if (needed <= available) return std::nullopt;
    return fmt::format("Insufficient funds: the order needs {:.2f}, {:.2f} is available", needed, available);
}

// Invalid requests fail with no stored order and no changes. A funds shortfall still stores and
// reports the order as Rejected, using up its id. Otherwise the order is stored before filling so
// that fill updates the stored element.
Result<MarketOrder> Book::place(const OrderRequest& r, std::int64_t now_ms, std::vector<Change>& out) {
    if (auto ok = check(r); !ok) return fail(ok.error());
    // Dropping the limit price for market orders makes lacks_funds fall back to the touch price.
    MarketOrder order{.id = r.id.value_or(next_id_),
                      .account = r.account,
                      .symbol = r.symbol,
                      .side = r.side,
                      .type = r.type,
                      .quantity = r.quantity,
                      .limit_price = r.type == OrderType::Limit ? r.limit_price : std::nullopt,
                      .tif = r.tif,
                      .created_ms = now_ms,
                      .modified_ms = now_ms};
    if (auto reason = lacks_funds(order)) {
        order.status = OrderStatus::Rejected;
        order.reject_reason = *reason;
        orders_.push_back(order);
        settle_next_id();
        out.push_back(change::Order{order});
        return order;
    }
    orders_.push_back(order);
    settle_next_id();
    // fill changes this stored element in place; fill only grows positions_, so the reference
    // stays valid.
    MarketOrder& placed = orders_.back();
    if (auto price = fill_price(placed)) {
        fill(placed, *price, now_ms, out);
    } else {
        out.push_back(change::Order{placed});
    }
    // Returns the stored order, so the result reflects any fill just made.
    return orders_.back();
}

void Book::fill(MarketOrder& order, double price, std::int64_t now_ms, std::vector<Change>& out) {
    double trade = signed_quantity(order);
    MarketPosition* held = find_position(order.account, order.symbol);
    if (held == nullptr) {
        positions_.push_back(
            MarketPosition{.account = order.account, .symbol = order.symbol, .opened_ms = now_ms});
        held = &positions_.back();
    }
    double have = held->quantity;
    order.closing = have != 0 && (have > 0) != (trade > 0);
    if (order.closing) {
        double closed = std::min(std::abs(trade), std::abs(have));
        day_closed_pl_[order.account] += closed * (price - held->avg_price) * (have > 0 ? 1 : -1);
        if (std::abs(trade) > std::abs(have)) held->avg_price = price;  // the rest opens the other way
    } else {
        held->avg_price =
            (std::abs(have) * held->avg_price + std::abs(trade) * price) / std::abs(have + trade);
    }
    held->quantity = have + trade;
    // Clears float residue so a fully closed position is exactly zero and is erased below.
    if (std::abs(held->quantity) < price_epsilon) held->quantity = 0;
    held->modified_ms = now_ms;
    // Cash moves by the signed trade value: a buy of 10 at 189.52 takes 1 895.20, and a sale,
    // short or not, adds its proceeds.
    find_account(order.account)->cash -= trade * price;
    auto& quote = find_listing(order.symbol)->quote;
    quote.last = price;

    order.status = OrderStatus::Filled;
    order.filled = order.quantity;
    order.avg_fill_price = price;
    ++order.version;
    order.modified_ms = now_ms;
    // Changes are reported as order, quote, position, then figures.
    out.push_back(change::Order{order});
    out.push_back(change::Quote{quote});
    out.push_back(change::Position{valued(*held)});
    // A flat position is erased only after its zero-quantity change is reported; `held` is not
    // used after this point.
    if (held->quantity == 0) {
        std::erase_if(positions_, [&](const MarketPosition& p) {
            return p.account == order.account && p.symbol == order.symbol;
        });
    }
    // Figures are computed after any erase, so they no longer count the flat position.
    out.push_back(change::Figures{order.account, *figures(order.account)});
}

// Only Working orders can be cancelled; the version is bumped as in fill so listeners can order
// the updates.
Result<MarketOrder> Book::cancel(std::int64_t order_id, std::int64_t now_ms, std::vector<Change>& out) {
    auto found = std::ranges::find(orders_, order_id, &MarketOrder::id);
    if (found == orders_.end()) return refuse(fmt::format("Unknown order {}", order_id));
    if (found->status != OrderStatus::Working) {
        return refuse(fmt::format("Order {} is already {}", order_id, status_word(found->status)));
    }
    found->status = OrderStatus::Cancelled;
    ++found->version;
    found->modified_ms = now_ms;
    out.push_back(change::Order{*found});
    return *found;
}

// Becomes a market order on the opposite side through place, so validation, the funds check and
// the quote all still apply. The amount defaults to the whole position, may exceed it only by
// price_epsilon, and is then clamped to the position size.
Result<MarketOrder> Book::close_position(const std::string& account, const std::string& symbol,
                                         std::optional<double> quantity, std::int64_t now_ms,
                                         std::vector<Change>& out) {
    const MarketPosition* held = find_position(account, symbol);
    if (held == nullptr || held->quantity == 0) {
        return refuse(fmt::format("No open position in {} for account {}", symbol, account));
    }
    double size = std::abs(held->quantity);
    double amount = quantity.value_or(size);
    if (!std::isfinite(amount) || amount <= 0 || amount > size + price_epsilon) {
        return refuse(fmt::format("Cannot close {} of a position of {} {}", amount, size, symbol));
    }
    OrderRequest request{.account = account,
                         .symbol = symbol,
                         .side = held->quantity > 0 ? Side::Sell : Side::Buy,
                         .type = OrderType::Market,
                         .quantity = std::min(amount, size)};
    return place(request, now_ms, out);
}

// Takes the top 53 bits of each draw as a uniform in [0, 1) and combines two uniforms with the
// Box-Muller transform to get one standard normal value.
double Book::normal() {
    auto uniform = [this] { return static_cast<double>(rng_() >> 11) * 0x1p-53; };
    double u1 = 1.0 - uniform();  // in (0, 1], so the logarithm stays finite
    double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Each mid moves by the factor exp(move), where move pulls toward the anchor by mean_reversion
// times the log distance and adds step_volatility times a normal draw; 2% above the anchor the
// pull is about -0.0000099 per step. The bid is floored at one tick, the ask keeps the fixed
// spread, and last becomes the rounded mid.
void Book::step(std::int64_t now_ms, std::vector<Change>& out) {
    for (auto& listing : listings_) {
        auto& q = listing.quote;
        double mid = (q.bid + q.ask) / 2;
        double move = -mean_reversion * std::log(mid / listing.anchor) + step_volatility * normal();
        double spread = listing.spread_ticks * q.tick;
        q.bid = std::max(round_to_tick(mid * std::exp(move) - spread / 2, q.tick, q.precision), q.tick);
        q.ask = round_to_tick(q.bid + spread, q.tick, q.precision);
        q.last = round_to_tick((q.bid + q.ask) / 2, q.tick, q.precision);
        q.quote_time_ms = now_ms;
        out.push_back(change::Quote{q});
    }
    // All quotes are moved and reported before any order fills, and every symbol is then revalued.
    std::set<std::string> moved;
    for (const auto& listing : listings_) {
        fill_crossing(listing.quote.symbol, now_ms, out);
        moved.insert(listing.quote.symbol);
    }
    revalue(moved, out);
}

// Takes the quote as given, with no rounding to ticks and `last` unchanged. The result is copied
// before fill_crossing, so it does not show fills this call triggers.
Result<SimInstrument> Book::set_quote(const std::string& symbol, double bid, double ask, std::int64_t now_ms,
                                      std::vector<Change>& out) {
    Listing* listing = find_listing(symbol);
    if (listing == nullptr) return refuse(fmt::format("Unknown symbol {}", symbol));
    if (!std::isfinite(bid) || !std::isfinite(ask) || bid <= 0 || ask < bid) {
        return refuse(fmt::format("A quote needs 0 < bid <= ask, got bid {} ask {}", bid, ask));
    }
    auto& q = listing->quote;
    q.bid = bid;
    q.ask = ask;
    q.quote_time_ms = now_ms;
    out.push_back(change::Quote{q});
    SimInstrument result = q;
    fill_crossing(symbol, now_ms, out);
    revalue({symbol}, out);
    return result;
}

// Scans in placement order, so older working orders on the symbol fill first; fill never adds to
// orders_, so the loop's references stay valid.
void Book::fill_crossing(const std::string& symbol, std::int64_t now_ms, std::vector<Change>& out) {
    for (auto& order : orders_) {
        if (order.status != OrderStatus::Working || order.symbol != symbol) continue;
        if (auto price = fill_price(order)) fill(order, *price, now_ms, out);
    }
}

// Accounts are gathered in a set, so each account's figures are reported once, in id order, after
// all of its positions.
void Book::revalue(const std::set<std::string>& symbols, std::vector<Change>& out) const {
    std::set<std::string> touched;
    for (const auto& p : positions_) {
        if (!symbols.contains(p.symbol)) continue;
        out.push_back(change::Position{valued(p)});
        touched.insert(p.account);
    }
    for (const auto& account : touched) out.push_back(change::Figures{account, *figures(account)});
}

}  // namespace pelbrook::sim::market
