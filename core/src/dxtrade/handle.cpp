/*
 * Carries out the DXtrade session's HTTP requests: each one gets the session headers, built from a
 * copy of the cookie jar taken under its lock, and goes out on the session's agent. `send` reports
 * the link lost when no answer came back at all, `request` also turns error statuses into
 * failures, and `trading_request` keeps the answer's body so a refusal can carry the broker's
 * reason. Placing an order sends a pre-check and the order itself, either on a separate pre-check
 * lane or on the session's agent after the order. The free functions at the end build the order
 * body, read the order answer and draw request ids.
 */
#include "core/src/dxtrade/handle.hpp"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/src/dxtrade/browser_headers.hpp"
#include "core/src/dxtrade/types.hpp"
#include "core/src/integer_text.hpp"

namespace pelbrook::dxtrade {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Both a text that is not JSON and JSON of the wrong shape are wrapped this way, so callers of the
// search and instrument reads see a single kind of failure.
Error json_read_error(const Error& reader_error) {
    return Error::io(fmt::format("Failed to read JSON: {}", reader_error.message()));
}

// Strict parsing; any failure comes back as an io error whose message starts with "Failed to read
// JSON".
Result<json> read_json_answer(const std::string& text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) return fail(json_read_error(parsed.error()));
    return parsed;
}

// An optional text member: missing and null are absent, any other kind spoils the answer.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string())
        return fail(Error::json(fmt::format("invalid type: expected a string for `{}`", key)));
    return std::optional<std::string>(found->get<std::string>());
}

// A missing "suggests" member gives an empty list rather than an error, but one item that is not
// an object spoils the whole answer. The id may be of any non-null kind and is turned into text.
Result<std::vector<SymbolSuggest>> read_suggestions(const json& answer) {
    if (!answer.is_object()) return fail(Error::json("invalid type: expected an object of suggestions"));
    std::vector<SymbolSuggest> suggestions;
    const auto list = answer.find("suggests");
    if (list == answer.end()) return suggestions;
    if (!list->is_array()) return fail(Error::json("invalid type: expected an array for `suggests`"));
    for (const json& item : *list) {
        if (!item.is_object()) return fail(Error::json("invalid type: expected an object in `suggests`"));
        SymbolSuggest suggestion;
        if (const auto id = item.find("id"); id != item.end() && !id->is_null()) {
            suggestion.id = value_to_string(*id);
        }
        auto name = optional_text(item, "name");
        auto description = optional_text(item, "description");
        auto type = optional_text(item, "type");
        // All three members are read before any is checked, so when several are bad, the error
        // reported is the first one in the order name, description, type.
        if (!name) return fail(name.error());
        if (!description) return fail(description.error());
        if (!type) return fail(type.error());
        suggestion.symbol = std::move(*name);
        suggestion.description = std::move(*description);
        suggestion.security_type = std::move(*type);
        suggestions.push_back(std::move(suggestion));
    }
    return suggestions;
}

// A refusal without a reason the broker named: its answer's text, else its status.
std::string refusal_words(long status, const std::string& text) {
    if (text.empty()) return fmt::format("HTTP {}", status);
    // Only the first 200 characters of the body are kept; an empty body with status 503 gives
    // "HTTP 503".
    return fmt::format("{:.200}", text);
}

// A body that cannot be read counts as empty; this is used only for traces and for reading
// refusals.
std::string answer_text_or_empty(const HttpResponse& answer) {
    auto text = body_text(answer);
    return text ? std::move(*text) : std::string();
}

}  // namespace

DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             HttpClient agent, CookieJar cookies, std::optional<std::string> account_id,
                             Trace trace)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      agent_(std::move(agent)),
      cookies_(std::move(cookies)),
      account_id_(std::move(account_id)),
      trace_(trace) {}

Headers DxTradeHandle::auth_headers() const {
    std::string cookie;
    {
        // The copy is taken under the same lock that `switch_account` holds while it rewrites the
        // jar, so the headers never see a half-updated jar; the headers themselves are built
        // outside the lock.
        std::lock_guard lock(cookies_mutex_);
        cookie = cookies_.to_header_string();
    }
    return browser_headers(
        {.base_url = base_url_, .cookie = cookie, .csrf_token = csrf_token_, .tracking_id = tracking_id_});
}

std::optional<std::string> DxTradeHandle::account_id() const {
    // A copy is returned under the lock because `switch_account` writes this field from another
    // call.
    std::lock_guard lock(account_mutex_);
    return account_id_;
}

