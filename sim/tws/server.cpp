/*
 * Runs the simulated server. start() binds a loopback listening socket and spawns an accept
 * thread. That thread gives every connection it does not refuse a TwsSession and a thread of its
 * own. One mutex_ guards the script, the recorded requests, the session list and the flags; the
 * setters and pushes take it, and sessions take it to read the script, record requests and answer
 * them. A session thread that ends calls forget(), which drops the session and its market data
 * lines. The destructor stops accepting, shuts every session down and joins all threads before
 * closing the listening socket.
 */
#include "sim/tws/server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/tws/server_messages.hpp"
#include "sim/tws/session.hpp"

namespace pelbrook::sim {

tws::Result<std::unique_ptr<TwsSim>> TwsSim::start(std::uint16_t port,
                                                  std::shared_ptr<TwsResponder> responder) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return tws::fail(std::strerror(errno));
    // A fixed port must be usable again right after a previous run's connections closed.
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Copied before close(), which may change errno.
        std::string error = std::strerror(errno);
        ::close(fd);
        return tws::fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
    }
    std::unique_ptr<TwsSim> sim(new TwsSim(fd, ntohs(addr.sin_port), std::move(responder)));
    // The thread holds a raw pointer. This holds because the TwsSim lives on the heap, so moving
    // the unique_ptr does not move it, and the destructor joins the thread before any member goes
    // away.
    sim->acceptor_ = std::thread([s = sim.get()] { s->accept_loop(); });
    return sim;
}

TwsSim::TwsSim(int listen_fd, std::uint16_t port, std::shared_ptr<TwsResponder> responder)
    : listen_fd_(listen_fd), port_(port), responder_(std::move(responder)), script_(std::make_unique<Script>()) {}

// Order matters. stopping_ is set under the lock so the accept loop and silent waits see it.
// Sessions are shut down so their blocking reads end. speaking_ is notified to release requests
// held by set_silent. Shutting the listening socket makes accept4 return.
TwsSim::~TwsSim() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& s : sessions_) s->shut_down();
    }
    speaking_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Taken only after the acceptor is joined, so no thread can be appended after the move.
        // They are joined outside the lock because each one ends in forget(), which takes mutex_.
        threads = std::move(session_threads_);
    }
    for (auto& t : threads) t.join();
    ::close(listen_fd_);
}

// The lock is taken only after accept4 returns, so a connection accepted during shutdown is closed
// instead of getting a session. Any accept4 error other than EINTR or ECONNABORTED ends the loop.
void TwsSim::accept_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // While a refusal is in force, connections are accepted and closed at once. For example,
        // refuse_connections(500ms) closes everything that arrives in the next half second.
        if (std::chrono::steady_clock::now() < refuse_until_) {
            ::close(fd);
            continue;
        }
        auto session = std::make_shared<TwsSession>(*this, fd);
        sessions_.push_back(session);
        // The captured shared_ptr keeps the session alive until forget() has removed it.
        session_threads_.emplace_back([this, session] {
            session->run();
            forget(session.get());
        });
    }
}

void TwsSim::forget(TwsSession* session) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& s) { return s.get() == session; });
    script_->quote_lines.forget(*session);
}

// Every caller here holds mutex_, which guards sessions_. Only sessions that finished the
// handshake get the bytes.
void TwsSim::broadcast(const std::string& bytes) {
    for (auto& s : sessions_) {
        if (s->ready()) s->send(bytes);
    }
}

void TwsSim::record(TwsRequest request) {
    requests_.push_back(std::move(request));
    request_arrived_.notify_all();
}

