/*
 * Implements the broker handle over a TWS client: placing and cancelling orders, symbol and
 * contract lookups, position and order lists, the current account and quote symbol, and
 * disconnect. Each call that needs the connection takes the client from a mutex-guarded slot,
 * which disconnect empties, so later calls fail with a Config error. Requests answered by a stream
 * read it in read_slice waits until it ends, fails or gives the wanted record. The account code
 * sits behind a shared mutex, so readers run together and a switch writes alone.
 */
#include "core/src/ibkr/handle.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/integer_text.hpp"
#include "core/src/ibkr/contract.hpp"
#include "core/src/ibkr/snapshot.hpp"
#include "core/src/ibkr/types.hpp"
#include "tws/src/messages.hpp"

namespace pelbrook::ibkr {

namespace {

// TWS's own confirmation that an order was cancelled, sent beside the Cancelled status.
constexpr int order_cancelled_notice = 202;

// A notice that says the cancel was not carried out.
bool refuses_cancel(const tws::ErrorNotice& notice) { return tws::reports_order_failure(notice.code); }

// Logs any refusal, then says why the cancel came too late: a fill gives its own message, and any
// other ending is described as inactive, with the refusal's text appended when there was one.
Result<std::string> ended_before_cancel(std::int32_t order_id, const std::string& status,
                                        const std::optional<tws::ErrorNotice>& refusal) {
    if (refusal) diag_line(fmt::format("[ibkr] cancel of order {} refused: {}", order_id, refusal->message));
    if (status == "Filled")
        return fail(Error::config(fmt::format("Order {} filled before it could be cancelled", order_id)));
    // An inactive order was stopped by TWS; its refusal is the only word on why.
    std::string text = fmt::format("Order {} became inactive before it could be cancelled", order_id);
    if (refusal) text += fmt::format(": {}", refusal->message);
    return fail(Error::config(std::move(text)));
}

}  // namespace

std::optional<std::int32_t> parse_order_id(std::string_view text) {
    return parse_signed_integer<std::int32_t>(text);
}

IbkrHandle::IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
                       std::shared_ptr<std::atomic<bool>> shutdown)
    : shutdown_(std::move(shutdown)), client_slot_(std::move(client)), account_id_(std::move(account_id)) {}

Result<std::shared_ptr<tws::Client>> IbkrHandle::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_slot_) return fail(Error::config("IBKR client disconnected"));
    return client_slot_;
}

std::string IbkrHandle::account_id() const {
    std::shared_lock lock(account_mutex_);
    return account_id_;
}

// Builds a TWS order from the request and sends it to the request's account if given, else to the
// current one. The ack comes right after the send, with status SUBMITTED and the new order id as
// text; no confirmation from TWS is awaited.
Result<OrderAck> IbkrHandle::place_order(const OrderRequest& request) {
    tws::Order order;
    order.action = request.side == Side::Buy ? "BUY" : "SELL";
    order.total_quantity = request.quantity.to_double();
    if (request.kind == OrderKind::Market) {
        order.order_type = "MKT";
    } else {
        // A limit order without a price fails before any client or order id is touched.
        if (!request.limit_price) return fail(Error::config("Limit price required for LIMIT orders"));
        order.order_type = "LMT";
        order.lmt_price = request.limit_price->to_double();
    }
    order.tif = request.tif == TimeInForce::Gtc ? "GTC" : "DAY";
    order.account = request.account.value_or(account_id());

    auto client = this->client();
    if (!client) return fail(client.error());
    int order_id = (*client)->next_order_id();
    if (auto sent = (*client)->place_order(order_id, stock_contract(request.symbol), order); !sent) {
        // A send that failed part-way may still have reached TWS.
        return fail(
            Error::config(fmt::format("Failed to place order: {}", sent.error().message)).no_answer());
    }
    return OrderAck{.order_id = std::to_string(order_id), .status = "SUBMITTED", .reason = std::nullopt};
}

Result<std::string> IbkrHandle::cancel_order(std::string_view, std::string_view order_id_text) {
    // Ids with the perm-key prefix name orders known only by their perm id, which this call
    // refuses to cancel.
    if (order_id_text.starts_with(PERM_KEY_PREFIX)) {
        return fail(Error::config(fmt::format(
            "Order {} was not placed by this session: cancel it where it was placed", order_id_text)));
    }
    auto order_id = parse_order_id(order_id_text);
    if (!order_id) return fail(Error::config(fmt::format("Invalid order ID: {}", order_id_text)));
    auto client = this->client();
    if (!client) return fail(client.error());
    auto replies = (*client)->cancel_order(*order_id);
    if (!replies)
        return fail(Error::config(fmt::format("Failed to cancel order: {}", replies.error().message)));

    auto failed = [](const std::string& why) {
        return fail(Error::config(fmt::format("Failed to cancel order: {}", why)));
    };
    std::optional<tws::ErrorNotice> refusal;
    std::optional<std::string> final_status;
    bool confirmed_by_notice = false;
    // Reads replies until the order's fate is clear. A Cancelled or ApiCancelled status ends the
    // loop as success; Filled or Inactive is remembered, a notice reporting an order failure is
    // kept as the refusal, and notice 202 marks a confirmation. When the stream ends or fails,
    // these decide the result below.
    for (;;) {
        auto next = replies->next(read_slice);
        using Kind = tws::Next<tws::CancelReply>::Kind;
        if (next.kind == Kind::Waiting) continue;
        if (next.kind == Kind::Item) {
            if (auto* status = std::get_if<tws::OrderStatus>(&*next.item)) {
                if (status->status == "Cancelled" || status->status == "ApiCancelled") break;
                if (status->status == "Filled" || status->status == "Inactive") final_status = status->status;
            } else {
                auto& notice = std::get<tws::ErrorNotice>(*next.item);
                if (refuses_cancel(notice)) refusal = notice;
                if (notice.code == order_cancelled_notice) confirmed_by_notice = true;
            }
            continue;
        }
        // The order ended otherwise: the cancel came too late. The refusal TWS sends after that
        // status says why in its own words.
        if (final_status) return ended_before_cancel(*order_id, *final_status, refusal);
        // The stream stopped without a Cancelled status: a refusal, the time limit or a lost
        // connection must not read as a cancelled order.
        if (refusal) return failed(refusal->message);
        // A failed stream after notice 202 counts as cancelled, and an ended stream with no final
        // status and no refusal also reaches the success line.
        if (next.kind == Kind::Failed && !confirmed_by_notice) {
            // The time limit or a lost connection: TWS may still cancel it.
            return fail(
                Error::config(fmt::format("Failed to cancel order: {}", next.error.message)).no_answer());
        }
        break;
    }
    return fmt::format("Order {} cancelled", *order_id);
}