CookieJar DxTradeHandle::cookies() const {
    std::lock_guard lock(cookies_mutex_);
    return cookies_;
}

Result<HttpResponse> DxTradeHandle::request(std::string_view method, const std::string& url,
                                            std::optional<std::string_view> body) const {
    return check_status(send(method, url, auth_headers(), body));
}

// Only a request with no answer at all reports the link lost; an answer with an error status is
// still an answer. `link_` stays null until `report_link_to` is called, and then nothing is
// reported.
Result<HttpResponse> DxTradeHandle::send(std::string_view method, const std::string& url, const Headers& headers,
                                         std::optional<std::string_view> body) const {
    auto answer = agent_.send(method, url, headers, body);
    if (!answer && link_) link_->lost(fmt::format("request failed: {}", answer.error().message()));
    return answer;
}

void DxTradeHandle::report_link_to(std::shared_ptr<LinkReport> link) { link_ = std::move(link); }

Result<std::string> DxTradeHandle::trading_request(std::string_view method, const std::string& url,
                                                   std::optional<std::string_view> body,
                                                   std::string accepted_words) const {
    // This uses `send`, not `request`, so an answer of 400 or more is still read for the broker's
    // reason instead of being failed at once.
    auto answer = send(method, url, auth_headers(), body);
    if (!answer) return fail(Error(answer.error()).no_answer());
    const auto readable = body_text(*answer);
    if (!readable) return fail(readable.error());
    const std::string& text = *readable;
    trace_.line(fmt::format("[order] {} {}: HTTP {}: {:.500}", method, url, answer->status, text));
    // The answer is read before its status is checked, so a refusal carries rejectReason,
    // description or message when the body names one.
    const OrderAck ack = order_ack(text);
    if (answer->status >= 400) return fail(Error::http(ack.reason.value_or(refusal_words(answer->status, text))));
    // An answer naming an order id or a status is put into words by `ack_words`; an answer naming
    // neither gets the caller's `accepted_words`.
    if (ack.order_id || ack.status) return ack_words(ack);
    return accepted_words;
}

Result<std::string> DxTradeHandle::request_text(std::string_view method, const std::string& url,
                                                std::optional<std::string_view> body) const {
    auto answer = request(method, url, body);
    if (!answer) return fail(answer.error());
    return body_text(*answer);
}

void DxTradeHandle::use_precheck_agent(HttpClient agent) {
    // Any earlier lane is replaced.
    precheck_lane_ = std::make_unique<PrecheckLane>(std::move(agent), trace_);
}

Result<OrderAck> DxTradeHandle::place_order(const OrderRequest& order) {
    // The order's own account comes first, then the handle's; with neither, the body carries an
    // empty account id.
    const std::optional<std::string> account = order.account ? order.account : account_id();
    const std::string payload = order_body(account.value_or(""), order, request_id(tracking_id_));
    const Headers headers = auth_headers();
    trace_.line(fmt::format("[order] payload: {}", payload));

    const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
    trace_.line(fmt::format("[order] POST {} (pre-check)", precheck_url));
    // With a lane, the pre-check is handed over before the order is sent, so it runs beside the
    // order instead of after it.
    if (precheck_lane_) precheck_lane_->submit(precheck_url, headers, payload);

    const std::string order_url = base_url_ + "/api/orders/single";
    trace_.line(fmt::format("[order] POST {} (order)", order_url));
    auto answer = send("POST", order_url, headers, payload);
    if (!answer) return fail(Error(answer.error()).no_answer());
    if (!precheck_lane_) {
        // This goes straight to the agent, not through `send`, so a failed pre-check is only
        // traced: it never reports the link lost and never fails the order.
        auto precheck = check_status(agent_.send("POST", precheck_url, headers, payload));
        trace_.line(precheck ? fmt::format("[order] pre-check response: {:.500}", answer_text_or_empty(*precheck))
                             : fmt::format("[order] pre-check failed (continuing): {}", precheck.error().message()));
    }
    // Unlike cancel and close, a refused order is not an error: it comes back as an
    // acknowledgement with status REJECTED and a reason, falling back to the body or the HTTP
    // status.
    if (answer->status >= 400) {
        trace_.line(fmt::format("[order] refused: HTTP {}: {:.500}", answer->status, answer_text_or_empty(*answer)));
        const std::string text = answer_text_or_empty(*answer);
        OrderAck refused = order_ack(text);
        if (!refused.reason) refused.reason = refusal_words(answer->status, text);
        refused.status = "REJECTED";
        return refused;
    }
    auto text = body_text(*answer);
    if (!text) return fail(text.error());
    trace_.line(fmt::format("[order] answer: {:.500}", *text));
    return order_ack(*text);
}

