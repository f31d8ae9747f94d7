/*
 * Runs the account thread: a loop in 200 ms slices that reports unreadable TWS messages, watches
 * the handle's account for a switch and turns each P&L record into a metrics event. A switch drops
 * the old P&L stream, sends the new account's picture and opens a new stream for it. Each pass
 * first checks the shutdown flag, the receiver and the connection, and a failed send ends the
 * loop.
 */
#include "core/src/ibkr/account_thread.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/ibkr/snapshot.hpp"

namespace pelbrook::ibkr {

namespace {

// How long one read waits before the thread looks at the account and the flag again: the
// delay between a switch and its confirmation.
constexpr std::chrono::milliseconds account_slice{200};

// Drains the collected problems, so each is reported once; false means a send failed and the
// thread should stop.
bool report_read_problems(ReadProblems& problems, const EventSender& sender) {
    for (auto& problem : problems.take()) {
        diag_line(fmt::format("[ibkr] TWS sent a {} message this client could not read ({}); skipped it",
                              problem.message_name, problem.detail));
        event::ConnectionState state{
            event::Link::Up, fmt::format("TWS sent a message it could not read: {}", problem.message_name),
            false};
        if (!sender.send(std::move(state))) return false;
    }
    return true;
}

// The switch confirmed, then what the new account holds.
bool send_account_picture(tws::Client& client, const IbkrHandle& handle, const std::string& account,
                          const EventSender& sender) {
    // The confirmation goes first, then positions, open orders and, only when the summary could be
    // read, metrics.
    if (!sender.send(event::AccountSwitched{account})) return false;
    if (!sender.send(event::Positions{account, fetch_positions(client, account)})) return false;
    if (!sender.send(event::Orders{account, fetch_open_orders(client, account, handle.sightings())}))
        return false;
    if (auto metrics = fetch_account_summary(client, account)) {
        return sender.send(event::AccountMetrics{account, std::move(*metrics)});
    }
    return true;
}

// Starts from the account summary (or empty metrics if it cannot be read) and overwrites it with
// the record's P&L; missing realized or daily figures become 0.0, and settled funds and day-open
// P&L are cleared.
AccountMetrics metrics_with_pnl(tws::Client& client, const std::string& account, const tws::PnL& pnl) {
    AccountMetrics metrics = fetch_account_summary(client, account).value_or(AccountMetrics{});
    metrics.openPl = pnl.unrealized_pnl;
    metrics.dayClosedPl = pnl.realized_pnl.value_or(0.0);
    metrics.dayNetPl = pnl.daily_pnl.value_or(0.0);
    metrics.settledFunds.reset();
    metrics.dayOpenPl.reset();
    return metrics;
}

}  // namespace

void follow_account(tws::Stream<tws::PnL> pnl_updates, std::string account, const IbkrHandle& handle,
                    ReadProblems& problems, const EventSender& sender) {
    const auto& shutdown = *handle.shutdown_flag();
    std::optional<tws::Stream<tws::PnL>> pnl = std::move(pnl_updates);
    for (;;) {
        if (shutdown.load() || !sender.receiver_alive()) return;
        if (!report_read_problems(problems, sender)) return;
        auto client = handle.client();
        if (!client || !(*client)->is_connected()) return;
        // A switch_account call is noticed here within one slice; a thread started on the selected
        // account sees no change on its first pass.
        if (std::string current = handle.account_id(); current != account) {
            account = std::move(current);
            // Dropping the old subscription cancels it at TWS.
            pnl.reset();
            if (!send_account_picture(**client, handle, account, sender)) return;
            if (auto opened = (**client).pnl(account, ""); opened) {
                pnl = std::move(*opened);
            } else {
                diag_line(
                    fmt::format("[ibkr] could not follow P&L of {}: {}", account, opened.error().message));
            }
        }
        // Without a stream (the open failed, or the last one ended) the thread only sleeps and
        // rechecks; a new stream is opened only on the next account change.
        if (!pnl) {
            std::this_thread::sleep_for(account_slice);
            continue;
        }
        auto next = pnl->next(account_slice);
        using Kind = tws::Next<tws::PnL>::Kind;
        if (next.kind == Kind::Waiting) continue;
        // Ended or Failed: the stream is dropped and the loop goes on without P&L.
        if (next.kind != Kind::Item) {
            pnl.reset();
            continue;
        }
        if (!sender.send(event::AccountMetrics{account, metrics_with_pnl(**client, account, *next.item)}))
            return;
    }
}

}  // namespace pelbrook::ibkr
