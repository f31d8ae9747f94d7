#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/channel.hpp"
#include "core/src/config.hpp"
#include "core/src/types.hpp"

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

// The front end's handle on the order journal: only the sending end of the journal thread's
// queue. Dropping every copy lets the thread finish its queue and end.
class OrderLogger {
public:
    // Starts the "order-logger" thread writing to the SQLite database at `db_path`. The only
    // failure is the thread not starting: "Failed to spawn order-logger thread: {}".
    static std::expected<OrderLogger, std::string> start(const std::filesystem::path& db_path);

    // Queues a deep copy of `orders` for `account`; nothing when the list is empty. Never blocks,
    // never touches the database; a journal that has stopped simply drops them.
    void log_orders(std::string_view account, const std::vector<Order>& orders) const;

    // Asks the thread to stop after the events queued before this one.
    void shutdown() const;

private:
    explicit OrderLogger(Sender<LogEvent> sender) : sender_(std::move(sender)) {}

    Sender<LogEvent> sender_;
};

// The journal's place is the core's (XDG_DATA_HOME, else under HOME).
using pelbrook::default_journal_path;

// The journal thread's body: sets up the database, then writes events until `Shutdown` or until
// every sender is gone. Returns why it ended ("" after a normal end). Set-up failures and failed
// inserts also go to the debug log.
std::string logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events);

}  // namespace pelbrook::tui
