// The desk's answers to requests, computed from the market at the moment they arrive.
#include <string>
#include <vector>

#include "sim/tws/market_desk.hpp"
#include "sim/tws/market_records.hpp"
#include "sim/tws/request_fields.hpp"
#include "sim/tws/server_messages.hpp"

namespace pelbrook::sim {

void MarketDesk::answer_positions(TwsPeer& peer) {
    // Holding the lock through the snapshot and the flag means a position change made after the
    // snapshot waits in on_change, then reaches this client because the flag is already set, and
    // after this reply.
    std::lock_guard lock(mutex_);
    std::string bytes;
    for (const auto& account : market_->accounts()) {
        for (const auto& p : market_->positions(account.id)) {
            bytes += encode_position(position_of(p, contract_for(*market_, p.symbol)));
        }
    }
    // Later changes follow until the client cancels, as a gateway streams them.
    if (auto* client = client_of(peer)) client->positions = true;
    peer.send(bytes + encode_position_end());
}

void MarketDesk::answer_account_summary(const std::vector<std::string>& f, TwsPeer& peer) {
    // Takes no desk lock, since it only reads the market; every account's rows share req_id and
    // end with a single end message.
    int req_id = int_field(f, 2);
    auto tags = text_field(f, 4);
    std::string bytes;
    for (const auto& account : market_->accounts()) {
        for (const auto& row : summary_rows(req_id, picture_of(*market_, account.id), tags)) {
            bytes += encode_account_summary(req_id, row);
        }
    }
    peer.send(bytes + encode_account_summary_end(req_id));
}

void MarketDesk::answer_open_orders(TwsPeer& peer) {
    // Under the lock, so no order change is broadcast between the open orders and their end
    // marker.
    std::lock_guard lock(mutex_);
    peer.send(feed_.open_orders() + encode_open_order_end());
}

void MarketDesk::answer_pnl(const std::vector<std::string>& f, TwsPeer& peer) {
    int req_id = int_field(f, 1);
    auto account = text_field(f, 2);
    auto figures = market_->figures(account);
    // The account is checked before taking the lock; an unknown one gets error 321 and no
    // subscription.
    if (!figures) {
        peer.send(encode_error(req_id, 321, "Error validating request: account " + account + " is unknown"));
        return;
    }
    std::lock_guard lock(mutex_);
    auto* client = client_of(peer);
    // The connection may have closed meanwhile; then nothing is stored or sent.
    if (!client) return;
    auto pnl = pnl_of(req_id, *figures);
    // Storing the P&L just sent lets publish_pnl send again only when the figures move.
    client->pnl[req_id] = {account, pnl};
    peer.send(encode_pnl(req_id, pnl));
}

void MarketDesk::answer_matching_symbols(const std::vector<std::string>& f, TwsPeer& peer) {
    std::vector<tws::ContractDescription> found;
    // Case-insensitive substring match of field 2 on symbol or description; field 1 is the request
    // id.
    for (const auto& instrument : market_->search(text_field(f, 2))) found.push_back(description_of(instrument));
    peer.send(encode_symbol_samples(int_field(f, 1), found));
}

void MarketDesk::answer_contract_data(const std::vector<std::string>& f, TwsPeer& peer) {
    int req_id = int_field(f, 2);
    int con_id = int_field(f, 3);
    // A nonzero conId wins; with conId 0 the lookup is by the symbol in field 4.
    auto instrument = con_id != 0 ? market_->instrument_by_id(con_id) : market_->instrument(text_field(f, 4));
    if (!instrument) {
        peer.send(encode_error(req_id, 200, "No security definition has been found for the request"));
        return;
    }
    peer.send(encode_contract_data(req_id, details_of(*instrument)) + encode_contract_data_end(req_id));
}

void MarketDesk::place_order(const std::vector<std::string>& f, TwsPeer& peer) {
    int order_id = int_field(f, 1);
    auto refuse = [&](int code, const std::string& text) { peer.send(encode_error(order_id, code, text)); };
    auto order_type = text_field(f, 18);
    auto instrument = market_->instrument(text_field(f, 3));
    // Checks run in this order, so a duplicate id is refused even when the rest of the request is
    // also wrong.
    if (market_->order(order_id)) return refuse(103, "Duplicate order id");
    if (order_type != "MKT" && order_type != "LMT") {
        return refuse(387, "Unsupported order type for this exchange and security type.");
    }
    if (!instrument) return refuse(200, "No security definition has been found for the request");
    if (text_field(f, 23).empty()) {
        return refuse(436, "You must specify an allocation (either a single account, group, or profile).");
    }

    market::OrderRequest request;
    request.id = order_id;
    request.account = text_field(f, 23);
    request.symbol = instrument->symbol;
    // Any side other than "BUY" is placed as a sell.
    request.side = text_field(f, 16) == "BUY" ? market::Side::Buy : market::Side::Sell;
    request.type = order_type == "MKT" ? market::OrderType::Market : market::OrderType::Limit;
    // A missing quantity becomes 0, which place refuses, so the client gets error 201.
    request.quantity = double_field(f, 17).value_or(0);
    if (request.type == market::OrderType::Limit) request.limit_price = double_field(f, 19);
    auto tif = text_field(f, 21);
    // Every time in force other than GTC, including IOC, is placed as DAY; IOC is handled after
    // placing.
    request.tif = tif == "GTC" ? "GTC" : "DAY";

    {
        // The feed must know which client owns the id before place delivers the new order through
        // on_change; the lock is released first because on_change takes it on this same thread.
        std::lock_guard lock(mutex_);
        feed_.expect(order_id, peer.client_id());
    }
    // The market reports the new order to every client through on_change before this returns.
    auto placed = market_->place(request);
    if (!placed) {
        std::lock_guard lock(mutex_);
        // The expectation is dropped so it does not linger for an id that never became an order.
        feed_.forget_expected(order_id);
        return refuse(201, "Order rejected - reason:" + placed.error().message());
    }
    // Immediate-or-cancel: whatever did not fill at once is cancelled.
    if (tif == "IOC" && placed->status == market::OrderStatus::Working) (void)market_->cancel(order_id);
}

void MarketDesk::cancel_order(int order_id, TwsPeer& peer) {
    auto id_text = "OrderId " + std::to_string(order_id) + " that needs to be cancelled ";
    auto order = market_->order(order_id);
    if (!order) {
        peer.send(encode_error(order_id, 10147, id_text + "is not found."));
        return;
    }
    auto refused = [&] {
        // Re-reads the order so the refusal shows its state after a failed cancel, for example
        // Filled between the check and the cancel, falling back to the first read.
        auto state = market_->order(order_id).value_or(*order).status;
        peer.send(encode_error(order_id, 10148, id_text + "cannot be cancelled, state: " + gateway_status(state) + "."));
    };
    if (order->status != market::OrderStatus::Working) return refused();
    // The market reports the cancellation to every client through on_change.
    if (!market_->cancel(order_id)) refused();
}

}  // namespace pelbrook::sim
