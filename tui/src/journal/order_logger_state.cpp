/*
 * Holds what the journal's front and its thread share. reserve and release keep an atomic count of
 * queued rows under queue_rows. Dropped rows are only counted there and become a message later,
 * under the mutex. Problems wait in a deque of at most 32, and an atomic flag lets take_problem
 * skip the lock when there are none. request_stop fixes a deadline once; finish marks the end
 * under the lock and wakes wait_finished.
 */
#include "tui/src/journal/order_logger_state.hpp"

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "tui/src/log/debug_log.hpp"

namespace pelbrook::tui {
namespace {

// Problems kept for the screen at most; a flood of them still reaches the diagnostics.
constexpr std::size_t kProblemsKept = 32;

}  // namespace

// row_count(1) is "1 row"; row_count(0) is "0 rows".
std::string row_count(std::size_t rows) { return fmt::format("{} {}", rows, rows == 1 ? "row" : "rows"); }

bool JournalState::reserve(std::size_t rows) {
    std::size_t queued = queued_.load();
    do {
        // With queue_rows 10000 and 9990 queued, 20 rows would make 10010 and are dropped. With 0
        // queued, an event of 50000 is still taken. A failed compare_exchange_weak reloads queued,
        // so the check runs again against the new count.
        if (queued > 0 && queued + rows > options_.queue_rows) {
            dropped_ += rows;
            has_problem_ = true;
            return false;
        }
    } while (!queued_.compare_exchange_weak(queued, queued + rows));
    return true;
}

void JournalState::release(std::size_t rows) { queued_ -= rows; }

std::optional<std::string> JournalState::take_problem() {
    // No problem and no drop: the flag answers without the lock.
    if (!has_problem_.load()) return std::nullopt;
    std::lock_guard lock(mutex_);
    report_drops_locked();
    if (problems_.empty()) return std::nullopt;
    std::string problem = std::move(problems_.front());
    problems_.pop_front();
    // The flag is worked out again because reserve can add drops at any moment.
    has_problem_ = !problems_.empty() || dropped_.load() > 0;
    return problem;
}

void JournalState::request_stop() {
    std::lock_guard lock(mutex_);
    // Only the first request sets the deadline; later ones do not push it back.
    if (!stop_deadline_) stop_deadline_ = Clock::now() + options_.drain_limit;
}

std::optional<JournalState::Clock::time_point> JournalState::stop_deadline() const {
    std::lock_guard lock(mutex_);
    return stop_deadline_;
}

void JournalState::report(std::string problem) {
    std::lock_guard lock(mutex_);
    report_locked(std::move(problem));
}

void JournalState::finish() {
    {
        std::lock_guard lock(mutex_);
        report_drops_locked();
        finished_ = true;
    }
    finished_cv_.notify_all();
}

bool JournalState::wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return finished_cv_.wait_for(lock, limit, [&] { return finished_; });
}

void JournalState::report_drops_locked() {
    // exchange(0) makes sure each drop is reported exactly once.
    const std::size_t dropped = dropped_.exchange(0);
    if (dropped == 0) return;
    report_locked(fmt::format("Journal: {} not written: the journal's queue is full", row_count(dropped)));
}

void JournalState::report_locked(std::string problem) {
    diag_warning(problem);
    debug_log("order logger: {}", problem);
    // Past 32 kept problems, a problem still reaches the diagnostics and the debug log but not the
    // screen.
    if (problems_.size() < kProblemsKept) problems_.push_back(std::move(problem));
    has_problem_ = true;
}

}  // namespace pelbrook::tui
