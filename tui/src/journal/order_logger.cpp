#include "tui/src/journal/order_logger.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "tui/src/journal/order_logger_db.hpp"

namespace pelbrook::tui {
namespace {

// A lock that makes SQLite give up at once (a snapshot that went stale) must not spin.
constexpr std::chrono::milliseconds kBusyPause{10};

constexpr const char* kOutOfTime = "the journal ran out of time at exit";

bool past_drain_limit(const JournalState& state) {
    const auto deadline = state.stop_deadline();
    return deadline && JournalState::Clock::now() >= *deadline;
}

// Refused orders of one event, one report per reason.
void report_refusals(JournalState& state, const std::vector<std::pair<std::string, std::size_t>>& refusals) {
    for (const auto& [reason, rows] : refusals) {
        state.report(fmt::format("Journal: {} not written: {}", row_count(rows), reason));
    }
}

void count_refusal(std::vector<std::pair<std::string, std::size_t>>& refusals, const std::string& reason) {
    for (auto& [known, rows] : refusals) {
        if (known == reason) {
            ++rows;
            return;
        }
    }
    refusals.emplace_back(reason, 1);
}

// Writes one event, waiting out a locked database for as long as it takes, or until the drain
// limit after a stop request: then the lock's text is the result and nothing of the event is
// written.
std::optional<std::string> write_event(JournalDb& db, const log_event::Orders& event, JournalState& state) {
    const JournalOptions& options = state.options();
    std::vector<bool> skip(event.orders.size(), false);
    std::vector<std::pair<std::string, std::size_t>> refusals;
    std::optional<JournalState::Clock::time_point> locked_since;
    bool lock_reported = false;
    for (;;) {
        JournalWrite outcome = db.write(event.account, event.orders, skip);
        for (const auto& [index, reason] : outcome.refused) {
            skip[index] = true;
            count_refusal(refusals, reason);
        }
        switch (outcome.kind) {
            case JournalWrite::Kind::Again: continue;
            case JournalWrite::Kind::Committed:
                state.release(event.orders.size());
                report_refusals(state, refusals);
                return std::nullopt;
            case JournalWrite::Kind::Failed: {
                std::size_t lost = 0;
                for (const bool skipped : skip) lost += skipped ? 0 : 1;
                state.release(event.orders.size());
                report_refusals(state, refusals);
                state.report(fmt::format("Journal: {} not written: {}", row_count(lost), outcome.error));
                return std::nullopt;
            }
            case JournalWrite::Kind::Busy: break;
        }
        const auto now = JournalState::Clock::now();
        if (!locked_since) locked_since = now;
        if (!lock_reported && now - *locked_since >= options.lock_report_after) {
            state.report(
                fmt::format("Journal: the database is locked; {} waiting", row_count(state.waiting())));
            lock_reported = true;
        }
        if (past_drain_limit(state)) return outcome.error;
        std::this_thread::sleep_for(kBusyPause);
    }
}

// Writes events until the shutdown; the database is closed (its last checkpoint included) when
// this returns.
std::string write_until_shutdown(const std::filesystem::path& db_path, Receiver<LogEvent>& events,
                                 JournalState& state) {
    auto db = JournalDb::open(db_path, state.options().lock_wait);
    if (!db) {
        state.report(fmt::format("Journal: orders are not being recorded: {}", db.error()));
        return db.error();
    }
    while (auto event = events.recv()) {
        if (std::holds_alternative<log_event::Shutdown>(*event)) break;
        auto given_up = past_drain_limit(state)
                            ? std::optional<std::string>(kOutOfTime)
                            : write_event(*db, std::get<log_event::Orders>(*event), state);
        if (given_up) {
            state.report(fmt::format("Journal: {} not written: {}", row_count(state.waiting()), *given_up));
            break;
        }
    }
    return "";
}

}  // namespace

// The thread is detached, so "finished" must mean the database is closed: whoever waits for it
// may end the process (or take away what the database uses) right after.
std::string logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events,
                          JournalState& state) {
    std::string ended = write_until_shutdown(db_path, events, state);
    state.finish();
    return ended;
}

std::expected<OrderLogger, std::string> OrderLogger::start(const std::filesystem::path& db_path,
                                                           JournalOptions options) {
    auto [sender, receiver] = channel<LogEvent>();
    auto state = std::make_shared<JournalState>(options);
    try {
        std::thread thread([db_path, events = std::move(receiver), state]() mutable {
            pthread_setname_np(pthread_self(), "order-logger");
            logger_thread(db_path, std::move(events), *state);
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}", e.code().message()));
    }
    return OrderLogger(std::move(sender), std::move(state));
}

void OrderLogger::log_orders(std::string_view account, const std::vector<Order>& orders) const {
    if (orders.empty() || !state_->reserve(orders.size())) return;
    if (!sender_.send(log_event::Orders{std::string(account), orders})) state_->release(orders.size());
}

void OrderLogger::shutdown() const {
    state_->request_stop();
    sender_.send(log_event::Shutdown{});
}

bool OrderLogger::wait_until_stopped(std::chrono::milliseconds limit) const {
    if (state_->wait_finished(limit)) return true;
    state_->report(fmt::format("Journal: {} not written: {}", row_count(state_->waiting()), kOutOfTime));
    return false;
}

}  // namespace pelbrook::tui
