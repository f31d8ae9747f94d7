#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace pelbrook::tui {

struct JournalOptions {
    // Rows waiting for the journal thread at most; rows beyond are counted as not written rather
    // than make the screen wait.
    std::size_t queue_rows = 10'000;
    // How long one attempt waits on a locked database before the thread looks around and tries
    // again (it never gives a row up for a lock before the drain limit).
    std::chrono::milliseconds lock_wait{100};
    // A lock held this long is reported as a problem (once per lock).
    std::chrono::milliseconds lock_report_after{5000};
    // After shutdown: how long the thread keeps trying to write what is queued.
    std::chrono::milliseconds drain_limit{3000};
};

// What the journal's front and its thread share: the count of queued rows, the problems not yet
// shown, the stop request and the end of the thread. Thread-safe.
class JournalState {
public:
    using Clock = std::chrono::steady_clock;

    explicit JournalState(JournalOptions options) : options_(options) {}

    const JournalOptions& options() const { return options_; }

    // Front: makes room for `rows` queued rows; false (and the rows counted as not written) when
    // the queue is full. An event on its own in an empty queue is always taken.
    bool reserve(std::size_t rows);
    // Front and thread: `rows` left the queue (written, refused, sent nowhere or given up).
    void release(std::size_t rows);
    std::size_t waiting() const { return queued_.load(); }

    // Front: the oldest problem not yet taken, e.g. "Journal: 3 rows not written: database is
    // locked". Cheap when there is none.
    std::optional<std::string> take_problem();

    // Asks the thread to end once the queue is written, trying no longer than the drain limit
    // from the first request.
    void request_stop();
    std::optional<Clock::time_point> stop_deadline() const;

    // Thread: records a problem for the screen and writes it to the diagnostics.
    void report(std::string problem);
    // Thread: the journal has ended; problems left (rows never queued) are reported.
    void finish();
    // Waits up to `limit` for finish(); whether it came.
    bool wait_finished(std::chrono::milliseconds limit);

private:
    void report_drops_locked();
    void report_locked(std::string problem);

    const JournalOptions options_;
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<bool> has_problem_{false};

    mutable std::mutex mutex_;
    std::condition_variable finished_cv_;
    std::deque<std::string> problems_;
    std::optional<Clock::time_point> stop_deadline_;
    bool finished_ = false;
};

// "1 row" or "N rows".
std::string row_count(std::size_t rows);

}  // namespace pelbrook::tui
