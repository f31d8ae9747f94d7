// The DXtrade front's life and its push side: snapshots for new push connections and the
// market's changes for the sessions they concern.
#include "sim/dxtrade/market_front_impl.hpp"

#include <chrono>
#include <random>

#include <fmt/format.h>

#include "sim/dxtrade/frames.hpp"
#include "sim/dxtrade/market_wire.hpp"

namespace pelbrook::sim {

namespace {

// Atmosphere names each push connection by a UUID-shaped tracking id.
std::string fresh_tracking_id() {
    // Each call draws two 64-bit values from a fresh random_device, then cuts their hex text into
    // groups of 8, 4, 4, 4 and 12 digits joined by dashes.
    std::random_device random;
    std::uniform_int_distribution<std::uint64_t> bits;
    // The zero padding of {:016x} keeps the text at exactly 32 hex digits even for small draws, so
    // every substr below stays in range.
    std::string hex = fmt::format("{:016x}{:016x}", bits(random), bits(random));
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                       hex.substr(16, 4), hex.substr(20, 12));
}

}  // namespace

// Caller holds `mutex`. A cookie seen for the first time gets a new session whose selected account
// is the first one the market lists; with no accounts, the account stays empty. closed() keeps the
// session, so a reconnecting login finds its account and quotes again.
DxTradeMarketFront::Impl::Session& DxTradeMarketFront::Impl::session_locked(const std::string& key) {
    auto found = sessions.find(key);
    if (found != sessions.end()) return found->second;
    Session fresh;
    auto accounts = market->accounts();
    if (!accounts.empty()) fresh.account = accounts.front().id;
    return sessions.emplace(key, std::move(fresh)).first->second;
}

// Each message goes in a frame of its own without a tracking id. The same frame text goes to every
// open connection of the session, and a session with no connections sends nothing.
void DxTradeMarketFront::Impl::send_locked(const Session& session, const std::string& message) {
    std::string frame = atmosphere_frame({message});
    for (auto id : session.connections) server->push_to(id, frame);
}

// Metrics go out only when the market has figures for the account; positions and orders always
// follow, in that order.
void DxTradeMarketFront::Impl::send_account_locked(const Session& session) {
    if (auto figures = market->figures(session.account)) {
        send_locked(session, dxwire::metrics_message(session.account, *figures));
    }
    send_locked(session, dxwire::positions_message(session.account, market->positions(session.account),
                                                   market->instruments()));
    send_locked(session, dxwire::orders_message(session.account, market->orders(session.account)));
}

// Runs when a push connection opens, and an upgrade without a login session gives back no frames.
// The connection is registered in both maps and the snapshot is read under one hold of the lock,
// so no change can be pushed to this session between the two.
std::optional<std::vector<std::string>> DxTradeMarketFront::Impl::opened(ConnectionId id,
                                                                         const RecordedRequest& upgrade) {
    auto key = server->session_of(upgrade);
    if (!key) return std::nullopt;
    std::lock_guard lock(mutex);
    Session& session = session_locked(*key);
    session.connections.insert(id);
    connection_sessions[id] = *key;

    auto accounts = market->accounts();
    auto instruments = market->instruments();
    std::vector<std::string> messages;
    // Only the selected account gets an ACCOUNTS message, listing every account as available; if
    // the selected account is not among them, none is sent.
    for (const auto& account : accounts) {
        if (account.id == session.account) messages.push_back(dxwire::accounts_message(accounts, account));
    }
    messages.push_back(dxwire::instruments_message(instruments));
    // Every account's metrics, so a switch shows them at once.
    for (const auto& account : accounts) {
        if (auto figures = market->figures(account.id)) {
            messages.push_back(dxwire::metrics_message(account.id, *figures));
        }
    }
    // Positions and orders are only the selected account's, unlike the metrics above.
    messages.push_back(
        dxwire::positions_message(session.account, market->positions(session.account), instruments));
    messages.push_back(dxwire::orders_message(session.account, market->orders(session.account)));
    // Quotes are sent only for symbols this session subscribed to, in the market's instrument
    // order; with none subscribed there is no QUOTE message.
    std::vector<market::SimInstrument> quoted;
    for (const auto& instrument : instruments) {
        if (session.quotes.contains(instrument.symbol)) quoted.push_back(instrument);
    }
    if (!quoted.empty()) messages.push_back(dxwire::quotes_message(quoted));
    // The whole snapshot is a single frame led by a fresh tracking id.
    return std::vector<std::string>{atmosphere_frame(messages, fresh_tracking_id())};
}

