/*
 * Opens the journal's SQLite database and writes orders into it. open creates the directory and
 * the file, switches to write-ahead logging and creates the table under a long lock wait, then
 * leaves the caller's shorter wait in place for writes. write prepares the insert once and keeps
 * it, takes the write lock with BEGIN IMMEDIATE, and wraps each order in a savepoint so that a
 * refused row is undone alone. A lock or a failed commit rolls the whole event back and is
 * reported as Busy or Failed; a refusal that ends the transaction is reported as Again.
 */
#include "tui/src/journal/order_logger_db.hpp"

#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace pelbrook::tui {
namespace {

// INSERT OR REPLACE keys on UNIQUE(order_id, version). SQLite treats NULLs in a UNIQUE pair as
// distinct, so rows with a null order_id or version never replace one another; datetime('now') is
// UTC.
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

// Parameters ?1 to ?17 follow the column list and bind_order's indexes. A replace deletes the old
// row and inserts a new one, so the row gets a new id and a new logged_at.
constexpr const char* kInsert = R"(INSERT OR REPLACE INTO orders (
            account_id, order_id, order_chain_id, version,
            instrument, side, order_type, status, final_status,
            quantity, limit_price, average_price, filled_quantity,
            tif, issue_time, transaction_time, raw_json
        ) VALUES (
            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17
        ))";

// Runs `sql` as a batch; the error text on failure.
std::optional<std::string> execute_batch(sqlite3* db, const char* sql) {
    // sqlite3_exec allocates the message with SQLite's allocator, so it is copied and then freed;
    // sqlite3_free(nullptr) does nothing, and errmsg covers a failure that leaves no message.
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return text;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes. bind_order's raw_json is local and is gone before
// sqlite3_step runs, so the copy is needed.
int bind_text(sqlite3_stmt* s, int index, const std::optional<std::string>& value) {
    if (!value) return sqlite3_bind_null(s, index);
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
    // A JSON writer that throws still lets the row be written: raw_json is stored as an empty
    // string, not NULL.
    std::string raw_json;
    try {
        raw_json = write_order_json(order);
    } catch (const std::exception&) {
        raw_json.clear();
    }
    // Every bind runs, left to right in the braced list, before any result is checked; index 9
    // stores finalStatus as 1, 0 or NULL.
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

// Setting the database up waits longer on a lock than a write does: a write is tried again,
// a set-up that fails leaves the session without a journal.
constexpr std::chrono::milliseconds kSetupLockWait{5000};

// Extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY.
bool is_busy(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs one statement without results; SQLite's code.
int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

std::expected<JournalDb, std::string> JournalDb::open(const std::filesystem::path& path,
                                                      std::chrono::milliseconds lock_wait) {
    // A bare file name has no parent and skips this step; create_directories does not count an
    // existing directory as an error.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(fmt::format("Failed to create DB directory: {}", ec.message()));
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is owned at once, so it is closed on every return below; sqlite3_open_v2 usually
    // allocates a handle even when the open fails.
    JournalDb journal{std::unique_ptr<sqlite3, CloseDatabase>(raw)};
    if (opened != SQLITE_OK) {
        return std::unexpected(fmt::format("Failed to open orders DB: {}",
                                           raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(raw, static_cast<int>(kSetupLockWait.count()));
    if (auto problem = execute_batch(raw, "PRAGMA journal_mode=WAL;")) {
        return std::unexpected(fmt::format("Failed to set WAL mode: {}", *problem));
    }
    if (auto problem = execute_batch(raw, kCreateTable)) {
        return std::unexpected(fmt::format("Failed to create orders table: {}", *problem));
    }
    sqlite3_busy_timeout(raw, static_cast<int>(lock_wait.count()));
    return journal;
}

// When preparation fails, insert_ stays empty, so the next write tries again; finalizing a null
// statement does nothing.
bool JournalDb::prepare() {
    if (insert_) return true;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_.get(), kInsert, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    insert_.reset(statement);
    return true;
}

void JournalDb::roll_back() {
    // A rollback is issued only while a transaction is open, since autocommit is off inside one.
    if (!sqlite3_get_autocommit(db_.get())) execute(db_.get(), "ROLLBACK");
}

JournalWrite JournalDb::write(const std::string& account, const std::vector<Order>& orders,
                              const std::vector<bool>& skip) {
    sqlite3* db = db_.get();
    // errmsg is read before roll_back because the ROLLBACK can replace the connection's message.
    auto stopped = [&](int code) {
        JournalWrite result{
            is_busy(code) ? JournalWrite::Kind::Busy : JournalWrite::Kind::Failed, sqlite3_errmsg(db), {}};
        roll_back();
        return result;
    };
    if (!prepare()) return stopped(sqlite3_errcode(db));
    // IMMEDIATE takes the write lock now, so a locked database shows here and nothing later
    // in the transaction has to wait for it.
    if (const int code = execute(db, "BEGIN IMMEDIATE"); code != SQLITE_OK) return stopped(code);

    JournalWrite result;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // A skip list shorter than orders leaves the remaining orders in.
        if (i < skip.size() && skip[i]) continue;
        if (const int code = execute(db, "SAVEPOINT journal_order"); code != SQLITE_OK) return stopped(code);
        sqlite3_stmt* s = insert_.get();
        int code = bind_order(s, account, orders[i]);
        if (code == SQLITE_OK) {
            // SQLITE_DONE is the success of an insert and is folded into SQLITE_OK.
            code = sqlite3_step(s);
            if (code == SQLITE_DONE) code = SQLITE_OK;
        }
        // The message is taken before the reset, which can set another one.
        const std::string error = code == SQLITE_OK ? std::string() : sqlite3_errmsg(db);
        // The statement is reset and cleared after success and failure alike, so the next order
        // starts with no values left over.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (code == SQLITE_OK) {
            execute(db, "RELEASE journal_order");
            continue;
        }
        // A lock found partway through rolls back the orders already inserted in this event as
        // well; Busy means the whole event is written again.
        if (is_busy(code)) return stopped(code);
        result.refused.emplace_back(i, error);
        // Some errors make SQLite roll back the whole transaction on its own, which shows as
        // autocommit on. The earlier orders are lost with it, and Again returns the refused index
        // so the caller can write the others again.
        if (sqlite3_get_autocommit(db)) {
            result.kind = JournalWrite::Kind::Again;
            return result;
        }
        // ROLLBACK TO undoes only this order and RELEASE drops its savepoint; the transaction
        // stays open for the rest.
        execute(db, "ROLLBACK TO journal_order");
        execute(db, "RELEASE journal_order");
    }
    if (const int code = execute(db, "COMMIT"); code != SQLITE_OK) {
        // The refusals already found are kept on a failed commit, so the caller still knows which
        // orders the database turned down.
        auto failed = stopped(code);
        failed.refused = std::move(result.refused);
        return failed;
    }
    return result;
}

}  // namespace pelbrook::tui
