/*
 * Runs one TWS/Gateway session over a socket descriptor: it paces and writes outgoing frames,
 * reads and dispatches incoming ones, and keeps tables that map replies to the stream cores
 * waiting for them. read_loop is the only reader; each good frame stamps last_heard_, is decoded
 * and handed to dispatch. Undecodable frames are dropped, and broken framing closes the session.
 * Two mutexes guard shared state: send_mutex_ covers pacing and socket writes, and routes_mutex_
 * covers the tables. The start_* methods take them in that order. close() runs once, then ends
 * every registered core as Failed, and later registrations are refused.
 */
#include "tws/src/connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tws {

namespace detail {

// The time is stored as a raw tick count because std::atomic cannot hold a time_point directly;
// last_heard() turns it back.
Connection::Connection(int fd, int id, ClientOptions options)
    : client_id(id),
      fd_(fd),
      options_(std::move(options)),
      last_heard_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

// Only the destructor releases the descriptor; close() shuts the socket down but leaves fd_ valid,
// so the reader can still return from its read.
Connection::~Connection() { ::close(fd_); }

std::chrono::steady_clock::time_point Connection::last_heard() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_heard_.load()));
}

void Connection::diagnostic(const std::string& line) const {
    // Static, so the environment is read once per process, on the first diagnostic from any
    // connection.
    static const bool debugging = std::getenv("PELBROOK_DEBUG") != nullptr;
    // A diagnostic callback in the options wins; the environment switch only matters when none is
    // set.
    if (options_.diagnostic) {
        options_.diagnostic(line);
    } else if (debugging) {
        std::fprintf(stderr, "[tws] %s\n", line.c_str());
    }
}

// refusal_ is guarded by routes_mutex_, so it is copied out under the lock.
std::string Connection::refusal_text() const {
    std::lock_guard lock(routes_mutex_);
    return refusal_;
}

// Holding send_mutex_ across pacing and writing keeps whole frames from interleaving on the
// socket.
Result<void> Connection::send(const std::string& frame) {
    std::lock_guard lock(send_mutex_);
    return send_locked(frame);
}

Result<void> Connection::send_locked(const std::string& frame) {
    if (closed_) return fail("not connected to TWS/Gateway");
    using namespace std::chrono;
    // A sliding one-second window. A limit of zero or less is treated as 1. With a limit of 50 and
    // 50 stamps queued, the 51st send sleeps until the oldest stamp is one second old, then drops
    // that stamp.
    auto limit = static_cast<std::size_t>(std::max(1, options_.max_messages_per_second));
    if (recent_sends_.size() >= limit) {
        auto free_at = recent_sends_.front() + seconds(1);
        if (free_at > steady_clock::now()) std::this_thread::sleep_until(free_at);
        // Only one stamp is popped, so the deque never grows past the limit.
        recent_sends_.pop_front();
    }
    // The stamp is taken after any sleep, so it records when the frame actually goes out.
    recent_sends_.push_back(steady_clock::now());
    auto sent = send_all(fd_, frame);
    if (!sent) {
        // Part of the frame may be out: the peer can no longer tell where messages begin.
        auto reason = "sending to TWS/Gateway failed: " + sent.error().message;
        // The connection is closed before the failure is returned, so waiting streams learn of it
        // too.
        close(reason);
        return fail(reason);
    }
    return {};
}

void Connection::close(const std::string& reason) {
    // exchange makes the first caller the only one to tear down; later calls, from a failed send
    // or from the reader, return at once.
    if (closed_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);
    // Cores are gathered under the lock and finished after it is released, so no finish() runs
    // while routes_mutex_ is held.
    std::vector<std::shared_ptr<StreamCoreBase>> cores;
    {
        std::lock_guard lock(routes_mutex_);
        close_reason_ = reason;
        for (auto& [id, route] : requests_) cores.push_back(route.core);
        for (auto& [id, core] : cancel_waiters_) cores.push_back(core);
        for (auto& core : order_subscribers_) cores.push_back(core);
        for (auto& t : positions_) cores.push_back(t.core);
        for (auto& t : open_orders_) cores.push_back(t.core);
        for (auto& core : managed_accounts_waiters_) cores.push_back(core);
        requests_.clear();
        cancel_waiters_.clear();
        order_subscribers_.clear();
        positions_.clear();
        open_orders_.clear();
        managed_accounts_waiters_.clear();
        owed_.clear();
    }
    for (auto& core : cores) core->finish(StreamEnd::Failed, reason);
}