Result<std::string> IbkrHandle::close_position(std::string_view, std::string_view symbol) {
    return fail(Error::config(fmt::format("Use close_symbol_position for {} instead", symbol)));
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(std::string_view query) {
    auto client = this->client();
    if (!client) return fail(client.error());
    auto failed = [](const std::string& why) {
        return fail(Error::config(fmt::format("Symbol search failed: {}", why)));
    };
    auto answer = (*client)->matching_symbols(query);
    if (!answer) return failed(answer.error().message);
    std::vector<SymbolSuggest> suggestions;
    // Descriptions from every record are collected until the stream ends; a failure discards what
    // was gathered.
    for (;;) {
        auto next = answer->next(read_slice);
        using Kind = tws::Next<tws::SymbolSamples>::Kind;
        if (next.kind == Kind::Waiting) continue;
        if (next.kind == Kind::Failed) return failed(next.error.message);
        if (next.kind == Kind::Ended) return suggestions;
        for (const auto& description : next.item->descriptions) {
            suggestions.push_back(symbol_suggest_from_ibkr(description));
        }
    }
}

Result<Instrument> IbkrHandle::get_instrument_info(std::string_view symbol) {
    auto client = this->client();
    if (!client) return fail(client.error());
    auto failed = [](const std::string& why) {
        return fail(Error::config(fmt::format("Contract details failed: {}", why)));
    };
    auto answer = (*client)->contract_details(stock_contract(symbol));
    if (!answer) return failed(answer.error().message);
    std::optional<tws::ContractDetails> first;
    // Only the first contract is kept, but the stream is still read to its end; none at all gives
    // "No contract found".
    for (;;) {
        auto next = answer->next(read_slice);
        using Kind = tws::Next<tws::ContractDetails>::Kind;
        if (next.kind == Kind::Waiting) continue;
        if (next.kind == Kind::Failed) return failed(next.error.message);
        if (next.kind == Kind::Ended) break;
        if (!first) first = std::move(*next.item);
    }
    if (!first) return fail(Error::config(fmt::format("No contract found for {}", symbol)));
    return instrument_from_ibkr(*first);
}

// Only records the code; nothing is sent to TWS here. The account thread sees the new code on its
// next pass.
Result<void> IbkrHandle::switch_account(std::string_view account_id) {
    std::unique_lock lock(account_mutex_);
    account_id_ = std::string(account_id);
    return {};
}

Result<void> IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    std::lock_guard lock(quote_mutex_);
    // An empty list clears the symbol, so no quotes are followed.
    quote_symbol_ = symbols.empty() ? std::string() : symbols.front();
    return {};
}

std::string IbkrHandle::quote_symbol() const {
    std::lock_guard lock(quote_mutex_);
    return quote_symbol_;
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
    auto client = this->client();
    if (!client) return fail(client.error());
    // Reads the current account's positions; a failure the read reports becomes a Config error.
    auto fetched = read_positions(**client, account_id());
    if (fetched.failure) {
        return fail(Error::config(fmt::format("Failed to fetch positions: {}", *fetched.failure)));
    }
    return std::move(fetched.items);
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
    auto client = this->client();
    if (!client) return fail(client.error());
    // Same as get_positions, for the current account's open orders, stamped through the shared
    // sightings.
    auto fetched = read_open_orders(**client, account_id(), sightings_);
    if (fetched.failure) {
        return fail(Error::config(fmt::format("Failed to fetch open orders: {}", *fetched.failure)));
    }
    return std::move(fetched.items);
}

void IbkrHandle::disconnect() {
    diag_line("[ibkr] disconnect: setting shutdown flag");
    // The flag goes first so every loop that checks it stops on its next pass.
    shutdown_->store(true);
    std::shared_ptr<tws::Client> client;
    {
        std::lock_guard lock(client_mutex_);
        // Taken out under the lock, so only the first of several calls gets the client and closes
        // it; later ones find the slot empty.
        client = std::exchange(client_slot_, nullptr);
    }
    if (!client) {
        diag_line("[ibkr] disconnect: client already gone");
        return;
    }
    // Threads may still hold a reference for a moment; closing now ends the session for all
    // of them instead of when the last one lets go.
    client->close();
    client.reset();
    diag_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
}

}  // namespace pelbrook::ibkr
