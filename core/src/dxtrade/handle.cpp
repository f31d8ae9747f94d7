#include "core/src/dxtrade/handle.hpp"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/src/dxtrade/browser_headers.hpp"
#include "core/src/dxtrade/types.hpp"

namespace pelbrook::dxtrade {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Error json_read_error(const Error& reader_error) {
    return Error::io(fmt::format("Failed to read JSON: {}", reader_error.message()));
}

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

std::string answer_text_or_empty(const HttpResponse& answer) {
    auto text = body_text(answer);
    return text ? std::move(*text) : std::string();
}

// The quantity carries the side's sign; a whole non-zero amount goes out as an integer
// (saturating at the 64-bit limits), anything else as a number with a fraction.
json signed_quantity(std::string_view side, double quantity) {
    const double value = side == "SELL" ? -std::fabs(quantity) : std::fabs(quantity);
    if (quantity == 0.0 || std::trunc(value) != value) return json(value);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) return json(std::numeric_limits<std::int64_t>::max());
    if (value < -kLimit) return json(std::numeric_limits<std::int64_t>::min());
    return json(static_cast<std::int64_t>(value));
}

// A decimal integer with an optional sign that fits in 64 signed bits.
std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
    return value;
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
        std::lock_guard lock(cookies_mutex_);
        cookie = cookies_.to_header_string();
    }
    return browser_headers(
        {.base_url = base_url_, .cookie = cookie, .csrf_token = csrf_token_, .tracking_id = tracking_id_});
}

std::optional<std::string> DxTradeHandle::account_id() const {
    std::lock_guard lock(account_mutex_);
    return account_id_;
}

CookieJar DxTradeHandle::cookies() const {
    std::lock_guard lock(cookies_mutex_);
    return cookies_;
}

Result<HttpResponse> DxTradeHandle::request(std::string_view method, const std::string& url,
                                            std::optional<std::string_view> body) const {
    return check_status(agent_.send(method, url, auth_headers(), body));
}

Result<std::string> DxTradeHandle::request_text(std::string_view method, const std::string& url,
                                                std::optional<std::string_view> body) const {
    auto answer = request(method, url, body);
    if (!answer) return fail(answer.error());
    return body_text(*answer);
}

Result<std::string> DxTradeHandle::place_order(std::string_view symbol, std::string_view side,
                                               std::string_view order_type, double quantity,
                                               std::optional<double> limit_price, std::string_view tif,
                                               std::optional<std::string_view> position_effect,
                                               std::optional<std::string_view> instrument_id) {
    const std::optional<std::string> account = account_id();
    const std::string payload =
        order_body(account.value_or(""), symbol, side, order_type, quantity, limit_price, tif,
                   position_effect, instrument_id, request_id(tracking_id_));
    const Headers headers = auth_headers();
    trace_.line(fmt::format("[order] payload: {}", payload));

    const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
    trace_.line(fmt::format("[order] POST {} (pre-check)", precheck_url));
    auto precheck = check_status(agent_.send("POST", precheck_url, headers, payload));
    if (precheck) {
        trace_.line(fmt::format("[order] pre-check response: {:.500}", answer_text_or_empty(*precheck)));
    } else {
        trace_.line(fmt::format("[order] pre-check failed (continuing): {}", precheck.error().message()));
    }

    const std::string order_url = base_url_ + "/api/orders/single";
    trace_.line(fmt::format("[order] POST {} (order)", order_url));
    auto answer = check_status(agent_.send("POST", order_url, headers, payload));
    if (!answer) return fail(answer.error());
    return body_text(*answer);
}

Result<std::string> DxTradeHandle::cancel_order(std::string_view account_id, std::string_view order_id) {
    return request_text("DELETE",
                        fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url_,
                                    encode_query_value(account_id), encode_query_value(order_id)),
                        std::nullopt);
}

Result<std::string> DxTradeHandle::close_position(std::string_view position_code, std::string_view symbol) {
    ordered_json key = ordered_json::object();
    if (const auto account = account_id()) key["accountId"] = *account;
    key["positionCode"] = position_code;
    key["symbol"] = symbol;
    ordered_json body = ordered_json::object();
    body["positionKey"] = std::move(key);
    body["requestId"] = request_id(boost::uuids::to_string(boost::uuids::random_generator()()));
    return request_text("POST", base_url_ + "/api/positions/close",
                        body.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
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
    if (auto answer = request("POST", url, std::string_view())) {
        trace_.debug_line("[orders] historyToOrders request accepted");
    } else {
        trace_.debug_line(fmt::format("[orders] historyToOrders failed: {}", answer.error().message()));
    }
    return {};
}

}  // namespace pelbrook::dxtrade

namespace pelbrook::dxtrade {

std::string order_body(std::string_view account_id, std::string_view symbol, std::string_view side,
                       std::string_view order_type, double quantity, std::optional<double> limit_price,
                       std::string_view tif, std::optional<std::string_view> position_effect,
                       std::optional<std::string_view> instrument_id, std::string_view request_id) {
    json leg = json::object();
    if (instrument_id) {
        if (const auto id = parse_instrument_id(*instrument_id)) leg["instrumentId"] = *id;
    }
    leg["positionEffect"] = position_effect.value_or("OPENING");
    leg["ratioQuantity"] = 1;
    leg["symbol"] = symbol;

    json body = json::object();
    body["accountId"] = account_id;
    body["directExchange"] = false;
    body["legs"] = json::array({std::move(leg)});
    if (limit_price && (order_type == "LIMIT" || order_type == "STOP_LIMIT")) {
        body["limitPrice"] = std::isfinite(*limit_price) ? json(*limit_price) : json(nullptr);
    }
    body["orderSide"] = side;
    body["orderType"] = order_type;
    body["quantity"] = signed_quantity(side, quantity);
    body["requestId"] = request_id;
    body["timeInForce"] = tif;
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string request_id(std::string_view suffix) {
    const boost::uuids::uuid uuid = boost::uuids::random_generator()();
    unsigned remainder = 0;
    for (const std::uint8_t byte : uuid) remainder = (remainder * 256 + byte) % 9000;
    return fmt::format("gwt-uid-{}-{}", remainder + 1000, suffix);
}

}  // namespace pelbrook::dxtrade