void Connection::read_loop(FrameReader reader) {
    for (;;) {
        auto payload = reader.read_frame(std::nullopt);
        if (!payload) {
            if (reader.malformed()) return close_malformed(payload.error().message);
            // If closed_ is already set, close() was called locally and this read error is only
            // its echo, so a milder reason is used.
            bool was_open = !closed_;
            // A clean hang-up by the peer is not reported as a diagnostic.
            if (was_open && !reader.peer_closed()) diagnostic(payload.error().message);
            close(was_open ? "connection to TWS/Gateway lost: " + payload.error().message
                           : "connection to TWS/Gateway closed");
            return;
        }
        // The stamp is taken before decoding, so frames that fail to decode still count as hearing
        // from the peer.
        last_heard_.store(std::chrono::steady_clock::now().time_since_epoch().count());
        auto message = decode_message(*payload);
        if (!message) {
            drop_undecodable(*payload, message.error().message);
            // The frame length was valid, so the next frame still starts at a known place and
            // reading goes on.
            continue;
        }
        dispatch(std::move(*message));
    }
}

void Connection::drop_undecodable(std::string_view payload, const std::string& what) {
    auto address = read_message_address(payload);
    // When the id cannot be read, every such frame shares the name "message" and is reported only
    // once in total.
    std::string name = address.msg_id ? incoming_message_name(*address.msg_id) : "message";
    bool first;
    {
        std::lock_guard lock(routes_mutex_);
        first = reported_problems_.insert(name).second;
    }
    if (first) {
        diagnostic("skipped a message TWS/Gateway sent that cannot be decoded: " + what);
        if (options_.on_decode_problem) options_.on_decode_problem(DecodeProblem{name, address.msg_id, what});
    }
    // Only a frame whose message id and routing id were both readable can fail a specific route.
    if (address.msg_id && address.routing_id) {
        fail_route(*address.routing_id, *address.msg_id, "TWS/Gateway sent an undecodable answer: " + what);
    }
}

void Connection::close_malformed(const std::string& what) {
    auto reason = "connection to TWS/Gateway ended: it sent a malformed message: " + what;
    if (!closed_) diagnostic(reason);
    close(reason);
}

// A second registration with the same req_id replaces the earlier route.
Result<void> Connection::register_request(int req_id, Kind kind, std::shared_ptr<StreamCoreBase> core) {
    std::lock_guard lock(routes_mutex_);
    if (closed_) return fail("not connected to TWS/Gateway");
    requests_[req_id] = Route{kind, std::move(core)};
    return {};
}

bool Connection::unregister_request(int req_id) {
    std::lock_guard lock(routes_mutex_);
    return requests_.erase(req_id) > 0;
}

Result<void> Connection::start_positions(std::shared_ptr<StreamCore<PositionsItem>> core,
                                         const std::string& frame, long& ticket) {
    // send_mutex_ is held from taking the ticket through the write, so tickets and owed_ entries
    // follow the order the frames reach the wire.
    std::lock_guard send_lock(send_mutex_);
    {
        std::lock_guard lock(routes_mutex_);
        if (closed_) return fail("not connected to TWS/Gateway");
        // Counted before sending: the answer may be read before send() returns. A failed
        // send means the connection is going down, so the count no longer matters.
        ticket = positions_requested_++;
        positions_.push_back({ticket, core});
        owed_.push_back({Wide::Positions, ticket});
    }
    auto sent = send_locked(frame);
    if (!sent) {
        std::lock_guard lock(routes_mutex_);
        // A failed send removes the subscriber again; close() has already run by then and cleared
        // the tables.
        std::erase_if(positions_, [&](const Ticketed& t) { return t.core == core; });
    }
    return sent;
}