Result<std::string> DxTradeHandle::cancel_order(std::string_view account_id, std::string_view order_id) {
    // Both query values are encoded, so an id containing "&" or "=" cannot break the query string.
    return trading_request("DELETE",
                           fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url_,
                                       encode_query_value(account_id), encode_query_value(order_id)),
                           std::nullopt, fmt::format("Cancel requested for {}", order_id));
}

Result<std::string> DxTradeHandle::close_position(std::string_view position_code, std::string_view symbol) {
    // `ordered_json` keeps insertion order, so the key is written as accountId (only when the
    // handle has one), positionCode, symbol.
    ordered_json key = ordered_json::object();
    if (const auto account = account_id()) key["accountId"] = *account;
    key["positionCode"] = position_code;
    key["symbol"] = symbol;
    ordered_json body = ordered_json::object();
    body["positionKey"] = std::move(key);
    // The request id's suffix here is a fresh random UUID, not the session's tracking id used for
    // orders.
    body["requestId"] = request_id(boost::uuids::to_string(boost::uuids::random_generator()()));
    return trading_request("POST", base_url_ + "/api/positions/close",
                           body.dump(-1, ' ', false, ordered_json::error_handler_t::replace),
                           fmt::format("Close requested for {}", symbol));
}

Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(std::string_view query) {
    const auto text = request_text(
        "GET", fmt::format("{}/api/suggest?text={}", base_url_, encode_query_value(query)), std::nullopt);
    if (!text) return fail(text.error());
    const auto answer = read_json_answer(*text);
    if (!answer) return fail(answer.error());
    auto suggestions = read_suggestions(*answer);
    if (!suggestions) return fail(json_read_error(suggestions.error()));
    return suggestions;
}

Result<Instrument> DxTradeHandle::get_instrument_info(std::string_view symbol) {
    const auto text =
        request_text("GET",
                     fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                 base_url_, encode_query_value(symbol)),
                     std::nullopt);
    if (!text) return fail(text.error());
    const auto answer = read_json_answer(*text);
    if (!answer) return fail(answer.error());
    auto instrument = read_instrument(*answer);
    if (!instrument) return fail(json_read_error(instrument.error()));
    return instrument;
}

Result<void> DxTradeHandle::switch_account(std::string_view account_id) {
    {
        // The cookies lock is held across the whole switch, and the account lock is taken only
        // after it is released. The two locks are never held together, and the account id changes
        // only when the switch succeeded.
        std::lock_guard lock(cookies_mutex_);
        auto switched = dxtrade::switch_account(agent_, base_url_, csrf_token_, account_id, cookies_, trace_);
        if (!switched) return switched;
    }
    std::lock_guard lock(account_mutex_);
    account_id_ = std::string(account_id);
    return {};
}

Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    const std::string instruments_url = base_url_ + "/api/instruments/subscribeInstrumentSymbols";
    const std::string instruments_body = ordered_json{{"instruments", symbols}}.dump();
    trace_.debug_line(fmt::format("[instruments] PUT {} body={}", instruments_url, instruments_body));
    // The two subscriptions are independent: the market data request is sent even if this one
    // fails, failures only reach the debug trace, and the method always reports success.
    if (auto answer = request("PUT", instruments_url, instruments_body)) {
        trace_.debug_line(
            fmt::format("[instruments] subscribe response: {:.500}", answer_text_or_empty(*answer)));
    } else {
        trace_.debug_line(fmt::format("[instruments] subscribe failed: {}", answer.error().message()));
    }

    const std::string marketdata_url = base_url_ + "/api/marketdata";
    ordered_json marketdata = ordered_json::object();
    marketdata["symbolsToAdd"] = symbols;
    marketdata["symbolsToRemove"] = ordered_json::array();
    const std::string marketdata_body = marketdata.dump();
    trace_.debug_line(fmt::format("[quotes] PUT {} body={}", marketdata_url, marketdata_body));
    if (auto answer = request("PUT", marketdata_url, marketdata_body)) {
        trace_.debug_line(
            fmt::format("[quotes] marketdata subscribe response: {:.500}", answer_text_or_empty(*answer)));
    } else {
        trace_.debug_line(fmt::format("[quotes] marketdata subscribe failed: {}", answer.error().message()));
    }
    return {};
}

