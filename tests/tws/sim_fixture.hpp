#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/tws/server.hpp"
#include "tws/src/client.hpp"

// Long enough never to fire on a healthy run; a hang shows up as a failed read instead of
// a stuck test.
inline constexpr std::chrono::milliseconds long_wait{20000};

// The US stock contract of a symbol, routed SMART, as the terminal names it.
inline tws::Contract stock(std::string symbol) {
    tws::Contract c;
    c.symbol = std::move(symbol);
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

template <typename T>
struct Drained {
    std::vector<T> items;
    typename tws::Next<T>::Kind end = tws::Next<T>::Kind::Waiting;
    std::string error;
};

// Reads a stream to its end.
template <typename T>
Drained<T> drain(tws::Stream<T>& stream) {
    Drained<T> out;
    for (;;) {
        auto next = stream.next(long_wait);
        if (next.kind == tws::Next<T>::Kind::Item) {
            out.items.push_back(std::move(*next.item));
            continue;
        }
        out.end = next.kind;
        out.error = next.error.message;
        return out;
    }
}

// Reads until the predicate holds for an item (returned), or the stream stops.
template <typename T, typename Pred>
std::optional<T> read_until(tws::Stream<T>& stream, Pred pred) {
    for (;;) {
        auto next = stream.next(long_wait);
        if (next.kind != tws::Next<T>::Kind::Item) return std::nullopt;
        if (pred(*next.item)) return std::move(*next.item);
    }
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = pelbrook::sim::TwsSim::start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
        sim = std::move(*started);
    }

    std::shared_ptr<tws::Client> connect(int client_id = 2001) {
        tws::ClientOptions options;
        options.diagnostic = [this](const std::string& line) {
            std::lock_guard lock(diagnostics_mutex);
            diagnostics.push_back(line);
        };
        options.on_decode_problem = [this](const tws::DecodeProblem& problem) {
            std::lock_guard lock(diagnostics_mutex);
            problems.push_back(problem);
        };
        options.cancel_notice_grace = cancel_notice_grace;
        auto client = tws::Client::connect(sim->address(), client_id, options);
        EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message);
        return client ? *client : nullptr;
    }

    std::size_t diagnostic_count() {
        std::lock_guard lock(diagnostics_mutex);
        return diagnostics.size();
    }

    std::vector<tws::DecodeProblem> decode_problems() {
        std::lock_guard lock(diagnostics_mutex);
        return problems;
    }

    std::unique_ptr<pelbrook::sim::TwsSim> sim;
    // Written by the clients' reader threads.
    std::mutex diagnostics_mutex;
    std::vector<std::string> diagnostics;
    std::vector<tws::DecodeProblem> problems;
    std::chrono::milliseconds cancel_notice_grace{500};
};
