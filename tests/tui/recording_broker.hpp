#pragma once

// A broker for front-end tests: a BrokerHandle that records every call as one line of text and
// answers from a script, a BrokerStreamer whose event channel the test feeds, and a connector
// that hands both to the program as a real connect would.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fmt/ranges.h>

#include "core/src/broker.hpp"
#include "core/src/channel.hpp"
#include "core/src/error.hpp"
#include "core/src/state.hpp"
#include "term/src/key.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/start/initial_app.hpp"

namespace pelbrook::tui::testing {

inline std::string text_of(std::optional<double> value) { return value ? fmt::format("{}", *value) : "-"; }
inline std::string text_of(std::optional<std::string_view> value) {
    return value ? std::string(*value) : "-";
}

// Records calls such as "place_order(AAPL, BUY, LIMIT, 1, 100.05, DAY, -, -)"; absent
// arguments are written "-", decimals as their exact text, doubles in their shortest form.
class RecordingBroker : public BrokerHandle {
public:
    std::string name = "dxtrade";
    Result<OrderAck> place_answer = OrderAck{.order_id = "O-1", .status = "SUBMITTED", .reason = std::nullopt};
    bool lists = false;
    bool native_close = true;
    Result<std::string> cancel_answer = std::string("cancel accepted");
    Result<std::string> close_answer = std::string("close accepted");
    Result<void> switch_answer;
    Result<void> subscribe_answer;
    bool many_quote_lines = true;
    Result<std::vector<Position>> positions_answer = std::vector<Position>{};
    Result<std::vector<Order>> orders_answer = std::vector<Order>{};
    Result<void> history_answer;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls but the quote subscriptions the main loop makes for the symbols on screen.
    std::vector<std::string> trading_calls() const {
        std::vector<std::string> trading;
        for (auto& call : calls()) {
            if (!call.starts_with("subscribe_quotes(")) trading.push_back(std::move(call));
        }
        return trading;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    Result<OrderAck> place_order(const OrderRequest& request) override {
        record(fmt::format("place_order({}, {}, {}, {}, {}, {}, {}, {}{})", request.symbol, side_word(request.side),
                           request.kind == OrderKind::Limit ? "LIMIT" : "MARKET", request.quantity.text(),
                           request.limit_price ? request.limit_price->text() : "-", tif_word(request.tif),
                           request.position_effect.value_or("-"), request.instrument_id.value_or("-"),
                           request.account ? ", " + *request.account : ""));
        return place_answer;
    }
    bool lists_on_request() const override { return lists; }
    bool quotes_many_symbols() const override { return many_quote_lines; }
    bool closes_positions() const override { return native_close; }
    Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override {
        record(fmt::format("cancel_order({}, {})", account_id, order_id));
        return cancel_answer;
    }
    Result<std::string> close_position(std::string_view position_code, std::string_view symbol) override {
        record(fmt::format("close_position({}, {})", position_code, symbol));
        return close_answer;
    }
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override {
        record(fmt::format("search_symbol({})", query));
        return std::vector<SymbolSuggest>{};
    }
    Result<Instrument> get_instrument_info(std::string_view symbol) override {
        record(fmt::format("get_instrument_info({})", symbol));
        return Instrument{};
    }
    Result<void> switch_account(std::string_view account_id) override {
        record(fmt::format("switch_account({})", account_id));
        return switch_answer;
    }
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
        record(fmt::format("subscribe_quotes({})", fmt::join(symbols, ", ")));
        return subscribe_answer;
    }
    Result<std::vector<Position>> get_positions() override {
        record("get_positions()");
        return positions_answer;
    }
    Result<std::vector<Order>> get_orders() override {
        record("get_orders()");
        return orders_answer;
    }
    std::string broker_name() const override {
        record("broker_name()");
        return name;
    }
    Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override {
        record(fmt::format("request_order_history({}, {})", from_ms, to_ms));
        return history_answer;
    }
    void disconnect() override { record("disconnect()"); }

private:
    void record(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

// The test's end of a session's event channel, filled in once the streamer starts. Also tells
// when the streamer was dropped without being started (a session nobody took over).
class EventFeed {
public:
    bool started() const {
        std::lock_guard lock(mutex_);
        return sender_.has_value();
    }
    // False when the streamer has not started or the program dropped its receiver.
    bool push(BrokerEvent event) {
        std::lock_guard lock(mutex_);
        return sender_ && sender_->send(std::move(event));
    }
    // Drops the test's sender: the program sees the channel closed.
    void close() {
        std::lock_guard lock(mutex_);
        sender_.reset();
    }
    void wait_dropped_unstarted() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return dropped_unstarted_; });
    }