std::string DxTradeHandle::broker_name() const { return "dxtrade"; }

Result<void> DxTradeHandle::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
    const std::string url =
        fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url_, from_ms, to_ms);
    trace_.debug_line(fmt::format("[orders] POST {}", url));
    // An empty body is passed here rather than none, and a failure is only traced; the method
    // succeeds either way.
    if (auto answer = request("POST", url, std::string_view())) {
        trace_.debug_line("[orders] historyToOrders request accepted");
    } else {
        trace_.debug_line(fmt::format("[orders] historyToOrders failed: {}", answer.error().message()));
    }
    return {};
}

}  // namespace pelbrook::dxtrade

namespace pelbrook::dxtrade {

std::string order_body(std::string_view account_id, const OrderRequest& order, std::string_view request_id) {
    // Quotes a string as JSON, replacing invalid UTF-8 instead of throwing; the body is written by
    // hand so its keys stay in ascending order.
    auto text = [](std::string_view value) { return json(value).dump(-1, ' ', false, json::error_handler_t::replace); };
    std::string leg = "{";
    if (order.instrument_id) {
        // An instrument id that does not parse as a signed 64-bit integer is left out without an
        // error.
        if (const auto id = parse_signed_integer<std::int64_t>(*order.instrument_id)) leg += fmt::format(R"("instrumentId":{},)", *id);
    }
    // The doubled closing brace in the format closes the leg object opened above.
    leg += fmt::format(R"("positionEffect":{},"ratioQuantity":1,"symbol":{}}})",
                       text(order.position_effect.value_or("OPENING")), text(order.symbol));
    const bool limit = order.kind == OrderKind::Limit;
    std::string price;
    // Only a limit order with a price gets a limitPrice; a market order never carries one.
    if (limit && order.limit_price) price = fmt::format(R"("limitPrice":{},)", order.limit_price->text());
    Decimal quantity = order.quantity;
    // The sign comes from the side alone: units of -5 on a buy become 5, and units of 5 on a sell
    // become -5.
    if (quantity.units < 0) quantity.units = -quantity.units;
    if (order.side == Side::Sell) quantity.units = -quantity.units;
    return fmt::format(
        R"({{"accountId":{},"directExchange":false,"legs":[{}],{}"orderSide":{},"orderType":{},"quantity":{},"requestId":{},"timeInForce":{}}})",
        text(account_id), leg, price, text(order.side == Side::Buy ? "BUY" : "SELL"),
        text(limit ? "LIMIT" : "MARKET"), quantity.text(), text(request_id),
        text(order.tif == TimeInForce::Day ? "DAY" : "GTC"));
}

OrderAck order_ack(std::string_view answer) {
    OrderAck ack;
    auto parsed = parse_json_strict(std::string(answer));
    // An answer that is not JSON, or not an object, gives an acknowledgement with every field
    // empty.
    if (!parsed || !parsed->is_object()) return ack;
    const json& object = *parsed;
    if (const auto id = object.find("orderId"); id != object.end() && (id->is_string() || id->is_number_integer())) {
        ack.order_id = value_to_string(*id);
    }
    if (const auto status = object.find("status"); status != object.end() && status->is_string()) {
        ack.status = status->get<std::string>();
    }
    // The first of these keys holding a string wins, so rejectReason takes precedence over
    // description and message.
    for (const char* key : {"rejectReason", "description", "message"}) {
        if (const auto reason = object.find(key); reason != object.end() && reason->is_string()) {
            ack.reason = reason->get<std::string>();
            break;
        }
    }
    return ack;
}

std::string request_id(std::string_view suffix) {
    const boost::uuids::uuid uuid = boost::uuids::random_generator()();
    unsigned remainder = 0;
    // The sixteen bytes are read as one big number modulo 9000. Each step keeps the remainder
    // below 9000, so the largest intermediate value, 8999 * 256 + 255 = 2,303,999, fits easily,
    // and adding 1000 puts the result in 1000 to 9999.
    for (const std::uint8_t byte : uuid) remainder = (remainder * 256 + byte) % 9000;
    return fmt::format("gwt-uid-{}-{}", remainder + 1000, suffix);
}

}  // namespace pelbrook::dxtrade