void TwsSim::set_server_version(int version) {
    std::lock_guard lock(mutex_);
    script_->server_version = version;
}
void TwsSim::set_handshake_mode(HandshakeMode mode) {
    std::lock_guard lock(mutex_);
    script_->mode = mode;
}
void TwsSim::set_managed_accounts(std::string accounts) {
    std::lock_guard lock(mutex_);
    script_->managed_accounts = std::move(accounts);
}
void TwsSim::set_next_valid_id(int order_id) {
    std::lock_guard lock(mutex_);
    script_->next_valid_id = order_id;
}
void TwsSim::set_positions(std::vector<tws::Position> positions) {
    std::lock_guard lock(mutex_);
    script_->positions = std::move(positions);
}
void TwsSim::set_account_summary(std::vector<tws::AccountSummaryRow> rows) {
    std::lock_guard lock(mutex_);
    script_->summary = std::move(rows);
}
void TwsSim::set_pnl(std::optional<tws::PnL> pnl) {
    std::lock_guard lock(mutex_);
    script_->pnl = std::move(pnl);
}
void TwsSim::set_contract_details(std::vector<tws::ContractDetails> details) {
    std::lock_guard lock(mutex_);
    script_->details = std::move(details);
}
void TwsSim::set_symbol_samples(std::vector<tws::ContractDescription> descriptions) {
    std::lock_guard lock(mutex_);
    script_->samples = std::move(descriptions);
}
void TwsSim::add_order(SimOrder order) {
    std::lock_guard lock(mutex_);
    // Adding again with the same key replaces the order. An order added with client id 0 is found
    // for any client's modify or cancel.
    auto key = std::pair{order.open.order.client_id, order.open.order_id};
    script_->orders[key] = std::move(order);
}
void TwsSim::set_market_price(const std::string& symbol, double price) {
    std::lock_guard lock(mutex_);
    script_->market_prices[symbol] = price;
}
void TwsSim::list_quote(const QuotedInstrument& instrument) {
    std::lock_guard lock(mutex_);
    script_->quotes[instrument.symbol] = instrument;
    script_->quote_lines.publish(instrument.symbol, instrument.quote);
}
// With times set, each matching request counts it down and the entry goes at zero. Without it, the
// error answers every such request until reset().
void TwsSim::set_request_error(int msg_id, int code, std::string text, std::optional<int> times) {
    std::lock_guard lock(mutex_);
    script_->request_errors[msg_id] = {code, std::move(text), times};
}
void TwsSim::set_unanswered(int msg_id) {
    std::lock_guard lock(mutex_);
    script_->unanswered.push_back(msg_id);
}
void TwsSim::set_answer(int msg_id, Answer answer) {
    std::lock_guard lock(mutex_);
    script_->answers[msg_id] = std::move(answer);
}
void TwsSim::refuse_next_order(int code, std::string text) {
    std::lock_guard lock(mutex_);
    // Only one refusal is pending: a second call before a PlaceOrder replaces the code and text.
    script_->refuse_next = {{code, std::move(text)}};
}

void TwsSim::push_pnl(const tws::PnL& pnl) {
    std::lock_guard lock(mutex_);
    for (auto& s : sessions_) {
        for (int req_id : s->pnl_requests()) s->send(encode_pnl(req_id, pnl));
    }
}
void TwsSim::push_position(const tws::Position& position) {
    std::lock_guard lock(mutex_);
    broadcast(encode_position(position));
}
void TwsSim::send_notice(int id, int code, const std::string& text) {
    std::lock_guard lock(mutex_);
    broadcast(encode_error(id, code, text));
}
void TwsSim::send_raw(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    broadcast(bytes);
}
// Matches by order id alone. Keys sort by client id first, so when several clients share the id,
// the order with the lowest client id is filled. A finished order broadcasts an empty string, and
// an unknown id sends nothing.
void TwsSim::fill_order(int order_id, double price) {
    std::lock_guard lock(mutex_);
    for (auto& [key, order] : script_->orders) {
        if (key.second == order_id) return broadcast(TwsSession::fill_messages(order, price, *script_));
    }
}
// Notified after unlocking so that sessions waiting on speaking_ recheck silent_ and answer what
// they hold.
void TwsSim::set_silent(bool silent) {
    {
        std::lock_guard lock(mutex_);
        silent_ = silent;
    }
    speaking_.notify_all();
}

void TwsSim::drop_connections() {
    std::lock_guard lock(mutex_);
    for (auto& s : sessions_) s->shut_down();
}

void TwsSim::refuse_connections(std::chrono::milliseconds period) {
    std::lock_guard lock(mutex_);
    refuse_until_ = std::chrono::steady_clock::now() + period;
    for (auto& s : sessions_) s->shut_down();
}
// A fresh Script also empties quote_lines, so existing market data lines get no more ticks.
// Connections, silence and refusal are left as they are.
void TwsSim::reset() {
    std::lock_guard lock(mutex_);
    script_ = std::make_unique<Script>();
    requests_.clear();
}

std::vector<TwsRequest> TwsSim::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Also finds requests recorded before the call and returns the first with that id. Returns nullopt
// if none arrives within limit.
std::optional<TwsRequest> TwsSim::wait_for_request(int msg_id, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<TwsRequest> found;
    request_arrived_.wait_for(lock, limit, [&] {
        for (const auto& r : requests_) {
            if (r.msg_id == msg_id) {
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

int TwsSim::live_connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

std::vector<SimOrder> TwsSim::orders() const {
    std::lock_guard lock(mutex_);
    std::vector<SimOrder> out;
    for (const auto& [id, order] : script_->orders) out.push_back(order);
    return out;
}

}  // namespace pelbrook::sim
