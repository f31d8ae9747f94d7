/*
 * Journals broker orders to SQLite on a detached thread. OrderLogger::start spawns it and keeps
 * only the queue's sending end, so log_orders and shutdown just enqueue. logger_thread opens the
 * database, then hands each Orders event to Journal::write, which binds each order to one prepared
 * INSERT OR REPLACE and steps it, logging failures instead of stopping. The thread ends on
 * Shutdown or once every sender is gone.
 */
#include "tui/src/order_logger.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "tui/src/debug_log.hpp"

namespace pelbrook::tui {
namespace {

// A repeated order_id and version replaces its row; as SQLite never treats NULLs as equal here,
// orders lacking either are always added as new rows.
constexpr const char* kCreateTable = R"(CREATE TABLE IF NOT EXISTS orders (
            id               INTEGER PRIMARY KEY AUTOINCREMENT,
            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),
            account_id       TEXT,
            order_id         TEXT,
            order_chain_id   TEXT,
            version          INTEGER,
            instrument       TEXT,
            side             TEXT,
            order_type       TEXT,
            status           TEXT,
            final_status     INTEGER,
            quantity         REAL,
            limit_price      REAL,
            average_price    REAL,
            filled_quantity  REAL,
            tif              TEXT,
            issue_time       TEXT,
            transaction_time TEXT,
            raw_json         TEXT,
            UNIQUE(order_id, version)
        );)";

// REPLACE deletes the old row and inserts anew, so id and logged_at come from the latest write;
// ?1..?17 match bind_order's indices.
constexpr const char* kInsert = R"(INSERT OR REPLACE INTO orders (
            account_id, order_id, order_chain_id, version,
            instrument, side, order_type, status, final_status,
            quantity, limit_price, average_price, filled_quantity,
            tif, issue_time, transaction_time, raw_json
        ) VALUES (
            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17
        ))";

// A locked database is retried for up to 5000 ms before a write fails.
constexpr int kBusyWaitMs = 5000;

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Runs `sql` as a batch; the error text on failure.
std::optional<std::string> execute_batch(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    // sqlite3_exec may leave no message, hence the connection's last error as fallback.
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return text;
}

