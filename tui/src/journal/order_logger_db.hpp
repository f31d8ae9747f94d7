#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/src/types.hpp"

namespace pelbrook::tui {

// What became of one attempt to write an event's orders.
struct JournalWrite {
    enum class Kind {
        Committed,  // every order not refused is in the database
        Busy,       // another connection holds the database: nothing was written, try again
        Failed,     // the transaction itself failed: nothing was written
        Again,      // a refused order took the transaction with it: write the rest again
    };
    Kind kind = Kind::Committed;
    // Busy, Failed: SQLite's text.
    std::string error;
    // Orders the database refused (index into the list, SQLite's text); the others are unharmed.
    std::vector<std::pair<std::size_t, std::string>> refused;
};

// The journal's connection and its insert statement, prepared on first use and kept.
class JournalDb {
public:
    // Opens (creating it and its directory) the database at `path` in write-ahead-log mode with the
    // orders table. A locked database makes a statement wait up to `lock_wait` before it
    // gives up with SQLITE_BUSY. The end text on failure ("Failed to open orders DB: ...").
    static std::expected<JournalDb, std::string> open(const std::filesystem::path& path,
                                                      std::chrono::milliseconds lock_wait);

    // Writes the orders of one event, attributed to `account`, in one transaction with a
    // savepoint per order: one commit (one sync) for the event, and an order the database
    // refuses loses no other. Orders whose `skip` flag is set are left out.
    JournalWrite write(const std::string& account, const std::vector<Order>& orders,
                       const std::vector<bool>& skip);

private:
    struct CloseDatabase {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    explicit JournalDb(std::unique_ptr<sqlite3, CloseDatabase> db) : db_(std::move(db)) {}

    bool prepare();
    void roll_back();

    std::unique_ptr<sqlite3, CloseDatabase> db_;
    // Declared after db_: finalized before the connection closes.
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> insert_;
};

}  // namespace pelbrook::tui
