/*
 * Bridges the market to TWS client connections: requests are answered from the market, and the
 * market's changes reach every connected client through on_change. mutex_ guards the client list,
 * their position and P&L subscriptions, the order feed, the quote lines and the last reported
 * positions. Replies and pushes that depend on that state are sent with the lock held, so each
 * client sees them in one order. take_stock seeds the feed and the reported positions from what
 * the market already holds, and a ticker thread publishes P&L on an interval until stop_ticker.
 */
#include "sim/tws/market_desk.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "sim/tws/market_records.hpp"
#include "sim/tws/request_fields.hpp"
#include "sim/tws/server_messages.hpp"
#include "tws/src/messages.hpp"

namespace pelbrook::sim {

namespace {

// Each client gets its own range of order ids, reserved in the market, so neither other
// clients nor orders placed through the DXtrade front take an id it is about to use.
constexpr std::int64_t order_id_range = 1000;

// The demo login has no live subscription for this symbol: it gets delayed data, when asked for.
const std::string delayed_symbol = "NVDA";
// The demo market keeps no book depth; every quote shows this many shares a side.
constexpr double quoted_size = 100;

TickerQuote ticker_quote(const market::SimInstrument& instrument) {
    // A price of zero or below is sent as -1, so an empty bid of 0 goes out as -1; sizes are
    // always quoted_size.
    auto price = [](double value) { return value > 0 ? value : -1.0; };
    return {price(instrument.bid), price(instrument.ask), price(instrument.last),
            quoted_size,           quoted_size,           quoted_size};
}

}  // namespace

MarketDesk::MarketDesk(std::shared_ptr<market::Market> market) : market_(std::move(market)) {}

// Stops and joins the ticker before the members it reads are destroyed.
MarketDesk::~MarketDesk() { stop_ticker(); }

void MarketDesk::take_stock() {
    std::lock_guard lock(mutex_);
    for (const auto& account : market_->accounts()) {
        for (const auto& order : market_->orders(account.id)) {
            feed_.remember(order, contract_for(*market_, order.symbol));
        }
        for (const auto& p : market_->positions(account.id)) {
            // Seeding these keeps push_position from resending positions the market already held
            // unchanged.
            reported_positions_[{p.account, p.symbol}] = {p.quantity, p.avg_price};
        }
    }
}

void MarketDesk::on_change(const market::Change& change) {
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, market::change::Order>) {
                std::lock_guard lock(mutex_);
                broadcast(feed_.on_change(c.order, contract_for(*market_, c.order.symbol)));
            } else if constexpr (std::is_same_v<C, market::change::Position>) {
                std::lock_guard lock(mutex_);
                push_position(c.position);
            } else if constexpr (std::is_same_v<C, market::change::Quote>) {
                std::lock_guard lock(mutex_);
                quotes_.publish(c.instrument.symbol, ticker_quote(c.instrument));
            }
            // Figures go out with the P&L ticker.
        },
        change);
}

void MarketDesk::start_ticker(std::chrono::milliseconds interval) {
    ticker_ = std::thread([this, interval] {
        std::unique_lock lock(mutex_);
        while (!ticker_wake_.wait_for(lock, interval, [this] { return ticker_stopping_; })) publish_pnl();
    });
}

void MarketDesk::stop_ticker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the ticker cannot check the flag and then start waiting after the
        // notify.
        ticker_stopping_ = true;
    }
    ticker_wake_.notify_all();
    // joinable makes this harmless when the ticker never started or was already joined, as when
    // the destructor follows an explicit stop.
    if (ticker_.joinable()) ticker_.join();
}

void MarketDesk::on_ready(const std::shared_ptr<TwsPeer>& peer) {
    std::lock_guard lock(mutex_);
    Client client;
    client.link = peer;
    clients_.push_back(std::move(client));
    // Each connection gets its own range of order_id_range ids: it may use the returned first id
    // and the 999 after it.
    peer->send(encode_managed_accounts(managed_accounts()) + encode_next_valid_id(hand_out_order_ids()));
}

void MarketDesk::on_closed(const std::shared_ptr<TwsPeer>& peer) {
    std::lock_guard lock(mutex_);
    // Clients are matched by the shared pointer of their connection; their quote lines are dropped
    // too.
    std::erase_if(clients_, [&](const Client& c) { return c.link == peer; });
    quotes_.forget(*peer);
}

