/*
 * Puts the Book behind one mutex and hands the changes each trading call makes to subscribed
 * listeners. Every mutating call goes through mutate, which runs the Book and appends its changes
 * to a shared pending queue under mutex_, then calls deliver. deliver drains that queue one change
 * at a time without holding mutex_, and holds the delivery turn so only one thread delivers at
 * once. A thread_local marker makes calls made from inside a listener skip delivery, so their
 * changes are left for the loop already running. Listeners live in shared entries with an active
 * flag, so unsubscribe can silence one even inside a snapshot a delivery already took.
 */
#include "sim/market/market.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <utility>

#include "sim/market/book.hpp"
#include "sim/market/demo_world.hpp"

namespace pelbrook::sim::market {

namespace {

// Wall-clock milliseconds since the epoch, stamped on every mutation and on the demo world.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The market whose changes this thread is delivering, if any: its listeners' own trades are
// queued and delivered by that same loop instead of waiting for it.
thread_local const Market* delivering = nullptr;

}  // namespace

// Everything mutex_ guards: the book, and the changes it produced that deliver has not yet taken.
struct Market::State {
    explicit State(std::uint64_t seed) : book(seed) {}
    Book book;
    std::deque<Change> pending;  // made, not yet delivered; filled under the market's lock
};

struct Market::Delivery {
    // Held by shared_ptr so a snapshot in deliver keeps the listener alive after unsubscribe
    // erases it; active is the flag that stops it.
    struct Entry {
        int token = 0;
        Listener listener;
        std::atomic<bool> active{true};
    };
    std::mutex turn;  // held by the one thread delivering
    std::mutex listeners_mutex;
    std::vector<std::shared_ptr<Entry>> listeners;
    // Tokens start at 1 and only grow, so no two subscriptions share one.
    int next_token = 1;
};

namespace {

// Runs `run` on the book under the lock and queues the changes it made.
template <class Run>
auto mutate(auto& state, std::mutex& mutex, Run run) {
    // Changes are queued under the same lock as the mutation itself, so pending holds them in the
    // order the mutations happened, even when several threads trade at once.
    std::lock_guard lock(mutex);
    std::vector<Change> out;
    // The Book appends to a local vector, so it never touches pending directly.
    auto result = run(state.book, now_ms(), out);
    for (auto& c : out) state.pending.push_back(std::move(c));
    return result;
}

}  // namespace

Market::Market(std::uint64_t seed)
    : state_(std::make_unique<State>(seed)), delivery_(std::make_unique<Delivery>()) {}

Market::~Market() = default;

std::shared_ptr<Market> Market::demo(std::uint64_t seed) {
    // The constructor is private, which std::make_shared cannot reach, so the market is built with
    // new.
    std::shared_ptr<Market> market(new Market(seed));
    // No other thread holds the market yet and no change vector is passed, so this needs no lock
    // and queues nothing to deliver.
    populate_demo_world(market->state_->book, now_ms());
    return market;
}

std::vector<SimAccount> Market::accounts() const {
    std::lock_guard lock(mutex_);
    return state_->book.accounts();
}

std::vector<SimInstrument> Market::instruments() const {
    std::lock_guard lock(mutex_);
    return state_->book.instruments();
}

std::optional<SimInstrument> Market::instrument(const std::string& symbol) const {
    std::lock_guard lock(mutex_);
    const Listing* l = state_->book.listing(symbol);
    return l ? std::optional(l->quote) : std::nullopt;
}

std::optional<SimInstrument> Market::instrument_by_id(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const Listing* l = state_->book.listing_by_id(id);
    return l ? std::optional(l->quote) : std::nullopt;
}

std::vector<SimInstrument> Market::search(const std::string& text) const {
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string wanted = lower(text);
    std::vector<SimInstrument> found;
    // instruments() takes the lock itself; search must not hold it too, since std::mutex is not
    // recursive. For example, "ms" matches MSFT by symbol.
    for (auto& i : instruments()) {
        if (lower(i.symbol).contains(wanted) || lower(i.description).contains(wanted)) found.push_back(i);
    }
    return found;
}

std::vector<MarketPosition> Market::positions(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return state_->book.positions(account);
}

std::vector<MarketOrder> Market::orders(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return state_->book.orders(account);
}

std::optional<MarketOrder> Market::order(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    return state_->book.order(id);
}

Result<AccountFigures> Market::figures(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return state_->book.figures(account);
}

std::int64_t Market::next_order_id() const {
    std::lock_guard lock(mutex_);
    return state_->book.next_order_id();
}

std::int64_t Market::reserve_order_ids(std::int64_t count) {
    std::lock_guard lock(mutex_);
    return state_->book.reserve_order_ids(count);
}

Result<MarketOrder> Market::place(const OrderRequest& request) {
    auto result = mutate(*state_, mutex_,
                         [&](Book& b, std::int64_t now, auto& out) { return b.place(request, now, out); });
    // Runs after mutate has released the lock, so listeners can read the market; the result is
    // returned only once the changes are delivered.
    deliver();
    return result;
}

Result<MarketOrder> Market::cancel(std::int64_t order_id) {
    auto result = mutate(*state_, mutex_,
                         [&](Book& b, std::int64_t now, auto& out) { return b.cancel(order_id, now, out); });
    deliver();
    return result;
}

Result<MarketOrder> Market::close_position(const std::string& account, const std::string& symbol,
                                           std::optional<double> quantity) {
    auto result = mutate(*state_, mutex_, [&](Book& b, std::int64_t now, auto& out) {
        return b.close_position(account, symbol, quantity, now, out);
    });
    deliver();
    return result;
}

void Market::step() {
    mutate(*state_, mutex_, [&](Book& b, std::int64_t now, auto& out) {
        b.step(now, out);
        // mutate stores run's result in a variable, which a void result cannot be, so step returns
        // a dummy 0.
        return 0;
    });
    deliver();
}

Result<SimInstrument> Market::set_quote(const std::string& symbol, double bid, double ask) {
    auto result = mutate(*state_, mutex_, [&](Book& b, std::int64_t now, auto& out) {
        return b.set_quote(symbol, bid, ask, now, out);
    });
    deliver();
    return result;
}

int Market::subscribe(Listener listener) {
    auto entry = std::make_shared<Delivery::Entry>();
    entry->listener = std::move(listener);
    std::lock_guard lock(delivery_->listeners_mutex);
    entry->token = delivery_->next_token++;
    delivery_->listeners.push_back(entry);
    return entry->token;
}

void Market::unsubscribe(int token) {
    {
        std::lock_guard lock(delivery_->listeners_mutex);
        // Setting active matters for a delivery that already copied this entry: it skips the call
        // even though the entry is still in its snapshot.
        std::erase_if(delivery_->listeners, [&](const auto& entry) {
            if (entry->token != token) return false;
            entry->active = false;
            return true;
        });
    }
    // Wait out a delivery in flight on another thread; from inside a listener there is none.
    if (delivering != this) std::lock_guard turn(delivery_->turn);
}

void Market::deliver() {
    // From inside a listener, taking turn again would deadlock; the changes stay in pending and
    // the running loop delivers them after the current one.
    if (delivering == this) return;
    std::lock_guard turn(delivery_->turn);
    // Restores the previous marker on every exit, including the return below and a listener's
    // exception; keeping the outer value lets a listener of one market trade on another market and
    // still come back correctly.
    struct Mark {
        const Market* outer;
        explicit Mark(const Market* self) : outer(std::exchange(delivering, self)) {}
        ~Mark() { delivering = outer; }
    } mark(this);
    for (;;) {
        std::optional<Change> next;
        {
            std::lock_guard lock(mutex_);
            // The loop ends only when pending is empty under the lock, so changes queued by
            // listeners during this pass are delivered before deliver returns.
            if (state_->pending.empty()) return;
            next = std::move(state_->pending.front());
            state_->pending.pop_front();
        }
        std::vector<std::shared_ptr<Delivery::Entry>> targets;
        {
            std::lock_guard lock(delivery_->listeners_mutex);
            // A copy, so listeners may subscribe or unsubscribe during the calls without
            // invalidating the loop or holding listeners_mutex while they run.
            targets = delivery_->listeners;
        }
        for (const auto& entry : targets) {
            // Checked before each call, so an unsubscribe made by an earlier listener for this
            // same change takes effect at once.
            if (entry->active) entry->listener(*next);
        }
    }
}

}  // namespace pelbrook::sim::market
