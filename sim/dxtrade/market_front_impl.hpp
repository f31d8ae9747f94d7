#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/dxtrade/market_front.hpp"

namespace pelbrook::sim {

struct DxTradeMarketFront::Impl {
    using ConnectionId = DxTradeSim::ConnectionId;

    // One login's view: its selected account, the symbols it wants quotes of, and the push
    // connections it has open.
    struct Session {
        std::string account;
        std::set<std::string> quotes;
        std::set<ConnectionId> connections;
    };

    std::shared_ptr<market::Market> market;
    std::unique_ptr<DxTradeSim> server;
    std::string csrf_token;
    int subscription = 0;

    // Every push goes out under this lock, and reads the market under it, so each
    // connection sees the market's states in order and never an older one after a newer.
    // Never held while trading on the market: its listener takes this lock.
    std::mutex mutex;
    std::map<std::string, Session> sessions;  // by session cookie
    std::map<ConnectionId, std::string> connection_sessions;

    // Push side (market_front.cpp).
    std::optional<std::vector<std::string>> opened(ConnectionId id, const RecordedRequest& upgrade);
    void closed(ConnectionId id);
    void changed(const market::Change& change);
    Session& session_locked(const std::string& key);
    void send_locked(const Session& session, const std::string& message);
    // The selected account's metrics, positions and orders.
    void send_account_locked(const Session& session);

    // API side (market_requests.cpp).
    void install_handlers();
};

}  // namespace pelbrook::sim