    void attach(EventSender sender) {
        std::lock_guard lock(mutex_);
        sender_.emplace(std::move(sender));
    }
    void mark_dropped_unstarted() {
        {
            std::lock_guard lock(mutex_);
            dropped_unstarted_ = true;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<EventSender> sender_;
    bool dropped_unstarted_ = false;
};

class RecordingStreamer : public BrokerStreamer {
public:
    RecordingStreamer(std::shared_ptr<EventFeed> feed, std::optional<Error> start_error)
        : feed_(std::move(feed)), start_error_(std::move(start_error)) {}
    ~RecordingStreamer() override {
        if (!started_) feed_->mark_dropped_unstarted();
    }

    Result<EventReceiver> start() && override {
        started_ = true;
        if (start_error_) return fail(*start_error_);
        auto [sender, receiver] = channel<BrokerEvent>();
        feed_->attach(std::move(sender));
        return std::move(receiver);
    }

private:
    std::shared_ptr<EventFeed> feed_;
    std::optional<Error> start_error_;
    bool started_ = false;
};

// What the next connect attempt does. Set the fields before the attempt starts.
struct BrokerScript {
    std::shared_ptr<RecordingBroker> broker = std::make_shared<RecordingBroker>();
    std::shared_ptr<EventFeed> feed = std::make_shared<EventFeed>();
    AppState initial_state = AppState::new_state();
    std::optional<Error> connect_error;
    std::optional<Error> stream_error;
    // Runs on the connect thread before the answer is built (to hold an attempt open, or to
    // throw as a dying thread would).
    std::function<void()> before_answer;
    // The configuration the last attempt was given.
    std::optional<Config> seen_config;
};

inline Connector connector_for(std::shared_ptr<BrokerScript> script) {
    return [script](const Config& config) -> ConnectResult {
        if (script->before_answer) script->before_answer();
        script->seen_config = config;
        if (script->connect_error) return fail(*script->connect_error);
        return BrokerSession{script->initial_state, script->broker,
                             std::make_unique<RecordingStreamer>(script->feed, script->stream_error)};
    };
}

// A throw-away HOME for the life of the object, so that the journal a session starts never
// lands in the user's real one.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelbrook-home-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        ::setenv("HOME", path_.c_str(), 1);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    ~TempHome() {
        if (old_home_) {
            ::setenv("HOME", old_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_home_;
};

inline Config test_config(BrokerType type = BrokerType::Dxtrade) {
    Config config;
    config.broker.broker_type = type;
    config.broker.base_url = "http://127.0.0.1:9";
    return config;
}

// An unconnected App whose connect attempts follow `script`.
inline App app_for(const std::shared_ptr<BrokerScript>& script, Config config = test_config()) {
    return initial_app(config, ConfigEditor{}, AppState::new_state(), config.tui.refresh_ms,
                       connector_for(script));
}

// Waits until the connection's worker has answered everything asked of it, running the main
// loop's per-round work so the answers land (an answer may ask for more).
inline void settle(App& app) {
    for (int round = 0; round < 5000; ++round) {
        const bool busy = app.worker && app.worker->busy();
        if (!busy) {
            tick(app);
            if (!app.worker || !app.worker->busy()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the broker worker did not finish within 5 s";
}

// Runs the main loop's per-round work until the connect attempt has been answered.
inline void finish_connect(App& app) {
    while (app.connecting) {
        tick(app);
        if (app.connecting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Connects `app` through its script, as the c key does, and waits for the hand-over.
inline void connect_now(App& app) {
    start_connect(app);
    finish_connect(app);
}

inline term::KeyEvent press(char32_t c, term::KeyModifiers modifiers = term::KeyModifiers::None) {
    return term::KeyEvent{term::KeyCode::character(c), modifiers};
}
inline term::KeyEvent press(term::Key key, term::KeyModifiers modifiers = term::KeyModifiers::None) {
    return term::KeyEvent{key, modifiers};
}

}  // namespace pelbrook::tui::testing