void MarketDesk::on_request(const TwsRequest& request, const std::shared_ptr<TwsPeer>& peer) {
    namespace out = tws::outgoing;
    const auto& f = request.fields;
    {
        std::lock_guard lock(mutex_);
        auto lookup = [this](int con_id, const std::string& symbol) { return quoted(con_id, symbol); };
        // Quote requests are answered first, under the lock; lookup reads the market while the
        // lock is held.
        if (quotes_.answer(request, peer, lookup)) return;
    }
    switch (request.msg_id) {
        case out::req_managed_accounts: peer->send(encode_managed_accounts(managed_accounts())); break;
        case out::req_ids: {
            std::lock_guard lock(mutex_);
            peer->send(encode_next_valid_id(hand_out_order_ids()));
            break;
        }
        case out::req_current_time: peer->send(encode_current_time(epoch_seconds_now())); break;
        case out::req_positions: answer_positions(*peer); break;
        case out::cancel_positions: {
            std::lock_guard lock(mutex_);
            if (auto* client = client_of(*peer)) client->positions = false;
            break;
        }
        case out::req_account_summary: answer_account_summary(f, *peer); break;
        case out::req_all_open_orders: answer_open_orders(*peer); break;
        case out::req_pnl: answer_pnl(f, *peer); break;
        case out::cancel_pnl: {
            std::lock_guard lock(mutex_);
            if (auto* client = client_of(*peer)) client->pnl.erase(int_field(f, 1));
            break;
        }
        case out::req_matching_symbols: answer_matching_symbols(f, *peer); break;
        case out::req_contract_data: answer_contract_data(f, *peer); break;
        // Called without the lock: placing delivers into on_change on this thread, which takes it.
        case out::place_order: place_order(f, *peer); break;
        case out::cancel_order: cancel_order(int_field(f, 2), *peer); break;
        // Account summaries are answered once and not refreshed, so there is nothing to cancel;
        // other requests the demo has no answer for go unanswered.
        default: break;
    }
}

std::string MarketDesk::managed_accounts() const {
    std::string text;
    // For the demo world this gives "DU1000001,DU1000002,U2000001".
    for (const auto& account : market_->accounts()) text += (text.empty() ? "" : ",") + account.id;
    return text;
}

// Narrowed to int, the type TWS uses for order ids.
int MarketDesk::hand_out_order_ids() { return static_cast<int>(market_->reserve_order_ids(order_id_range)); }

MarketDesk::Client* MarketDesk::client_of(const TwsPeer& peer) {
    for (auto& c : clients_) {
        // Null for a peer not in the list, for example one already closed.
        if (c.link.get() == &peer) return &c;
    }
    return nullptr;
}

void MarketDesk::broadcast(const std::string& bytes) {
    // Empty bytes mean the feed had nothing to report for this change.
    if (bytes.empty()) return;
    for (auto& c : clients_) c.link->send(bytes);
}

void MarketDesk::push_position(const market::MarketPosition& p) {
    auto& reported = reported_positions_[{p.account, p.symbol}];
    // The first report of a pair compares against the {0, 0} operator[] inserts. For example, a
    // position reported at 100 and 150.5 that goes flat arrives once with quantity 0 and is sent;
    // a repeat of it is skipped.
    if (reported == std::pair{p.quantity, p.avg_price}) return;
    reported = {p.quantity, p.avg_price};
    auto bytes = encode_position(position_of(p, contract_for(*market_, p.symbol)));
    // Only clients that asked for positions get the push, but reported is updated either way,
    // since a later request takes a fresh snapshot.
    for (auto& c : clients_) {
        if (c.positions) c.link->send(bytes);
    }
}

std::optional<QuotedInstrument> MarketDesk::quoted(int con_id, const std::string& symbol) const {
    auto instrument = con_id != 0 ? market_->instrument_by_id(con_id) : market_->instrument(symbol);
    if (!instrument) return std::nullopt;
    // The desk uses int conIds, so the id is narrowed; only delayed_symbol is marked delayed.
    return QuotedInstrument{instrument->symbol, static_cast<int>(instrument->id), instrument->tick,
                            instrument->symbol == delayed_symbol, ticker_quote(*instrument)};
}

void MarketDesk::publish_pnl() {
    for (auto& c : clients_) {
        for (auto& [req_id, subscription] : c.pnl) {
            auto figures = market_->figures(subscription.account);
            // An account the market no longer knows is skipped without a message.
            if (!figures) continue;
            auto pnl = pnl_of(req_id, *figures);
            if (pnl == subscription.last) continue;
            subscription.last = pnl;
            c.link->send(encode_pnl(req_id, pnl));
        }
    }
}

}  // namespace pelbrook::sim
