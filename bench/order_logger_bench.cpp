// The order journal's speed: orders journaled per second through log_orders -> SQLite, beside a
// bare sqlite3 loop doing the same inserts with the same settings, and what log_orders costs the
// calling (screen) thread.
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/src/types.hpp"
#include "tui/src/journal/order_logger.hpp"

namespace {

namespace fs = std::filesystem;
using pelbrook::Order;

// Builds count working limit orders that alternate BUY and SELL, with ids counting up from 100000.
// Every optional field the bare loop dereferences (version, finalStatus) is set.
std::vector<Order> sample_orders(int count) {
    std::vector<Order> orders;
    for (int i = 0; i < count; ++i) {
        Order o;
        o.account = "ACC-1";
        o.orderId = std::to_string(100000 + i);
        o.orderChainId = o.orderId;
        o.version = 1;
        o.instrument = "EURUSD";
        o.side = i % 2 == 0 ? "BUY" : "SELL";
        o.type = "LIMIT";
        o.status = "WORKING";
        o.finalStatus = false;
        o.quantity = 1000.0;
        o.limitPrice = 1.0825;
        o.filledQuantity = 0.0;
        o.tif = "GTC";
        o.issueTime = "2024-01-02T03:04:05Z";
        o.transactionTime = "2024-01-02T03:04:05Z";
        orders.push_back(std::move(o));
    }
    return orders;
}

// Each run gets its own temporary directory, so each database starts empty.
fs::path fresh_dir() {
    char pattern[] = "/tmp/pelbrook-bench-XXXXXX";
    return ::mkdtemp(pattern);
}

constexpr int kOrders = 500;

// Creating the directory, the channel and the journal state is untimed. logger_thread then runs on
// the benchmark thread itself, with the Orders and Shutdown events already queued. The timing
// therefore covers whatever that call does with them until it returns.
void BM_JournalThroughLogOrders(benchmark::State& state) {
    const auto orders = sample_orders(kOrders);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = fresh_dir();
        auto [sender, receiver] = pelbrook::channel<pelbrook::tui::LogEvent>();
        pelbrook::tui::JournalState journal_state(pelbrook::tui::JournalOptions{});
        state.ResumeTiming();
        journal_state.reserve(orders.size());
        sender.send(pelbrook::tui::log_event::Orders{"ACC-1", orders});
        sender.send(pelbrook::tui::log_event::Shutdown{});
        pelbrook::tui::logger_thread(dir / "orders.db", std::move(receiver), journal_state);
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    // Items are iterations times 500, so the report reads as orders journaled per second.
    state.SetItemsProcessed(state.iterations() * kOrders);
}

// The same statements and settings as the journal, without the journal around them, one commit
// per insert.
void BM_BareSqliteLoop(benchmark::State& state) {
    // Opening the database, setting WAL, creating the table and preparing the statement happen
    // inside the timed span on every iteration. This matches the journal run, which also starts on
    // a fresh database each time.
    const auto orders = sample_orders(kOrders);
    const char* create =
        "CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL "
        "DEFAULT (datetime('now')), account_id TEXT, order_id TEXT, order_chain_id TEXT, version INTEGER, "
        "instrument TEXT, side TEXT, order_type TEXT, status TEXT, final_status INTEGER, quantity REAL, "
        "limit_price REAL, average_price REAL, filled_quantity REAL, tif TEXT, issue_time TEXT, "
        "transaction_time TEXT, raw_json TEXT, UNIQUE(order_id, version));";
    const char* insert =
        "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, side, "
        "order_type, status, final_status, quantity, limit_price, average_price, filled_quantity, tif, "
        "issue_time, transaction_time, raw_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, ?17)";
    // An empty optional binds NULL. SQLITE_TRANSIENT makes SQLite copy the text before the call
    // returns.
    auto text = [](sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
        if (v)
            sqlite3_bind_text(s, i, v->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, i);
    };
    auto real = [](sqlite3_stmt* s, int i, const std::optional<double>& v) {
        if (v)
            sqlite3_bind_double(s, i, *v);
        else
            sqlite3_bind_null(s, i);
    };
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = fresh_dir();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2((dir / "orders.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        // Waits up to 5000 ms on a locked database instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, create, nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // Prepared once per iteration and reused for all 500 inserts.
        sqlite3_prepare_v2(db, insert, -1, &s, nullptr);
        for (const Order& o : orders) {
            // Serialising the raw JSON is timed too, like the journal's per-order work.
            const std::string raw = pelbrook::write_order_json(o);
            sqlite3_bind_text(s, 1, "ACC-1", -1, SQLITE_TRANSIENT);
            text(s, 2, o.orderId);
            text(s, 3, o.orderChainId);
            sqlite3_bind_int64(s, 4, *o.version);
            text(s, 5, o.instrument);
            text(s, 6, o.side);
            text(s, 7, o.type);
            text(s, 8, o.status);
            sqlite3_bind_int(s, 9, *o.finalStatus ? 1 : 0);
            real(s, 10, o.quantity);
            real(s, 11, o.limitPrice);
            real(s, 12, o.averagePrice);
            real(s, 13, o.filledQuantity);
            text(s, 14, o.tif);
            text(s, 15, o.issueTime);
            text(s, 16, o.transactionTime);
            sqlite3_bind_text(s, 17, raw.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            // reset rewinds the statement for the next order. clear_bindings sets every parameter
            // back to NULL, so no value carries over from one order to the next.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        // The statement is finalized before the connection is closed.
        sqlite3_finalize(s);
        sqlite3_close(db);
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
}

// What the screen thread pays per Orders event of 100 orders: one deep copy and one send (or, once
// the queue is full, one count).
void BM_LogOrdersOnCallingThread(benchmark::State& state) {
    // The logger starts once, outside the timed loop. Each iteration hands it the same 100 orders.
    const auto orders = sample_orders(100);
    const fs::path dir = fresh_dir();
    auto logger = pelbrook::tui::OrderLogger::start(dir / "orders.db");
    for (auto _ : state) logger->log_orders("ACC-1", orders);
    // Shutdown runs after the timed loop, so draining the queue is not charged to the calling
    // thread.
    logger->shutdown();
}

// Wall time, so waits on disk writes count, not only the thread's CPU time.
BENCHMARK(BM_JournalThroughLogOrders)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
// Bounded: the journal thread cannot keep up with an endless stream.
BENCHMARK(BM_LogOrdersOnCallingThread)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
