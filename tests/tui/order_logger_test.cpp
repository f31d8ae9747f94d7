/*
 * Order-journal tests: orders travel as events over a channel to logger_thread, which writes them
 * into an SQLite file, and OrderLogger runs that loop on its own thread. Some tests drive
 * logger_thread on the test thread through journal(), reserving each event's row count in a
 * JournalState before sending and reading its problems afterwards; others start an OrderLogger and
 * call log_orders, shutdown, wait_until_stopped and take_problem. Results are checked through
 * separate connections, while WriteLockHolder and a forked reader act as other programs sharing
 * the file. Each test gets its own temporary directory, under which the journal must create its
 * own subdirectories.
 */
#include "tui/src/journal/order_logger.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/src/types.hpp"
#include "tests/tui/sync_counting_vfs.hpp"
#include "tui/src/log/debug_log.hpp"

namespace pelbrook::tui {
namespace {

namespace fs = std::filesystem;

// A reader of a journal file through its own connection.
class JournalReader {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so a missing journal file fails the test
    // instead of creating an empty database.
    explicit JournalReader(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
        }
    }
    ~JournalReader() { sqlite3_close_v2(db_); }
    // The destructor closes the handle, so a copy would close it twice.
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Every row of `sql`, each column as text ("NULL" for SQL NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* s = nullptr;
        // A statement that fails to prepare marks the test failed and yields no rows instead of
        // stepping a null statement.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        // Any result other than SQLITE_ROW ends the loop, so an error partway through returns the
        // rows read so far.
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* text = sqlite3_column_text(s, i);
                // Column text turns integers and reals into their text form, which is why
                // expectations such as "3" and "1000.0" are strings; SQL NULL gives a null
                // pointer, stored as "NULL".
                row.emplace_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return out;
    }

    std::string one(const std::string& sql) {
        auto all = rows(sql);
        return all.empty() || all.front().empty() ? "<none>" : all.front().front();
    }

    // The raw handle, for statements run with sqlite3_exec such as creating a trigger.
    sqlite3* db() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Only id, version and status are set; every other field keeps its default.
Order order_with(std::optional<std::string> id, std::optional<std::int64_t> version, std::string status) {
    Order order;
    order.orderId = std::move(id);
    order.version = version;
    order.status = std::move(status);
    return order;
}

class OrderLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array; the journal
        // path lies two directories below it, which do not exist yet.
        char pattern[] = "/tmp/pelbrook-journal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        db_path_ = dir_ / "share" / "pelbrook" / "orders.db";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Queues `events` followed by Shutdown and runs the journal to the end on this thread; the
    // problems it reported are kept in `problems_`.
    std::string journal(std::vector<LogEvent> events) {
        auto [sender, receiver] = channel<LogEvent>();
        JournalState state(JournalOptions{});
        for (auto& event : events) {
            // Each Orders event reserves its order count in the state before it is sent.
            if (const auto* orders = std::get_if<log_event::Orders>(&event))
                state.reserve(orders->orders.size());
            sender.send(std::move(event));
        }
        // Shutdown is queued last, so logger_thread writes everything before it and returns on
        // this thread; the result is "" for a normal end or the reason the journal stopped.
        sender.send(log_event::Shutdown{});
        const std::string ended = logger_thread(db_path_, std::move(receiver), state);
        // Cleared first, so `problems_` holds only this run's reports.
        problems_.clear();
        while (auto problem = state.take_problem()) problems_.push_back(std::move(*problem));
        return ended;
    }

    // A started journal with short waits, so that tests of a locked database stay quick.
    OrderLogger started(JournalOptions options = quick_options()) {
        auto logger = OrderLogger::start(db_path_, options);
        EXPECT_TRUE(logger.has_value());
        return std::move(*logger);
    }
    // Each lock attempt waits 20 ms, a one-hour report delay keeps other tests from a lock report,
    // and the 300 ms drain limit bounds how long shutdown keeps trying.
    static JournalOptions quick_options() {
        JournalOptions options;
        options.lock_wait = std::chrono::milliseconds(20);
        options.lock_report_after = std::chrono::hours(1);
        options.drain_limit = std::chrono::milliseconds(300);
        return options;
    }

    std::string count_rows() { return JournalReader(db_path_).one("SELECT COUNT(*) FROM orders"); }

