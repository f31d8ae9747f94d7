#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/broker.hpp"
#include "core/src/dxtrade/auth.hpp"
#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/link_report.hpp"
#include "core/src/dxtrade/precheck_lane.hpp"
#include "core/src/dxtrade/trace.hpp"

namespace pelbrook::dxtrade {

// The DXtrade session's request side. Market data, orders and balances never come back from
// these requests: they arrive on the push channel, which the requests only prompt.
class DxTradeHandle final : public BrokerHandle {
public:
    DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id, HttpClient agent,
                  CookieJar cookies, std::optional<std::string> account_id, Trace trace = Trace::standard());

    // Gives order pre-checks a connection of their own; without one they share the session's
    // connection and go out after the order.
    void use_precheck_agent(HttpClient agent);
    // Where a request without a usable answer reports the link lost; without one it only fails.
    void report_link_to(std::shared_ptr<LinkReport> link);

    Result<OrderAck> place_order(const OrderRequest& request) override;
    Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
    Result<std::string> close_position(std::string_view position_code, std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    Result<void> switch_account(std::string_view account_id) override;
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    std::string broker_name() const override;
    Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;

    // The sixteen headers of every API request, in their fixed order.
    Headers auth_headers() const;

    const std::string& base_url() const { return base_url_; }
    const std::string& csrf_token() const { return csrf_token_; }
    const std::string& tracking_id() const { return tracking_id_; }
    std::optional<std::string> account_id() const;
    CookieJar cookies() const;

private:
    // Sends one request; when no usable answer came back, reports the link lost first.
    Result<HttpResponse> send(std::string_view method, const std::string& url, const Headers& headers,
                              std::optional<std::string_view> body) const;
    // Sends one request with the session headers; any answer of 400 or more is an Http error.
    Result<HttpResponse> request(std::string_view method, const std::string& url,
                                 std::optional<std::string_view> body) const;
    Result<std::string> request_text(std::string_view method, const std::string& url,
                                     std::optional<std::string_view> body) const;
    // A cancel or close: the answer in words (`accepted_words` when it names no order), a
    // refusal as an Http error carrying the broker's reason, and a request without an answer
    // marked as such.
    Result<std::string> trading_request(std::string_view method, const std::string& url,
                                        std::optional<std::string_view> body, std::string accepted_words) const;

    const std::string base_url_;
    const std::string csrf_token_;
    const std::string tracking_id_;
    const HttpClient agent_;
    mutable std::mutex cookies_mutex_;
    CookieJar cookies_;
    mutable std::mutex account_mutex_;
    std::optional<std::string> account_id_;
    const Trace trace_;
    std::unique_ptr<PrecheckLane> precheck_lane_;
    std::shared_ptr<LinkReport> link_;
};

// The body of an order request (compact JSON, keys ascending); the quantity (negative for a
// sell) and the limit price are written as their exact decimal text.
std::string order_body(std::string_view account_id, const OrderRequest& request, std::string_view request_id);

// The answer to an order request: its order id, status and refusal reason when it names them.
OrderAck order_ack(std::string_view answer);

// A request id "gwt-uid-NNNN-{suffix}" with NNNN drawn at random from 1000 to 9999.
std::string request_id(std::string_view suffix);

}  // namespace pelbrook::dxtrade
