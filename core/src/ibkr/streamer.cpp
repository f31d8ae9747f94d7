/*
 * Runs the live side of one session. start consumes the streamer and launches one thread, which
 * spawns detached threads for order updates, the account, quotes and liveness, and then polls
 * positions itself. All of these threads share one event sender, the handle and its shutdown flag.
 * None is joined; each ends on its own. Order messages pass through an OrderPairing whose
 * sightings come from the handle, and they are sent as single-order updates only for the handle's
 * current account.
 */
#include "core/src/ibkr/streamer.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/ibkr/account_thread.hpp"
#include "core/src/ibkr/order_pairing.hpp"
#include "core/src/ibkr/quote_thread.hpp"
#include "core/src/ibkr/snapshot.hpp"
#include "core/src/ibkr/types.hpp"

namespace pelbrook::ibkr {

namespace {

using namespace std::chrono_literals;

// Waits out one poll interval in steps of at most a second, so a shutdown is seen within one.
// False when the flag was set (or the receiver went away) meanwhile.
bool wait_poll_interval(std::chrono::milliseconds interval, const std::atomic<bool>& shutdown,
                        const EventSender& sender) {
    // Example: a 10 s interval sleeps about ten times for at most 1 s each, the last sleep only
    // for what remains, checking the flag and the receiver before each sleep. A zero interval
    // returns true at once unless the flag is set or the receiver is gone.
    auto until = std::chrono::steady_clock::now() + interval;
    for (;;) {
        if (shutdown.load() || !sender.receiver_alive()) return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(1s, until - now));
    }
}

void poll_positions(std::chrono::milliseconds interval, const std::shared_ptr<IbkrHandle>& handle,
                    const EventSender& sender) {
    const auto& shutdown = *handle->shutdown_flag();
    for (;;) {
        // The wait comes first, so the first poll happens one interval after start, and a stop
        // during the wait ends polling.
        if (!wait_poll_interval(interval, shutdown, sender)) return;
        auto client = handle->client();
        // A session TWS has closed answers nothing any more: polling it would only blank the
        // positions table every interval.
        if (!client || !(*client)->is_connected()) return;
        // The account is read again on every poll, so a switch of account is followed from the
        // next poll on.
        std::string account = handle->account_id();
        auto positions = read_positions(**client, account);
        // The client is released right after the read, so it is not held during the next wait.
        client->reset();
        // A poll that did not end (no answer in time, a refusal) says nothing about what the
        // account holds: the table keeps what it shows rather than a part or nothing.
        if (positions.failure) {
            diag_warning(fmt::format("[ibkr] failed to poll positions: {}", *positions.failure));
            continue;
        }
        // Each successful poll sends the whole list for the account, even when it has not changed.
        if (!sender.send(event::Positions{std::move(account), std::move(positions.items)})) return;
    }
}

// The link state a TWS connectivity notice announces.
std::optional<event::ConnectionState> link_notice(const tws::OrderUpdate& update) {
    // Only error notices with these four codes give a link state. Every other notice and every
    // other update gives none, and the order stream then drops it.
    const auto* notice = std::get_if<tws::ErrorNotice>(&update);
    if (!notice) return std::nullopt;
    switch (notice->code) {
        case 1100: return event::ConnectionState{event::Link::Stale, "TWS lost its link to IB: data stale", false};
        case 1101: return event::ConnectionState{event::Link::Up, "TWS link restored, data lost", true};
        case 1102: return event::ConnectionState{event::Link::Up, "TWS link restored", false};
        case 1300: return event::ConnectionState{event::Link::Down, "TWS socket port reset", false};
        default: return std::nullopt;
    }
}

// Starts a detached thread; a thread that cannot be started is reported and skipped.
template <typename Body>
void spawn_detached(const char* what, Body body) {
    // The std::thread constructor throws std::system_error when no thread can be started. The
    // failure is logged and the caller goes on to start the next thread.
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        diag_warning(fmt::format("[ibkr] could not start the {} thread: {}", what, error.what()));
    }
}

}  // namespace

// pnl_account_ is declared before handle_, so it is initialized first and reads the account from
// the handle parameter before that parameter is moved into handle_.
IbkrStreamer::IbkrStreamer(tws::Stream<tws::OrderUpdate> order_updates, tws::Stream<tws::PnL> pnl_updates,
                           std::shared_ptr<IbkrHandle> handle, std::shared_ptr<std::atomic<bool>> shutdown,
                           std::shared_ptr<ReadProblems> read_problems,
                           std::chrono::milliseconds poll_interval, LivenessLimits liveness)
    : order_updates_(std::move(order_updates)),
      pnl_updates_(std::move(pnl_updates)),
      pnl_account_(handle->account_id()),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)),
      read_problems_(std::move(read_problems)),
      poll_interval_(poll_interval),
      liveness_(liveness) {}