int bind_text(sqlite3_stmt* s, int index, const std::optional<std::string>& value) {
    if (!value) return sqlite3_bind_null(s, index);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as raw_json is a local of bind_order gone
    // before sqlite3_step runs.
    return sqlite3_bind_text64(s, index, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int bind_real(sqlite3_stmt* s, int index, const std::optional<double>& value) {
    return value ? sqlite3_bind_double(s, index, *value) : sqlite3_bind_null(s, index);
}

int bind_integer(sqlite3_stmt* s, int index, const std::optional<std::int64_t>& value) {
    return value ? sqlite3_bind_int64(s, index, *value) : sqlite3_bind_null(s, index);
}

// Binds one order's 17 parameters; the first failing SQLite code, or SQLITE_OK.
int bind_order(sqlite3_stmt* s, const std::string& account, const Order& order) {
    std::string raw_json;
    try {
        raw_json = write_order_json(order);
    } catch (const std::exception&) {
        // An order that cannot be serialized is still written, with empty raw_json text rather
        // than NULL.
        raw_json.clear();
    }
    // All seventeen binds run before any code is checked; the first failing one is returned.
    const int codes[] = {
        bind_text(s, 1, account),
        bind_text(s, 2, order.orderId),
        bind_text(s, 3, order.orderChainId),
        bind_integer(s, 4, order.version),
        bind_text(s, 5, order.instrument),
        bind_text(s, 6, order.side),
        bind_text(s, 7, order.type),
        bind_text(s, 8, order.status),
        order.finalStatus ? sqlite3_bind_int(s, 9, *order.finalStatus ? 1 : 0) : sqlite3_bind_null(s, 9),
        bind_real(s, 10, order.quantity),
        bind_real(s, 11, order.limitPrice),
        bind_real(s, 12, order.averagePrice),
        bind_real(s, 13, order.filledQuantity),
        bind_text(s, 14, order.tif),
        bind_text(s, 15, order.issueTime),
        bind_text(s, 16, order.transactionTime),
        bind_text(s, 17, raw_json),
    };
    for (const int code : codes) {
        if (code != SQLITE_OK) return code;
    }
    return SQLITE_OK;
}

// The connection and its insert statement, prepared on first use and kept.
class Journal {
public:
    explicit Journal(Database db) : db_(std::move(db)) {}

    void write(const log_event::Orders& event) {
        if (!insert_) {
            sqlite3_stmt* statement = nullptr;
            // A failed prepare drops this event's orders and is retried on the next event, since
            // insert_ stays empty.
            if (sqlite3_prepare_v3(db_.get(), kInsert, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
                SQLITE_OK) {
                debug_log("order logger: failed to prepare the insert: {}", sqlite3_errmsg(db_.get()));
                sqlite3_finalize(statement);
                return;
            }
            insert_.reset(statement);
        }
        // Each order is written on its own: one that fails does not keep the others out.
        for (const Order& order : event.orders) {
            sqlite3_stmt* s = insert_.get();
            int code = bind_order(s, event.account, order);
            // Anything but SQLITE_DONE, including SQLITE_BUSY after the wait, fails this one
            // order.
            if (code == SQLITE_OK) code = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
            if (code != SQLITE_OK) {
                debug_log("order logger: failed to write order {}: {}", order.orderId.value_or("(no id)"),
                          sqlite3_errmsg(db_.get()));
            }
            // Reset and cleared after every order, failed or not, so the next one inherits no
            // values.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }

private:
    Database db_;
    Statement insert_;  // declared after db_: finalized before the connection closes
};

// Opens the database and prepares it for writing; the end text on failure.
std::expected<Database, std::string> open_journal(const std::filesystem::path& db_path) {
    if (db_path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(db_path.parent_path(), ec);
        if (ec) return std::unexpected(fmt::format("Failed to create DB directory: {}", ec.message()));
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before checking, as SQLite can return a handle even when opening fails, and it must
    // still be closed.
    Database db(raw);
    if (opened != SQLITE_OK) {
        return std::unexpected(fmt::format("Failed to open orders DB: {}",
                                           raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(db.get(), kBusyWaitMs);
    // Each failing step returns early; the unique_ptr closes the connection.
    if (auto problem = execute_batch(db.get(), "PRAGMA journal_mode=WAL;")) {
        return std::unexpected(fmt::format("Failed to set WAL mode: {}", *problem));
    }
    if (auto problem = execute_batch(db.get(), kCreateTable)) {
        return std::unexpected(fmt::format("Failed to create orders table: {}", *problem));
    }
    return db;
}

}  // namespace

std::string logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events) {
    auto db = open_journal(db_path);
    if (!db) {
        debug_log("order logger: {}", db.error());
        return db.error();
    }
    Journal journal(std::move(*db));
    // recv yields nothing once every sender is gone; events queued before Shutdown are written
    // first.
    while (auto event = events.recv()) {
        if (std::holds_alternative<log_event::Shutdown>(*event)) break;
        journal.write(std::get<log_event::Orders>(*event));
    }
    return "";
}

std::expected<OrderLogger, std::string> OrderLogger::start(const std::filesystem::path& db_path) {
    auto [sender, receiver] = channel<LogEvent>();
    try {
        // Detached, so logger_thread's returned text is discarded and its failures show only in
        // the debug log.
        std::thread thread([db_path, events = std::move(receiver)]() mutable {
            pthread_setname_np(pthread_self(), "order-logger");
            logger_thread(db_path, std::move(events));
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}", e.code().message()));
    }
    return OrderLogger(std::move(sender));
}

void OrderLogger::log_orders(std::string_view account, const std::vector<Order>& orders) const {
    // The vector is copied into the event, so the caller may change it once this returns.
    if (orders.empty()) return;
    sender_.send(log_event::Orders{std::string(account), orders});
}

void OrderLogger::shutdown() const { sender_.send(log_event::Shutdown{}); }

}  // namespace pelbrook::tui
