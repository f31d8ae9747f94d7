#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/channel.hpp"
#include "core/src/config.hpp"
#include "core/src/types.hpp"
#include "tui/src/journal/order_logger_state.hpp"

namespace pelbrook::tui {

namespace log_event {

// Write these orders, attributed to `account`.
struct Orders {
    std::string account;
    std::vector<Order> orders;
};

// Stop the journal thread once the events queued before it are written.
struct Shutdown {};

}  // namespace log_event

using LogEvent = std::variant<log_event::Orders, log_event::Shutdown>;

// The front end's handle on the order journal: the sending end of the journal thread's bounded
// queue and what it reports back. Copies share one journal; when the last copy goes, the thread
// finishes its queue (within the drain limit) and ends.
class OrderLogger {
public:
    // Starts the "order-logger" thread writing to the SQLite database at `db_path`. The only
    // failure is the thread not starting: "Failed to spawn order-logger thread: {}". A database
    // that cannot be opened is reported through take_problem().
    static std::expected<OrderLogger, std::string> start(const std::filesystem::path& db_path,
                                                         JournalOptions options = {});

    // Queues a deep copy of `orders` for `account`; nothing when the list is empty. Never blocks
    // and never touches the database: when the queue is full the rows are counted and reported
    // as not written.
    void log_orders(std::string_view account, const std::vector<Order>& orders) const;

    // Asks the thread to stop after the events queued before this one. A locked database is
    // waited for until the drain limit; rows still not written then are reported.
    void shutdown() const;

    // Waits up to `limit` for the thread to end; whether it did. For the quit, after shutdown(),
    // with a limit a little past the drain limit; rows still waiting when it passes are reported.
    bool wait_until_stopped(std::chrono::milliseconds limit) const;

    // A problem to show the user, once each: rows not written and why, a long lock, a journal
    // that could not be opened. Cheap to call every frame.
    std::optional<std::string> take_problem() const { return state_->take_problem(); }

private:
    // Tells the thread to stop, within the drain limit, when the last copy of the front goes.
    struct StopOnLastCopy {
        std::shared_ptr<JournalState> state;
        ~StopOnLastCopy() { state->request_stop(); }
    };

    OrderLogger(Sender<LogEvent> sender, std::shared_ptr<JournalState> state)
        : sender_(std::move(sender)),
          state_(state),
          stop_(std::make_shared<StopOnLastCopy>(std::move(state))) {}

    Sender<LogEvent> sender_;
    std::shared_ptr<JournalState> state_;
    std::shared_ptr<StopOnLastCopy> stop_;
};

// The journal's place is the core's (XDG_DATA_HOME, else under HOME).
using pelbrook::default_journal_path;

// The journal thread's body: sets up the database, then writes events until `Shutdown` or until
// every sender is gone, reporting problems through `state`, which it marks finished at the end.
// Returns why it ended ("" after a normal end).
std::string logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events,
                          JournalState& state);

}  // namespace pelbrook::tui