void stream_order_updates(tws::Stream<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& sender, const std::atomic<bool>& shutdown) {
    // The client is held only long enough to read its client id for the pairing. A handle without
    // a client ends the thread before any message is read.
    auto client = handle.client();
    if (!client) return;
    OrderPairing pairing((*client)->client_id(), handle.sightings());
    client->reset();
    for (;;) {
        if (shutdown.load()) return;
        // try_next does not block. With nothing waiting, the loop checks the receiver and sleeps
        // 100 ms, so the shutdown flag is seen within about that time.
        auto next = updates.try_next();
        using Kind = tws::Next<tws::OrderUpdate>::Kind;
        // An ended subscription stays ended (the connection closed): nothing more can arrive.
        if (next.kind == Kind::Ended || next.kind == Kind::Failed) {
            // A stream that ended because of a shutdown reports nothing. Otherwise Down is sent
            // once, and the thread ends whatever the send returned.
            if (!shutdown.load()) {
                (void)sender.send(event::ConnectionState{event::Link::Down, "TWS connection closed", false});
            }
            return;
        }
        if (next.kind != Kind::Item) {
            if (!sender.receiver_alive()) return;
            std::this_thread::sleep_for(100ms);
            continue;
        }
        if (auto link = link_notice(*next.item)) {
            if (!sender.send(std::move(*link))) return;
            continue;
        }
        // A status gives an order only once its open-order record has been seen; an open-order
        // record always gives one.
        std::optional<Order> changed;
        if (auto* status = std::get_if<tws::OrderStatus>(&*next.item)) {
            changed = pairing.add(*status);
        } else if (auto* open = std::get_if<tws::OpenOrder>(&*next.item)) {
            changed = pairing.add(*open);
        }
        // Orders of the login's other accounts are not shown; the switch to one sends its list.
        if (!changed || changed->account != handle.account_id()) continue;
        std::string account = *changed->account;
        if (!sender.send(event::Orders{std::move(account), {std::move(*changed)}})) return;
    }
}

// The && makes start consume the streamer: every member is moved into the launcher thread, which
// runs position polling itself after spawning the other threads.
Result<EventReceiver> IbkrStreamer::start() && {
    auto [sender, receiver] = channel<BrokerEvent>();
    try {
        std::thread([sender = std::move(sender), order_updates = std::move(order_updates_),
                     pnl_updates = std::move(pnl_updates_), pnl_account = std::move(pnl_account_),
                     handle = std::move(handle_), shutdown = std::move(shutdown_),
                     problems = std::move(read_problems_), interval = poll_interval_,
                     liveness = liveness_]() mutable {
            // Each body gets its own copy of the sender and of the shared handle pointer, so the
            // handle lives as long as the last thread that uses it.
            spawn_detached("order stream",
                           [sender, updates = std::move(order_updates), handle, shutdown]() mutable {
                               stream_order_updates(updates, *handle, sender, *shutdown);
                               diag_line("[ibkr] order stream thread exited");
                           });
            spawn_detached("account", [sender, updates = std::move(pnl_updates),
                                       account = std::move(pnl_account), handle, problems]() mutable {
                follow_account(std::move(updates), std::move(account), *handle, *problems, sender);
                diag_line("[ibkr] account thread exited");
            });
            spawn_detached("quote", [sender, handle]() {
                follow_quotes(*handle, sender);
                diag_line("[ibkr] quote thread exited");
            });
            spawn_detached("liveness", [sender, handle, liveness]() {
                watch_liveness(*handle, sender, liveness);
                diag_line("[ibkr] liveness thread exited");
            });
            poll_positions(interval, handle, sender);
            diag_line("[ibkr] position polling thread exited");
        }).detach();
    } catch (const std::system_error& error) {
        // Only a launcher thread that cannot start is returned as an error. Threads that the
        // launcher later fails to spawn are only logged by spawn_detached.
        return fail(Error::config(fmt::format("Failed to start the IBKR update threads: {}", error.what())));
    }
    return std::move(receiver);
}

}  // namespace pelbrook::ibkr