    // Waits until the journal holds `rows` rows; the generous bound only guards against a hang.
    // The file may not exist yet, so this reader stays quiet where JournalReader would fail.
    void wait_for_rows(int rows) {
        // Yields −1 when the file or table is not there yet, a value no real count matches.
        auto count = [&] {
            sqlite3* db = nullptr;
            int n = -1;
            if (sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                // A read that meets the journal mid-write waits up to a second instead of failing.
                sqlite3_busy_timeout(db, 1000);
                sqlite3_stmt* s = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM orders", -1, &s, nullptr) == SQLITE_OK &&
                    sqlite3_step(s) == SQLITE_ROW) {
                    n = sqlite3_column_int(s, 0);
                }
                sqlite3_finalize(s);
            }
            // Closed whether or not the open succeeded, since a failed open can still leave a
            // handle.
            sqlite3_close_v2(db);
            return n;
        };
        // Up to 2000 polls 5 ms apart, about ten seconds, before the assertion decides.
        for (int i = 0; i < 2000 && count() != rows; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(count(), rows);
    }

    fs::path dir_;
    fs::path db_path_;
    std::vector<std::string> problems_;
};

// Ids are prefix0, prefix1 …, all at version 1 and status NEW.
std::vector<Order> numbered_orders(const std::string& prefix, int count) {
    std::vector<Order> orders;
    for (int i = 0; i < count; ++i) orders.push_back(order_with(prefix + std::to_string(i), 1, "NEW"));
    return orders;
}

// Another connection holding the journal's write lock, as a second program writing to it would.
class WriteLockHolder {
public:
    // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT; the file must
    // already exist, so the tests write a first event before creating this.
    explicit WriteLockHolder(const fs::path& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLockHolder() {
        release();
        sqlite3_close_v2(db_);
    }
    // Commits only while a transaction is open, so an explicit release followed by the destructor
    // commits once.
    void release() {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_ = nullptr;
};

TEST_F(OrderLoggerTest, WritesEveryColumnOfAnOrder) {
    Order order;
    order.account = "ORDER-OWN-ACCOUNT";
    order.orderId = "77";
    order.orderChainId = "chain-1";
    order.version = 3;
    order.instrument = "EURUSD";
    order.side = "BUY";
    order.type = "LIMIT";
    order.status = "WORKING";
    order.finalStatus = true;
    order.quantity = 1000.0;
    order.limitPrice = 1.0825;
    order.averagePrice = 1.08;
    order.filledQuantity = 250.5;
    order.tif = "GTC";
    order.timeInForce = "DAY";
    order.issueTime = "2024-01-02T03:04:05Z";
    order.transactionTime = "2024-01-02T03:04:06Z";

    // The row's account_id comes from the event, not the order; the order's own account survives
    // only inside raw_json, as the check below confirms.
    ASSERT_EQ(journal({log_event::Orders{"EVENT-ACCOUNT", {order}}}), "");

    JournalReader reader(db_path_);
    const auto rows = reader.rows(
        "SELECT account_id, order_id, order_chain_id, version, instrument, side, order_type, status, "
        "final_status, quantity, limit_price, average_price, filled_quantity, tif, issue_time, "
        "transaction_time, raw_json, typeof(version), typeof(final_status), typeof(quantity) FROM orders");
    ASSERT_EQ(rows.size(), 1u);
    // Version and final status are stored as integers (true as 1) and quantity as a real; the tif
    // column takes order.tif, not timeInForce.
    const std::vector<std::string> expected = {"EVENT-ACCOUNT",
                                               "77",
                                               "chain-1",
                                               "3",
                                               "EURUSD",
                                               "BUY",
                                               "LIMIT",
                                               "WORKING",
                                               "1",
                                               "1000.0",
                                               "1.0825",
                                               "1.08",
                                               "250.5",
                                               "GTC",
                                               "2024-01-02T03:04:05Z",
                                               "2024-01-02T03:04:06Z",
                                               write_order_json(order),
                                               "integer",
                                               "integer",
                                               "real"};
    EXPECT_EQ(rows.front(), expected);
    EXPECT_NE(rows.front()[16].find("ORDER-OWN-ACCOUNT"), std::string::npos);
    // logged_at equals datetime(logged_at) only when it is already in SQLite's canonical date-time
    // form.
    const std::string logged_at = reader.one("SELECT logged_at FROM orders");
    EXPECT_EQ(logged_at, reader.one("SELECT datetime(logged_at) FROM orders"))
        << "logged_at is YYYY-MM-DD HH:MM:SS";
}

TEST_F(OrderLoggerTest, AbsentValuesAreNullAndAnEmptyAccountStaysEmpty) {
    Order unfinished = order_with("1", 1, "NEW");
    unfinished.finalStatus = false;
    ASSERT_EQ(journal({log_event::Orders{"", {Order{}, unfinished}}}), "");

    JournalReader reader(db_path_);
    const auto rows = reader.rows(
        "SELECT account_id, order_id, order_chain_id, version, instrument, side, order_type, status, "
        "final_status, quantity, limit_price, average_price, filled_quantity, tif, issue_time, "
        "transaction_time, typeof(account_id) FROM orders ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // All sixteen columns are NULL except account_id, which keeps the event's empty string as
    // text.
    std::vector<std::string> all_null(16, "NULL");
    all_null[0] = "";
    all_null.push_back("text");
    EXPECT_EQ(rows[0], all_null);
    // A false final status is stored as 0, not NULL.
    EXPECT_EQ(rows[1][8], "0");
}

// Rows are keyed by order id and version: 77/v3 sent twice leaves one row (the later, account B),
// 77/v4 adds a second, and orders with no id, or with an id but no version, get a new row every
// time, two each here.
TEST_F(OrderLoggerTest, OneRowPerOrderVersionAndAlwaysANewRowWithoutAnId) {
    ASSERT_EQ(
        journal({
            log_event::Orders{"A", {order_with("77", 3, "WORKING"), order_with(std::nullopt, 3, "x")}},
            log_event::Orders{"B", {order_with("77", 3, "FILLED"), order_with(std::nullopt, 3, "x")}},
            log_event::Orders{"A", {order_with("77", 4, "FILLED"), order_with("ib-5", std::nullopt, "y")}},
            log_event::Orders{"A", {order_with("ib-5", std::nullopt, "y")}},
        }),
        "");

    JournalReader reader(db_path_);
    EXPECT_EQ(reader.rows("SELECT account_id, status FROM orders WHERE order_id = '77' AND version = 3"),
              (std::vector<std::vector<std::string>>{{"B", "FILLED"}}));
    // The replacing 77/v3 row has a larger id than the first null-id row, which came after the
    // original 77/v3 row, so the later version was inserted as a new row rather than updated in
    // place.
    EXPECT_EQ(reader.one("SELECT id > (SELECT MIN(id) FROM orders WHERE order_id IS NULL) FROM orders WHERE "
                         "order_id = '77' AND version = 3"),
              "1")
        << "the replacing row gets a new, larger id";
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders WHERE order_id = '77'"), "2");
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders WHERE order_id IS NULL"), "2");
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders WHERE order_id = 'ib-5'"), "2");
}

TEST_F(OrderLoggerTest, ShutdownComesAfterTheEventsQueuedBeforeIt) {
    auto [sender, receiver] = channel<LogEvent>();
    JournalState state(JournalOptions{});
    state.reserve(4);
    for (int i = 0; i < 3; ++i) {
        sender.send(log_event::Orders{"A", {order_with(std::to_string(i), 1, "NEW")}});
    }
    sender.send(log_event::Shutdown{});
    // This event follows Shutdown, so it is never written even though four rows were reserved.
    sender.send(log_event::Orders{"A", {order_with("after", 1, "NEW")}});
    ASSERT_EQ(logger_thread(db_path_, std::move(receiver), state), "");

    JournalReader reader(db_path_);
    EXPECT_EQ(reader.rows("SELECT order_id FROM orders ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"2"}}));
}

TEST_F(OrderLoggerTest, EndsWhenEverySenderIsGoneAfterWritingTheQueue) {
    auto [sender, receiver] = channel<LogEvent>();
    JournalState state(JournalOptions{});
    state.reserve(1);
    sender.send(log_event::Orders{"A", {order_with("1", 1, "NEW")}});
    { auto dropped = std::move(sender); }
    ASSERT_EQ(logger_thread(db_path_, std::move(receiver), state), "");
    JournalReader reader(db_path_);
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders"), "1");
}

// Batch B repeats batch A's ids and versions, so each B row replaces an A row: 400 rows, all B;
// the second journal() call reopens the file and adds one, making 401.
TEST_F(OrderLoggerTest, WritesManyOrdersAndKeepsThemAcrossRestarts) {
    std::vector<Order> batch;
    for (int i = 0; i < 400; ++i) batch.push_back(order_with(std::to_string(i), 1, "NEW"));
    ASSERT_EQ(journal({log_event::Orders{"A", batch}, log_event::Orders{"B", batch}}), "");
    ASSERT_EQ(journal({log_event::Orders{"C", {order_with("new", 1, "NEW")}}}), "");

    JournalReader reader(db_path_);
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders"), "401");
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders WHERE account_id = 'B'"), "400");
}

// SQLite reports the write-ahead-log mode as "wal".
TEST_F(OrderLoggerTest, UsesWriteAheadLogging) {
    ASSERT_EQ(journal({log_event::Orders{"A", {order_with("1", 1, "NEW")}}}), "");
    JournalReader reader(db_path_);
    EXPECT_EQ(reader.one("PRAGMA journal_mode"), "wal");
}

// Another process keeps a read transaction open on the journal while it is written: in
// write-ahead-log mode neither waits for the other.
TEST_F(OrderLoggerTest, AnotherProcessReadsWhileTheJournalWrites) {
    // A first row makes the file exist and gives the child a count of 1 to see.
    ASSERT_EQ(journal({log_event::Orders{"A", {order_with("first", 1, "NEW")}}}), "");

    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    // The child opens its own connection after the fork, so no SQLite handle is shared across
    // processes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        auto count = [&] {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM orders", -1, &s, nullptr);
            const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
            sqlite3_finalize(s);
            return n;
        };
        // The first count inside BEGIN fixes the child's read snapshot, so its second count stays
        // 1 after the parent writes three rows; only after COMMIT does a fresh read see 4.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const int before = count();
        // Handshake: the child signals once its snapshot is open and then blocks until the parent,
        // having written, sends a byte back.
        char signal = 'r';
        (void)!::write(to_parent[1], &signal, 1);
        (void)!::read(to_child[0], &signal, 1);
        const int inside = count();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The exit status is 0 for counts 1, 1 and 4, otherwise 10 plus the final count, so the
        // status carries what was seen.
        const int after = count();
        sqlite3_close(db);
        ::_exit(before == 1 && inside == 1 && after == 4 ? 0 : 10 + after);
    }

    char signal = 0;
    // Blocks until the child holds its snapshot, so the writes below happen during its read
    // transaction.
    ASSERT_EQ(::read(to_parent[0], &signal, 1), 1);
    // With the reader's transaction still open, three more inserts must commit.
    ASSERT_EQ(journal({log_event::Orders{
                  "A", {order_with("a", 1, "NEW"), order_with("b", 1, "NEW"), order_with("c", 1, "NEW")}}}),
              "");
    {
        JournalReader reader(db_path_);
        EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders"), "4");
    }
    // Lets the child take its second and third counts.
    ASSERT_EQ(::write(to_child[1], &signal, 1), 1);
    int status = 0;
    // waitpid reaps the child, and its status must show a normal exit with code 0.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader saw the wrong counts";
}

// One order the database refuses must not keep the rest of its event, or later events, out of the
// journal, whether the refusal undoes only its statement or the whole transaction; the refusal
// is reported.
TEST_F(OrderLoggerTest, ARefusedOrderLosesNoOther) {
    // Reports are also written to this debug log, checked after the loop.
    const fs::path log = dir_ / "debug.log";
    init_debug_log(log.string());
    // ABORT undoes only the failing statement, FAIL stops it but keeps its earlier changes, and
    // ROLLBACK undoes the whole transaction; each mode must still leave every good order written.
    for (const std::string raise : {"ABORT", "FAIL", "ROLLBACK"}) {
        // Each mode starts from a fresh database: journal({}) creates it with an empty orders
        // table so the trigger can be attached.
        fs::remove_all(db_path_.parent_path());
        ASSERT_EQ(journal({}), "");
        {
            JournalReader setup(db_path_);
            const std::string trigger =
                "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_id = 'bad' "
                "BEGIN SELECT RAISE(" +
                raise + ", 'refused by test'); END;";
            ASSERT_EQ(sqlite3_exec(setup.db(), trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // The refused order sits between two good ones in one event, with a later event after it.
        ASSERT_EQ(journal({log_event::Orders{"A",
                                             {order_with("good-1", 1, "NEW"), order_with("bad", 1, "NEW"),
                                              order_with("good-2", 1, "NEW")}},
                           log_event::Orders{"A", {order_with("good-3", 1, "NEW")}}}),
                  "");

        JournalReader reader(db_path_);
        EXPECT_EQ(reader.rows("SELECT order_id FROM orders ORDER BY id"),
                  (std::vector<std::vector<std::string>>{{"good-1"}, {"good-2"}, {"good-3"}}))
            << raise;
        // Exactly one report per mode, for the single refused row.
        EXPECT_EQ(problems_, std::vector<std::string>{"Journal: 1 row not written: refused by test"})
            << raise;
    }
    std::ifstream in(log);
    const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Entries in the debug log carry the "order logger: " prefix.
    EXPECT_NE(logged.find("order logger: Journal: 1 row not written: refused by test\n"), std::string::npos)
        << logged;
}

// Another program holds the journal's write lock far longer than one attempt waits: nothing is
// lost, the long lock is reported once, and every row arrives once the lock is released.
TEST_F(OrderLoggerTest, ALockedDatabaseDelaysRowsButLosesNone) {
    // The file must exist with one row before the other program takes the lock.
    ASSERT_EQ(journal({log_event::Orders{"A", {order_with("before", 1, "NEW")}}}), "");
    WriteLockHolder other_program(db_path_);
    JournalOptions options = quick_options();
    options.lock_report_after = std::chrono::milliseconds(100);
    // Reporting after 100 ms lets the lock report appear quickly while every attempt fails.
    OrderLogger logger = started(options);
    // Six events of three orders queue 18 rows behind the lock.
    for (int event = 0; event < 6; ++event)
        logger.log_orders("A", numbered_orders(fmt::format("e{}-", event), 3));

    std::optional<std::string> problem;
    while (!(problem = logger.take_problem())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(*problem, "Journal: the database is locked; 18 rows waiting");
    // Only the row written before the lock is in the file.
    EXPECT_EQ(count_rows(), "1");

    // Released before shutdown, so the drain can write all 18 rows: 1 + 18 = 19.
    other_program.release();
    logger.shutdown();
    ASSERT_TRUE(logger.wait_until_stopped(std::chrono::seconds(30)));
    EXPECT_EQ(count_rows(), "19");
    // The lock was reported once; after a full drain nothing else is reported.
    EXPECT_EQ(logger.take_problem(), std::nullopt);
}

// A quit while the database stays locked ends the journal at the drain limit and says exactly how
// many rows never arrived, on the screen's problem line and on standard error.
TEST_F(OrderLoggerTest, AQuitWhileLockedReportsTheRowsNotWritten) {
    // Creates the file so the lock can be taken.
    ASSERT_EQ(journal({}), "");
    WriteLockHolder other_program(db_path_);
    OrderLogger logger = started();
    // 2 + 3 = 5 rows are queued behind the lock.
    logger.log_orders("A", numbered_orders("a", 2));
    logger.log_orders("A", numbered_orders("b", 3));

    ::testing::internal::CaptureStderr();
    logger.shutdown();
    const bool stopped = logger.wait_until_stopped(std::chrono::seconds(30));
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(logger.take_problem(), "Journal: 5 rows not written: database is locked");
    EXPECT_EQ(logger.take_problem(), std::nullopt);
    EXPECT_NE(stderr_text.find("Journal: 5 rows not written: database is locked\n"), std::string::npos)
        << stderr_text;
    other_program.release();
    // None of the five rows reached the file, even after the lock is released.
    EXPECT_EQ(count_rows(), "0");
}

// A full queue never makes the caller wait: the rows that do not fit are counted and reported.
TEST_F(OrderLoggerTest, AFullQueueDropsAndReportsInsteadOfBlocking) {
    ASSERT_EQ(journal({}), "");
    WriteLockHolder other_program(db_path_);
    JournalOptions options = quick_options();
    // With room for five rows and the lock keeping the queue full, a (3) fits, b would make 6 and
    // is dropped whole, and c brings it to 5.
    options.queue_rows = 5;
    OrderLogger logger = started(options);
    logger.log_orders("A", numbered_orders("a", 3));
    logger.log_orders("A", numbered_orders("b", 3));
    logger.log_orders("A", numbered_orders("c", 2));
    // log_orders reports the drop at once, without waiting for the journal thread.
    EXPECT_EQ(logger.take_problem(), "Journal: 3 rows not written: the journal's queue is full");
    EXPECT_EQ(logger.take_problem(), std::nullopt);

    other_program.release();
    logger.shutdown();
    ASSERT_TRUE(logger.wait_until_stopped(std::chrono::seconds(30)));
    JournalReader reader(db_path_);
    EXPECT_EQ(reader.one("SELECT group_concat(order_id, ',') FROM (SELECT order_id FROM orders ORDER BY id)"),
              "a0,a1,a2,c0,c1");
}

// The orders of one event are one transaction: fifty orders cost one sync, not fifty.
TEST_F(OrderLoggerTest, AnEventOfFiftyOrdersSyncsOnce) {
    testing::SyncCountingVfs vfs;
    OrderLogger logger = started();
    logger.log_orders("A", numbered_orders("first", 1));
    // Waiting for the first row keeps opening the file and its first write out of the count.
    wait_for_rows(1);
    const int before = vfs.syncs();
    logger.log_orders("A", numbered_orders("o", 50));
    wait_for_rows(51);
    // The 50 orders of one event cost a single sync.
    EXPECT_EQ(vfs.syncs() - before, 1);
    logger.shutdown();
    ASSERT_TRUE(logger.wait_until_stopped(std::chrono::seconds(30)));
}

TEST_F(OrderLoggerTest, AJournalThatCannotOpenIsReported) {
    const fs::path log = dir_ / "debug.log";
    init_debug_log(log.string());
    fs::create_directories(dir_ / "share");
    // A regular file where a directory must be created makes the journal fail before any database
    // exists.
    std::ofstream(dir_ / "share" / "pelbrook") << "a file where the directory should be";

    const std::string ended = journal({log_event::Orders{"A", {order_with("1", 1, "NEW")}}});
    // rfind at position 0 tests that `ended` starts with the prefix.
    EXPECT_EQ(ended.rfind("Failed to create DB directory: ", 0), 0u) << ended;
    // The failure becomes a single problem wrapping the reason.
    EXPECT_EQ(problems_, std::vector<std::string>{"Journal: orders are not being recorded: " + ended});
    EXPECT_FALSE(fs::exists(db_path_));
    std::ifstream in(log);
    const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(logged.find("order logger: Journal: orders are not being recorded: " + ended + "\n"),
              std::string::npos)
        << logged;

    // Started as a thread, the journal's failure leaves its caller working and reaches the screen.
    OrderLogger logger = started();
    ASSERT_TRUE(logger.wait_until_stopped(std::chrono::seconds(30)));
    EXPECT_EQ(logger.take_problem(), "Journal: orders are not being recorded: " + ended);
    // log_orders and shutdown on a stopped journal still return, and no file appears.
    logger.log_orders("A", {order_with("1", 1, "NEW")});
    logger.shutdown();
    EXPECT_FALSE(fs::exists(db_path_));
}

TEST_F(OrderLoggerTest, StartedJournalWritesOnItsOwnNamedThread) {
    auto logger = OrderLogger::start(db_path_);
    ASSERT_TRUE(logger.has_value()) << logger.error();
    // The empty batch adds no row; only the two orders below are counted.
    logger->log_orders("A", {});
    logger->log_orders("A", {order_with("1", 1, "NEW"), order_with("2", 1, "NEW")});

    // Linux lists each thread of the process under /proc/self/task, with its name in the comm
    // file.
    auto thread_named = [](const std::string& name) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string text;
            std::getline(comm, text);
            if (text == name) return true;
        }
        return false;
    };
    while (!thread_named("order-logger")) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Shutdown lets the named thread finish; the loop below waits until it is gone before reading.
    logger->shutdown();
    while (thread_named("order-logger")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    JournalReader reader(db_path_);
    EXPECT_EQ(reader.one("SELECT COUNT(*) FROM orders"), "2");
}

TEST(DefaultJournalPathTest, LivesUnderHomeOrTheWorkingDirectory) {
    const char* home = std::getenv("HOME");
    // HOME is saved and restored afterwards, or stays unset if it was unset before.
    const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;

    ::setenv("HOME", "/home/trader", 1);
    // With HOME set the path is HOME/.local/share/…/orders.db; without it the same path starts at
    // ".".
    EXPECT_EQ(default_journal_path(), fs::path("/home/trader/.local/share/pelbrook/orders.db"));
    ::unsetenv("HOME");
    EXPECT_EQ(default_journal_path(), fs::path("./.local/share/pelbrook/orders.db"));

    if (saved) ::setenv("HOME", saved->c_str(), 1);
}

}  // namespace
}  // namespace pelbrook::tui
