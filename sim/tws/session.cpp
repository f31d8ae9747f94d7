/*
 * Serves one client connection. run() does the handshake, then reads frames in a loop and records
 * each request. It answers either from the server's script under the server's lock, or through the
 * responder without that lock. answer() tries the scripted overrides first, then the market data
 * lines, then the built-in handlers. place_order and cancel_order keep the script's order map and
 * broadcast order reports to every ready client. fill_messages turns a live order into a full fill
 * and also serves TwsSim::fill_order.
 */
#include "sim/tws/session.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "sim/tws/order_lifecycle.hpp"
#include "sim/tws/request_fields.hpp"
#include "sim/tws/server_messages.hpp"
#include "tws/src/messages.hpp"
#include "tws/src/socket.hpp"
#include "tws/src/wire.hpp"

namespace pelbrook::sim {

namespace {

// Loops because recv may return fewer bytes than asked. A closed peer (0) or any error gives
// false, possibly after part of out was written.
bool read_exact(int fd, char* out, std::size_t n) {
    while (n > 0) {
        auto got = ::recv(fd, out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Remaining is clamped at zero: quantity 100 with 40 filled gives 60, with 120 filled gives 0, and
// an order without a quantity gives 0. The last fill price repeats the average.
OrderPicture picture_of(const SimOrder& o) {
    OrderPicture p{o.open, {}};
    auto& s = p.status;
    s.order_id = o.open.order_id;
    s.status = o.open.state.status;
    s.filled = o.filled;
    s.remaining = std::max(0.0, o.open.order.total_quantity.value_or(0) - o.filled);
    s.avg_fill_price = o.avg_fill_price;
    s.perm_id = o.open.order.perm_id;
    s.parent_id = o.open.order.parent_id;
    s.last_fill_price = o.avg_fill_price;
    s.client_id = o.open.order.client_id;
    return p;
}

// The client's own order of that id; orders the script added without a client id answer to
// any client.
auto find_order(std::map<std::pair<int, int>, SimOrder>& orders, int client_id, int order_id) {
    // Returns end() when neither key exists.
    auto it = orders.find({client_id, order_id});
    return it != orders.end() ? it : orders.find({0, order_id});
}

// Any status other than these four counts as live, the empty string included.
bool live(const SimOrder& o) {
    const auto& s = o.open.state.status;
    return s != "Filled" && s != "Cancelled" && s != "ApiCancelled" && s != "Inactive";
}

}  // namespace

std::string order_messages(const SimOrder& order) {
    return order_report(picture_of(order), order.open.state.status);
}

// Callers hold the server's lock, since this changes the order and the script's exec counter. A
// finished order gives no bytes, so a second fill sends nothing. Otherwise the whole rest fills at
// once: 100 ordered with none filled, at 150, ends with filled 100 and average 150.
std::string TwsSession::fill_messages(SimOrder& order, double price, TwsSim::Script& script) {
    if (!live(order)) return {};
    auto quantity = order.open.order.total_quantity.value_or(0) - order.filled;
    order.filled += quantity;
    order.avg_fill_price = price;
    order.open.state.status = "Filled";
    auto after = picture_of(order);
    auto e = execution_of(after, quantity, price);
    // next_exec grows with every fill, so exec ids differ within one script until reset() replaces
    // it.
    e.exec_id = "0001f4e8." + std::to_string(script.next_exec++) + ".01.01";
    e.time = "20250102 09:30:01 US/Eastern";
    return order_filled(after, e, tws::CommissionReport{e.exec_id, 1.0, "USD", std::nullopt});
}

TwsSession::~TwsSession() { ::close(fd_); }

// The write mutex keeps frames sent from several threads from interleaving. send_all's result is
// dropped because a failed send only means the client is gone.
void TwsSession::send(const std::string& bytes) {
    std::lock_guard lock(write_mutex_);
    (void)tws::send_all(fd_, bytes);
}

// The descriptor stays open until the session is destroyed; shutting down makes a blocked read
// return, so run() ends.
void TwsSession::shut_down() { ::shutdown(fd_, SHUT_RDWR); }

// Returns true only after the greeting was sent. Otherwise it returns false and leaves closing the
// connection to run().
bool TwsSession::handshake() {
    char prefix[4];
    if (!read_exact(fd_, prefix, 4) || std::string_view(prefix, 4) != std::string_view("API\0", 4))
        return false;
    tws::FrameReader reader(fd_);
    auto range = reader.read_frame(std::nullopt);
    if (!range) return false;
    int client_max = 0;
    // The range frame ends in the client's highest version. "v100..178" yields 178 from after the
    // last dot, and a range without dots skips its first character. Text that does not parse
    // leaves client_max at 0.
    auto dots = range->rfind('.');
    auto digits = dots == std::string::npos ? range->substr(1) : range->substr(dots + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), client_max);

    HandshakeMode mode;
    int version;
    {
        std::lock_guard lock(sim_.mutex_);
        mode = sim_.script_->mode;
        version = std::min(client_max, sim_.script_->server_version);
    }
    if (mode == HandshakeMode::CloseBeforeHello) return false;
    send(encode_server_hello(version, "20250102 09:30:00 EST"));

    auto start = reader.read_frame(std::nullopt);
    if (!start) return false;
    auto fields = tws::split_fields(*start);
    // Field 2 of the start frame is the client id, used for order keys and the in-use check.
    if (int_field(fields, 0) != tws::outgoing::start_api) return false;
    client_id_ = int_field(fields, 2);
    {
        std::lock_guard lock(sim_.mutex_);
        sim_.record({tws::outgoing::start_api, fields});
    }

    if (mode == HandshakeMode::ResetAfterHandshake) {
        // A zero linger timeout makes the destructor's close() reset the connection, and reset_
        // tells run() to leave the socket alone.
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        reset_ = true;
        return false;
    }
    if (mode == HandshakeMode::CloseAfterHandshake) return false;

    // Held from here on, so no other session can become ready with the same id in between. Another
    // ready session with this id gets error 326 sent here, just as the ClientIdInUse mode does.
    std::unique_lock lock(sim_.mutex_);
    bool in_use = mode == HandshakeMode::ClientIdInUse;
    for (auto& other : sim_.sessions_) {
        if (other.get() != this && other->ready() && other->client_id() == client_id_) in_use = true;
    }
    if (in_use) {
        send(encode_error(
            -1, 326, "Unable to connect as the client id is already in use. Retry with a unique client id."));
        return false;
    }
    // Set before the greeting so broadcasts from now on reach this client. The responder is called
    // with the lock released, since it may push to other peers; the scripted greeting goes out
    // with the lock held.
    ready_ = true;
    if (sim_.responder_) {
        lock.unlock();
        sim_.responder_->on_ready(shared_from_this());
    } else {
        send(encode_managed_accounts(sim_.script_->managed_accounts));
        send(encode_next_valid_id(sim_.script_->next_valid_id));
    }
    // These farm notices follow either greeting.
    send(encode_error(-1, 2104, "Market data farm connection is OK:usfarm"));
    send(encode_error(-1, 2106, "HMDS data farm connection is OK:ushmds"));
    send(encode_error(-1, 2158, "Sec-def data farm connection is OK:secdefnj"));
    return true;
}

void TwsSession::run() {
    // A failed handshake never reaches the responder: it gets neither on_ready nor on_closed.
    if (!handshake()) {
        std::lock_guard lock(sim_.mutex_);
        ready_ = false;
        // A reset goes out when the socket is closed; shutting it down first would send a FIN.
        if (!reset_) shut_down();
        return;
    }
    // Everything after the handshake is framed; the first four bytes are consumed already.
    tws::FrameReader reader(fd_);
    for (;;) {
        auto payload = reader.read_frame(std::nullopt);
        if (!payload) break;
        TwsRequest request;
        request.fields = tws::split_fields(*payload);
        request.msg_id = int_field(request.fields, 0);
        {
            std::unique_lock lock(sim_.mutex_);
            // Waits while the server is silent unless it is stopping. Recording before answering
            // lets wait_for_request see the request even when it gets no answer.
            sim_.speaking_.wait(lock, [&] { return !sim_.silent_ || sim_.stopping_; });
            sim_.record(request);
            if (!sim_.responder_) {
                answer(request, *sim_.script_);
                continue;
            }
        }
        sim_.responder_->on_request(request, shared_from_this());
    }
    {
        std::lock_guard lock(sim_.mutex_);
        ready_ = false;
    }
    // Called after ready_ is cleared, so broadcasts already skip this peer.
    if (sim_.responder_) sim_.responder_->on_closed(shared_from_this());
}

void TwsSession::answer(const TwsRequest& request, TwsSim::Script& script) {
    namespace out = tws::outgoing;
    const auto& f = request.fields;
    int id = request.msg_id;
    // Precedence runs unanswered ids, scripted errors, custom answers, market data lines, then the
    // built-in cases; the first that applies ends the request.
    if (std::find(script.unanswered.begin(), script.unanswered.end(), id) != script.unanswered.end()) return;

    // Where a request carries an id, errors about it use that id.
    int req_id = -1;
    // Requests not listed here use -1 in their error answers.
    if (id == out::req_account_summary || id == out::req_contract_data) req_id = int_field(f, 2);
    if (id == out::req_pnl || id == out::req_matching_symbols) req_id = int_field(f, 1);
    if (id == out::req_mkt_data) req_id = int_field(f, 2);
    if (auto error = script.request_errors.find(id); error != script.request_errors.end()) {
        auto [code, text, remaining] = error->second;
        // With times 2, the first request takes it to 1 and the second to 0, which erases the
        // entry; both get the error and the third is answered normally. Times 0 still yields one
        // error.
        if (remaining && --*error->second.remaining <= 0) script.request_errors.erase(error);
        send(encode_error(req_id, code, text));
        return;
    }

    if (auto custom = script.answers.find(id); custom != script.answers.end()) {
        send(custom->second(request));
        return;
    }
    // Looks up by con id when the request gives a nonzero one, otherwise by symbol. The first
    // match in symbol order wins.
    auto quoted = [&](int con_id, const std::string& symbol) -> std::optional<QuotedInstrument> {
        for (const auto& [name, instrument] : script.quotes) {
            if (con_id != 0 ? instrument.con_id == con_id : name == symbol) return instrument;
        }
        return std::nullopt;
    };
    if (script.quote_lines.answer(request, shared_from_this(), quoted)) return;

    switch (id) {
        case out::req_managed_accounts: send(encode_managed_accounts(script.managed_accounts)); break;
        case out::req_ids: send(encode_next_valid_id(script.next_valid_id)); break;
        case out::req_current_time: send(encode_current_time(epoch_seconds_now())); break;
        case out::req_positions: {
            std::string bytes;
            for (const auto& p : script.positions) bytes += encode_position(p);
            // One send carries every position plus the end marker; an empty list sends only the
            // end.
            send(bytes + encode_position_end());
            break;
        }
        case out::req_account_summary: {
            std::string bytes;
            for (const auto& row : script.summary) bytes += encode_account_summary(req_id, row);
            send(bytes + encode_account_summary_end(req_id));
            break;
        }
        // Lists the live orders of every client, not only this one's.
        case out::req_all_open_orders: {
            std::string bytes;
            for (const auto& [order_id, order] : script.orders) {
                if (live(order)) bytes += order_messages(order);
            }
            send(bytes + encode_open_order_end());
            break;
        }
        case out::req_pnl:
            // The id stays here for push_pnl until a CancelPnL names it.
            pnl_requests_.push_back(req_id);
            if (script.pnl) send(encode_pnl(req_id, *script.pnl));
            break;
        // std::erase removes every entry with that id, duplicates included.
        case out::cancel_pnl: std::erase(pnl_requests_, int_field(f, 1)); break;
        case out::req_matching_symbols: send(encode_symbol_samples(req_id, script.samples)); break;
        case out::req_contract_data: {
            std::string bytes;
            for (const auto& d : script.details) {
                // Field 4 must equal the symbol exactly. With no match, error 200 goes out instead
                // of an empty list.
                if (d.contract.symbol == text_field(f, 4)) bytes += encode_contract_data(req_id, d);
            }
            if (bytes.empty()) {
                send(encode_error(req_id, 200, "No security definition has been found for the request"));
            } else {
                send(bytes + encode_contract_data_end(req_id));
            }
            break;
        }
        case out::place_order: place_order(request, script); break;
        case out::cancel_order: cancel_order(int_field(f, 2), script); break;
        default: break;
    }
}

void TwsSession::place_order(const TwsRequest& request, TwsSim::Script& script) {
    const auto& f = request.fields;
    int order_id = int_field(f, 1);
    if (script.refuse_next) {
        // std::exchange clears the refusal, so it applies to this order alone.
        auto [code, text] = *std::exchange(script.refuse_next, std::nullopt);
        send(encode_error(order_id, code, text));
        return;
    }
    auto existing = find_order(script.orders, client_id_, order_id);
    // A modify starts from the stored order, so its perm id and every field not read below carry
    // over. A new order starts empty and gets the next perm id.
    SimOrder order = existing != script.orders.end() ? existing->second : SimOrder{};
    auto& oo = order.open;
    oo.order_id = order_id;
    oo.contract.con_id = int_field(f, 2);
    oo.contract.symbol = text_field(f, 3);
    oo.contract.sec_type = text_field(f, 4);
    oo.contract.exchange = text_field(f, 9);
    oo.contract.currency = text_field(f, 11);
    // Field 3 serves as both symbol and local symbol.
    oo.contract.local_symbol = text_field(f, 3);
    oo.order.order_id = order_id;
    oo.order.client_id = client_id_;
    if (oo.order.perm_id == 0) oo.order.perm_id = script.next_perm_id++;
    oo.order.action = text_field(f, 16);
    oo.order.total_quantity = double_field(f, 17);
    oo.order.order_type = text_field(f, 18);
    oo.order.lmt_price = double_field(f, 19);
    oo.order.aux_price = double_field(f, 20);
    oo.order.tif = text_field(f, 21);
    oo.order.account = text_field(f, 23);
    oo.order.order_ref = text_field(f, 26);
    // Keeps next_valid_id past every placed id: placing 7 while it is 5 makes it 8, and placing 3
    // leaves it at 5.
    script.next_valid_id = std::max(script.next_valid_id, order_id + 1);

    oo.state.status = "Submitted";
    // A new order gets the accepted messages and a modify gets the report of its current state. A
    // MKT order whose symbol has a market price also gets its fill appended.
    std::string bytes =
        existing == script.orders.end() ? order_accepted(picture_of(order)) : order_messages(order);
    auto price = script.market_prices.find(oo.contract.symbol);
    if (oo.order.order_type == "MKT" && price != script.market_prices.end()) {
        bytes += fill_messages(order, price->second, script);
    }
    // Erased, then stored under the placing client's key, so an order added with client id 0 moves
    // to this client's key.
    if (existing != script.orders.end()) script.orders.erase(existing);
    script.orders[{oo.order.client_id, order_id}] = order;
    // Every ready client sees the reports, not only the one that placed the order.
    sim_.broadcast(bytes);
}

void TwsSession::cancel_order(int order_id, TwsSim::Script& script) {
    // An unknown id gives 10147 and a finished order 10148 with its status. A cancelled order
    // stays in the map, so a later cancel gets 10148.
    auto it = find_order(script.orders, client_id_, order_id);
    if (it == script.orders.end()) {
        send(encode_error(
            order_id, 10147,
            "OrderId " + std::to_string(order_id) + " that needs to be cancelled is not found."));
        return;
    }
    auto& order = it->second;
    if (!live(order)) {
        send(encode_error(
            order_id, 10148,
            "OrderId " + std::to_string(order_id) +
                " that needs to be cancelled cannot be cancelled, state: " + order.open.state.status + "."));
        return;
    }
    order.open.state.status = "Cancelled";
    sim_.broadcast(order_cancelled(picture_of(order)));
}

}  // namespace pelbrook::sim
