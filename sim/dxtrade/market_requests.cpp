// The DXtrade front's API: each request is checked for its session and CSRF token, read, and
// turned into a market operation. Trading happens outside the front's lock, because the
// market's listener takes it.
#include <charconv>
#include <cmath>
#include <expected>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/dxtrade/market_front_impl.hpp"
#include "sim/dxtrade/market_wire.hpp"

namespace pelbrook::sim {

using nlohmann::json;
using Impl = DxTradeMarketFront::Impl;

namespace {

// Serialises `body` as compact JSON with the given status and a JSON content type.
Reply json_reply(unsigned status, const json& body) {
    return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
}

// Every refusal has the same body shape, e.g. {"errorCode":"CSRF","description":"Missing or wrong
// CSRF token"}.
Reply refusal(unsigned status, std::string_view code, const std::string& description) {
    return json_reply(status, {{"errorCode", code}, {"description", description}});
}

// Returns -1 for a character that is not a hex digit in either case.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded value of `key` in a query text ("+" is a space, "%41" is "A").
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    // Items are split on '&' and their names compared undecoded; the first item named `key` wins.
    // An item with no '=' gives an empty value. For "a=1&text=ab+c%41" and key "text", the result
    // is "ab cA".
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view item = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        auto equals = item.find('=');
        if (item.substr(0, equals) != key) continue;
        std::string_view raw =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 &&
                       hex_digit(raw[i + 2]) >= 0) {
                // A '%' decodes only when two hex digits follow it; otherwise it is copied as it
                // is, along with what follows.
                value += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

// The whole text must parse as a base-10 integer: "", "12x" and values outside int64 all give
// nullopt.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A member of the wrong JSON type counts as missing, here and in the two helpers below.
std::optional<std::string> text_member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<double> number_member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Non-string items are skipped, and a missing or non-array member gives an empty list.
std::vector<std::string> text_list(const json& object, const char* key) {
    std::vector<std::string> texts;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return texts;
    for (const auto& item : *found) {
        if (item.is_string()) texts.push_back(item.get<std::string>());
    }
    return texts;
}

// An order body read into a market request; the account stays empty when the body has none.
std::expected<market::OrderRequest, std::string> read_order(const market::Market& market,
                                                            const std::string& body) {
    // Parsing does not throw: invalid JSON yields a discarded value, which fails the object check
    // below.
    json value = json::parse(body, nullptr, false);
    if (!value.is_object()) return std::unexpected("The order is not a JSON object");
    market::OrderRequest r;
    r.account = text_member(value, "accountId").value_or("");
    auto legs = value.find("legs");
    // Only the first leg is read; any further legs are ignored.
    if (legs == value.end() || !legs->is_array() || legs->empty() || !legs->front().is_object()) {
        return std::unexpected("The order needs one leg");
    }
    const json& leg = legs->front();
    r.symbol = text_member(leg, "symbol").value_or("");
    // The instrument id is used only when no symbol is given and the id is an integer. An unknown
    // id leaves the symbol empty for the market to judge.
    if (auto id = leg.find("instrumentId"); r.symbol.empty() && id != leg.end() && id->is_number_integer()) {
        if (auto instrument = market.instrument_by_id(id->get<std::int64_t>())) r.symbol = instrument->symbol;
    }
    std::string side = text_member(value, "orderSide").value_or("");
    if (side != "BUY" && side != "SELL")
        return std::unexpected(fmt::format("Unsupported order side '{}'", side));
    r.side = side == "BUY" ? market::Side::Buy : market::Side::Sell;
    std::string type = text_member(value, "orderType").value_or("");
    if (type != "LIMIT" && type != "MARKET")
        return std::unexpected(fmt::format("Unsupported order type '{}'", type));
    r.type = type == "LIMIT" ? market::OrderType::Limit : market::OrderType::Market;
    auto quantity = number_member(value, "quantity");
    if (!quantity) return std::unexpected("The order needs a quantity");
    // The quantity's sign is dropped and the side comes only from orderSide, so -5 with SELL
    // becomes a sell of 5.
    r.quantity = std::abs(*quantity);
    // A limit price is read only for LIMIT orders, and it may still be absent.
    if (r.type == market::OrderType::Limit) r.limit_price = number_member(value, "limitPrice");
    r.tif = text_member(value, "timeInForce").value_or("DAY");
    return r;
}

}  // namespace

// Runs once from start(). Every route below is wrapped so that its answer runs only for an
// authorized request.
void Impl::install_handlers() {
    // The session key of a request with a login's cookie and the page's CSRF token.
    auto authorized = [this](const RecordedRequest& r) -> std::expected<std::string, Reply> {
        // The login is checked before the token, so a request lacking both gets 401, not 403.
        auto key = server->session_of(r);
        if (!key) return std::unexpected(refusal(401, "NOT_AUTHENTICATED", "Log in first"));
        if (r.header("X-CSRF-Token") != csrf_token) {
            return std::unexpected(refusal(403, "CSRF", "Missing or wrong CSRF token"));
        }
        return *key;
    };
    // Takes `mutex` itself, so it must be called without the lock held. It also creates the
    // session for a new cookie.
    auto selected_account = [this](const std::string& key) {
        std::lock_guard lock(mutex);
        return session_locked(key).account;
    };
    auto route = [&](const char* method, const char* path, auto answer) {
        // The handler holds copies of `authorized` and `answer`, so it outlives this function; the
        // by-reference capture of `route` is used only while installing.
        server->set_handler(method, path, [authorized, answer](const RecordedRequest& r) {
            auto key = authorized(r);
            if (!key) return key.error();
            return answer(*key, r);
        });
    };

    route("POST", "/api/accounts/switch", [this](const std::string& key, const RecordedRequest& r) {
        std::string account = query_value(r.query, "accountId").value_or("");
        // An account counts as known when the market has figures for it, and this is checked
        // before the lock is taken.
        if (!market->figures(account))
            return refusal(404, "UNKNOWN_ACCOUNT", fmt::format("Unknown account {}", account));
        std::lock_guard lock(mutex);
        Session& session = session_locked(key);
        session.account = account;
        // ACCOUNT_SWITCHED goes first, then the new account's metrics, positions and orders, to
        // every connection of this session.
        send_locked(session, dxwire::account_switched_message(account));
        send_account_locked(session);
        return json_reply(200, json::object());
    });

    // Only checks that the body reads as an order; no metrics are computed.
    route("POST", "/api/prospectiveMetrics/orders/single",
          [this](const std::string&, const RecordedRequest& r) {
              auto order = read_order(*market, r.body);
              if (!order) return refusal(400, "INVALID_ORDER", order.error());
              return json_reply(200, {{"status", "OK"}});
          });

    route("POST", "/api/orders/single",
          [this, selected_account](const std::string& key, const RecordedRequest& r) {
              auto order = read_order(*market, r.body);
              if (!order) return refusal(400, "INVALID_ORDER", order.error());
              // An order without an account goes to the session's selected account.
              // `selected_account` releases the lock before `place`, whose listener takes it
              // again.
              if (order->account.empty()) order->account = selected_account(key);
              auto placed = market->place(*order);
              if (!placed) return refusal(400, "INVALID_ORDER", placed.error().message());
              return json_reply(200, dxwire::order_answer(*placed));
          });

    route("DELETE", "/api/orders/cancel", [this](const std::string&, const RecordedRequest& r) {
        // The order id comes from orderChainId, which `order` writes as the decimal id. A given
        // accountId that does not match, a non-numeric id and an unknown id all answer 404.
        std::string chain = query_value(r.query, "orderChainId").value_or("");
        std::string account = query_value(r.query, "accountId").value_or("");
        auto id = whole_number(chain);
        auto order = id ? market->order(*id) : std::nullopt;
        if (!order || (!account.empty() && order->account != account)) {
            return refusal(404, "UNKNOWN_ORDER", fmt::format("Unknown order {}", chain));
        }
        auto cancelled = market->cancel(*id);
        // An order that is found but refused by the market's cancel gives 400 with the market's
        // message.
        if (!cancelled) return refusal(400, "NOT_CANCELLABLE", cancelled.error().message());
        return json_reply(200, dxwire::order_answer(*cancelled));
    });

    route("POST", "/api/positions/close",
          [this, selected_account](const std::string& key, const RecordedRequest& r) {
              json value = json::parse(r.body, nullptr, false);
              auto position = value.is_object() ? value.find("positionKey") : value.end();
              if (!value.is_object() || position == value.end() || !position->is_object()) {
                  return refusal(400, "INVALID_REQUEST", "The request needs a positionKey object");
              }
              // accountId falls back to the selected account. The fallback call always runs, and
              // briefly takes the lock, even when accountId is present.
              std::string account = text_member(*position, "accountId").value_or(selected_account(key));
              std::string symbol = text_member(*position, "symbol").value_or("");
              std::string code = text_member(*position, "positionCode").value_or("");
              // Without a symbol, it is cut from a positionCode of the form made by
              // `position_code`: account "A1" and code "A1:EURUSD" give "EURUSD". A code for
              // another account leaves the symbol empty.
              if (symbol.empty() && code.starts_with(account + ":")) symbol = code.substr(account.size() + 1);
              auto closed = market->close_position(account, symbol);
              if (!closed) return refusal(400, "INVALID_REQUEST", closed.error().message());
              return json_reply(200, dxwire::order_answer(*closed));
          });

    route("GET", "/api/suggest", [this](const std::string&, const RecordedRequest& r) {
        json suggests = json::array();
        // A request without text searches with an empty string, and the market decides what that
        // matches.
        for (const auto& instrument : market->search(query_value(r.query, "text").value_or(""))) {
            suggests.push_back(dxwire::suggestion(instrument));
        }
        return json_reply(200, {{"suggests", suggests}});
    });

    route("GET", "/api/instruments/info", [this](const std::string&, const RecordedRequest& r) {
        std::string symbol = query_value(r.query, "symbol").value_or("");
        auto instrument = market->instrument(symbol);
        if (!instrument) return refusal(404, "UNKNOWN_SYMBOL", fmt::format("Unknown symbol {}", symbol));
        return json_reply(200, dxwire::instrument(*instrument));
    });

    // Pushes INSTRUMENTS for the known symbols and leaves quote subscriptions unchanged. Unknown
    // symbols and a non-object body are ignored, and the answer is 200 either way.
    route("PUT", "/api/instruments/subscribeInstrumentSymbols",
          [this](const std::string& key, const RecordedRequest& r) {
              json value = json::parse(r.body, nullptr, false);
              std::vector<market::SimInstrument> known;
              if (value.is_object()) {
                  for (const auto& symbol : text_list(value, "instruments")) {
                      if (auto instrument = market->instrument(symbol)) known.push_back(*instrument);
                  }
              }
              std::lock_guard lock(mutex);
              if (!known.empty()) send_locked(session_locked(key), dxwire::instruments_message(known));
              return json_reply(200, json::object());
          });

    route("PUT", "/api/marketdata", [this](const std::string& key, const RecordedRequest& r) {
        json value = json::parse(r.body, nullptr, false);
        if (!value.is_object()) return refusal(400, "INVALID_REQUEST", "The request is not a JSON object");
        std::lock_guard lock(mutex);
        Session& session = session_locked(key);
        // Removals come before additions, so a symbol in both lists ends up subscribed.
        for (const auto& symbol : text_list(value, "symbolsToRemove")) session.quotes.erase(symbol);
        std::vector<market::SimInstrument> added;
        for (const auto& symbol : text_list(value, "symbolsToAdd")) {
            auto instrument = market->instrument(symbol);
            // Unknown symbols are skipped without an error.
            if (!instrument) continue;
            session.quotes.insert(symbol);
            added.push_back(*instrument);
        }
        // Only the newly added symbols get a quote at once; later quotes come through `changed`.
        if (!added.empty()) send_locked(session, dxwire::quotes_message(added));
        return json_reply(200, json::object());
    });

    route("POST", "/api/orders/historyToOrders", [this](const std::string& key, const RecordedRequest& r) {
        // Both bounds are required and inclusive, and they are compared with each order's
        // created_ms.
        auto from = whole_number(query_value(r.query, "from").value_or(""));
        auto to = whole_number(query_value(r.query, "to").value_or(""));
        if (!from || !to) return refusal(400, "INVALID_REQUEST", "from and to must be whole numbers");
        std::lock_guard lock(mutex);
        Session& session = session_locked(key);
        std::vector<market::MarketOrder> day;
        for (const auto& order : market->orders(session.account)) {
            if (order.created_ms >= *from && order.created_ms <= *to) day.push_back(order);
        }
        // The matching orders go out as an ORDERS push to the whole session; the HTTP answer
        // itself is an empty object.
        send_locked(session, dxwire::orders_message(session.account, day));
        return json_reply(200, json::object());
    });
}

}  // namespace pelbrook::sim