void Connection::stop_positions(long ticket) {
    std::lock_guard send_lock(send_mutex_);
    bool last;
    {
        std::lock_guard lock(routes_mutex_);
        auto before = positions_.size();
        std::erase_if(positions_, [&](const Ticketed& t) { return t.ticket == ticket; });
        // A cancel is due only if this call removed an entry and left none; an unknown or already
        // removed ticket sends nothing.
        last = before != positions_.size() && positions_.empty();
    }
    if (last && !closed_) {
        // The cancel is best effort: its send result is ignored, and nothing is sent when encoding
        // fails.
        if (auto frame = encode_cancel_positions()) (void)send_locked(*frame);
    }
}

Result<void> Connection::start_open_orders(std::shared_ptr<StreamCore<OpenOrdersItem>> core,
                                           const std::string& frame, long& ticket) {
    std::lock_guard send_lock(send_mutex_);
    {
        std::lock_guard lock(routes_mutex_);
        if (closed_) return fail("not connected to TWS/Gateway");
        // Counted before sending: the answer may be read before send() returns. A failed
        // send means the connection is going down, so the count no longer matters.
        ticket = open_orders_requested_++;
        open_orders_.push_back({ticket, core});
        owed_.push_back({Wide::OpenOrders, ticket});
    }
    auto sent = send_locked(frame);
    if (!sent) {
        std::lock_guard lock(routes_mutex_);
        std::erase_if(open_orders_, [&](const Ticketed& t) { return t.core == core; });
    }
    return sent;
}

void Connection::stop_open_orders(long ticket) {
    // This only drops the local subscriber; no frame is sent.
    std::lock_guard lock(routes_mutex_);
    std::erase_if(open_orders_, [&](const Ticketed& t) { return t.ticket == ticket; });
}

Result<void> Connection::start_managed_accounts(std::shared_ptr<StreamCore<ManagedAccounts>> core,
                                                const std::string& frame) {
    std::lock_guard send_lock(send_mutex_);
    {
        std::lock_guard lock(routes_mutex_);
        if (closed_) return fail("not connected to TWS/Gateway");
        managed_accounts_waiters_.push_back(core);
    }
    auto sent = send_locked(frame);
    if (!sent) {
        std::lock_guard lock(routes_mutex_);
        std::erase(managed_accounts_waiters_, core);
    }
    return sent;
}

Result<void> Connection::add_order_subscriber(std::shared_ptr<StreamCore<OrderUpdate>> core) {
    std::lock_guard lock(routes_mutex_);
    if (closed_) return fail("not connected to TWS/Gateway");
    order_subscribers_.push_back(std::move(core));
    return {};
}

void Connection::remove_order_subscriber(const StreamCore<OrderUpdate>* core) {
    std::lock_guard lock(routes_mutex_);
    // Matches by raw pointer, so callers do not need a shared_ptr; every matching entry is
    // removed.
    std::erase_if(order_subscribers_, [&](const auto& c) { return c.get() == core; });
}

Result<void> Connection::add_cancel_waiter(int order_id, std::shared_ptr<StreamCore<CancelReply>> core) {
    std::lock_guard lock(routes_mutex_);
    if (closed_) return fail("not connected to TWS/Gateway");
    // A multimap, so several waiters may wait on the same order id.
    cancel_waiters_.emplace(order_id, std::move(core));
    return {};
}

void Connection::remove_cancel_waiter(int order_id, const StreamCore<CancelReply>* core) {
    std::lock_guard lock(routes_mutex_);
    auto [first, last] = cancel_waiters_.equal_range(order_id);
    for (auto it = first; it != last; ++it) {
        // Only the first entry with this core is removed; other waiters on the same order id stay.
        if (it->second.get() == core) {
            cancel_waiters_.erase(it);
            return;
        }
    }
}

}  // namespace detail
}  // namespace tws