// An id that was never registered, or was already closed, is ignored. The session itself stays in
// `sessions` after its last connection closes.
void DxTradeMarketFront::Impl::closed(ConnectionId id) {
    std::lock_guard lock(mutex);
    auto found = connection_sessions.find(id);
    if (found == connection_sessions.end()) return;
    if (auto session = sessions.find(found->second); session != sessions.end()) {
        session->second.connections.erase(id);
    }
    connection_sessions.erase(found);
}

// Each change kind goes only to sessions with a connection open, and kinds not matched below are
// ignored.
void DxTradeMarketFront::Impl::changed(const market::Change& change) {
    std::lock_guard lock(mutex);
    // Selects sessions whose selected account is `account` and that have a connection open;
    // sessions looking at another account get nothing.
    auto for_account = [&](const std::string& account, auto send) {
        for (const auto& [key, session] : sessions) {
            if (session.account == account && !session.connections.empty()) send(session);
        }
    };
    if (auto q = std::get_if<market::change::Quote>(&change)) {
        std::string message;
        // The QUOTE message is built at most once, for the first subscribed session, and the same
        // text is reused for the rest.
        for (const auto& [key, session] : sessions) {
            if (session.connections.empty() || !session.quotes.contains(q->instrument.symbol)) continue;
            if (message.empty()) message = dxwire::quotes_message({q->instrument});
            send_locked(session, message);
        }
    } else if (auto o = std::get_if<market::change::Order>(&change)) {
        const std::string& account = o->order.account;
        // The account's whole order list is re-read and sent, not only the changed order.
        for_account(account, [&](const Session& s) {
            send_locked(s, dxwire::orders_message(account, market->orders(account)));
        });
    } else if (auto p = std::get_if<market::change::Position>(&change)) {
        const std::string& account = p->position.account;
        for_account(account, [&](const Session& s) {
            send_locked(
                s, dxwire::positions_message(account, market->positions(account), market->instruments()));
        });
    } else if (auto f = std::get_if<market::change::Figures>(&change)) {
        // Metrics come from the change itself rather than a fresh read of the market.
        for_account(f->account, [&](const Session& s) {
            send_locked(s, dxwire::metrics_message(f->account, f->figures));
        });
    }
}

Result<std::unique_ptr<DxTradeMarketFront>> DxTradeMarketFront::start(std::shared_ptr<market::Market> market,
                                                                      DxTradeSimOptions options) {
    auto impl = std::make_shared<Impl>();
    impl->market = std::move(market);
    // The token is copied before `options` is moved into the server's start.
    impl->csrf_token = options.csrf_token;
    auto server = DxTradeSim::start(std::move(options));
    // If the server fails to start, the error is returned before anything has subscribed to the
    // market.
    if (!server) return fail(server.error());
    impl->server = std::move(*server);
    // The server and the market subscription die in the destructor, before `impl` does.
    Impl* raw = impl.get();
    impl->server->on_push_open([raw](auto id, const auto& upgrade) { return raw->opened(id, upgrade); });
    impl->server->on_push_close([raw](auto id) { raw->closed(id); });
    impl->install_handlers();
    // The market subscription comes last, after the push callbacks and API handlers are in place.
    impl->subscription = impl->market->subscribe([raw](const market::Change& c) { raw->changed(c); });
    return std::unique_ptr<DxTradeMarketFront>(new DxTradeMarketFront(std::move(impl)));
}

DxTradeMarketFront::DxTradeMarketFront(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DxTradeMarketFront::~DxTradeMarketFront() {
    // Unsubscribing first keeps new changes from reaching `changed`. The push connections are then
    // closed and given up to two seconds to finish before the server stops.
    impl_->market->unsubscribe(impl_->subscription);
    auto& server = *impl_->server;
    server.close_push();
    server.wait_for_push_closed(server.push_opened(), std::chrono::seconds(2));
    // The handlers read the server through this pointer: they end before it is let go.
    server.stop();
    impl_->server.reset();
}

std::uint16_t DxTradeMarketFront::port() const { return impl_->server->port(); }
std::string DxTradeMarketFront::base_url() const { return impl_->server->base_url(); }
DxTradeSim& DxTradeMarketFront::server() { return *impl_->server; }

}  // namespace pelbrook::sim
