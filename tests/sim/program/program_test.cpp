/*
 * Runs the simulator program as a child process and drives it through the real DXtrade connector.
 * The tests cover the startup announcement, clean exit on SIGTERM and SIGINT, the port and login
 * flags, and exit status 2 for bad flags. They also check that quotes move on their own by default
 * and, with --scripted, move only when a command arrives on standard input. `started` reads the
 * announcement and returns the base URL, which `Terminal` connects to. `Terminal` then keeps an
 * AppState, updating it from the push stream while a test waits for a condition.
 */
#include <csignal>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include "core/src/dxtrade/connector.hpp"
#include "core/src/state.hpp"
#include "tests/sim/program/sim_process.hpp"

namespace pelbrook::sim::testing {
namespace {

using namespace std::chrono_literals;

// The upper bound on every wait for the child process or the stream.
constexpr auto patience = 20s;

// Starts the program and reads its announcement; the DXtrade base URL.
std::string started(SimProcess& sim) {
    // The first line must announce the DXtrade URL. The loop then skips any "tws " lines and stops
    // at "ready", at any other line, or when output ends.
    auto dxtrade = sim.output_line(patience);
    EXPECT_TRUE(dxtrade && dxtrade->starts_with("dxtrade http://127.0.0.1:"))
        << dxtrade.value_or("(nothing)");
    std::optional<std::string> line;
    do {
        line = sim.output_line(patience);
    } while (line && *line != "ready" && line->starts_with("tws "));
    EXPECT_EQ(line, "ready");
    // Strips the "dxtrade " prefix to leave the base URL, or returns empty when no line came.
    return dxtrade ? dxtrade->substr(std::string("dxtrade ").size()) : "";
}

// The real connector against the program, with short waits and no trace lines.
struct Terminal {
    std::ostringstream trace;
    dxtrade::ConnectOptions options;
    Config config;
    AppState state;
    std::shared_ptr<BrokerHandle> handle;
    std::optional<EventReceiver> events;

    explicit Terminal(const std::string& base_url) {
        // demo/demo is accepted by the program when started without login flags.
        options.credentials = []() -> Result<Credentials> { return Credentials{"demo", "demo"}; };
        // Shortened timings keep each connection quick in tests.
        options.push.timings.handshake_read_timeout = 200ms;
        options.push.timings.snapshot_window = 3s;
        options.push.timings.accounts_grace = 300ms;
        options.push.trace = dxtrade::Trace{false, &trace};
        options.switch_settle = 10ms;
        config.broker.base_url = base_url;
        auto session = dxtrade::connect(config, options);
        EXPECT_TRUE(session) << session.error().display();
        // On failure the handle stays null, which is why every test checks it before use.
        if (!session) return;
        state = std::move(session->state);
        handle = session->handle;
        // If the streamer fails to start, `events` stays empty.
        auto receiver = start_streamer(std::move(session->streamer));
        if (receiver) events.emplace(std::move(*receiver));
    }

    // Applies events until `done` holds; false when it does not within the patience, or the
    // stream ends first.
    bool await(const std::function<bool(const AppState&)>& done) {
        auto until = std::chrono::steady_clock::now() + patience;
        while (!done(state)) {
            if (std::chrono::steady_clock::now() > until) return false;
            auto next = events->recv_for(100ms);
            // Once the stream has closed no more events can come, so the condition is checked one
            // last time.
            if (next.status == RecvStatus::Closed) return done(state);
            // A receive that times out brings no value, and the loop simply tries again.
            if (next.value) state.apply(std::move(*next.value));
        }
        return true;
    }

    // True once the push stream has ended (the server closed it).
    bool stream_ends() {
        auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            // Any events or timeouts received meanwhile are discarded; only the close counts.
            if (events->recv_for(100ms).status == RecvStatus::Closed) return true;
        }
        return false;
    }
};

// Binds to loopback with port 0 so the kernel picks a free port, reads that port back, then closes
// the socket so the program can bind it.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(SimProgram, AStopSignalClosesTheConnectionsAndExitsCleanly) {
    // Each signal gets a fresh process.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SimProcess sim({});
        Terminal terminal(started(sim));
        ASSERT_TRUE(terminal.handle);
        // The connector selects DU1000001 as the current account.
        EXPECT_EQ(terminal.state.current_account->id, "DU1000001");
        sim.signal(signal);
        EXPECT_EQ(sim.exit_status(patience), 0);
        // After the program exits, the terminal's push stream must end.
        EXPECT_TRUE(terminal.stream_ends());
    }
}

TEST(SimProgram, ServesOnTheGivenPortAndLogin) {
    std::uint16_t port = free_port();
    // With the login set to alice and s3cret, the connector's demo/demo credentials must be
    // refused with a Login error.
    SimProcess sim({"--dxtrade-port", std::to_string(port), "--username", "alice", "--password", "s3cret"});
    std::string url = started(sim);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port));

    dxtrade::ConnectOptions options;
    std::ostringstream trace;
    options.push.trace = dxtrade::Trace{false, &trace};
    options.credentials = []() -> Result<Credentials> { return Credentials{"demo", "demo"}; };
    Config config;
    config.broker.base_url = url;
    auto refused = dxtrade::connect(config, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Login);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.exit_status(patience), 0);
}

TEST(SimProgram, BadFlagsAreRefusedWithExitStatusTwo) {
    // A non-numeric seed, an unknown flag, a port above 65535, a flag with no value and a stray
    // argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--seed", "x"}, {"--bogus"}, {"--dxtrade-port", "70000"}, {"--seed"}, {"extra"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        SimProcess sim(arguments);
        EXPECT_EQ(sim.exit_status(patience), 2);
        // Each refusal also writes a message to standard error.
        EXPECT_FALSE(sim.error_until("\n", 5s).empty());
    }
}

TEST(SimProgram, QuotesMoveByThemselves) {
    SimProcess sim({"--seed", "4"});
    Terminal terminal(started(sim));
    ASSERT_TRUE(terminal.handle);
    ASSERT_TRUE(terminal.handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(terminal.await([](const AppState& s) { return s.quotes.contains("AAPL"); }));
    double first = *terminal.state.quotes.at("AAPL").bid;
    // Without --scripted the walk runs on its own, so the bid changes with no command.
    EXPECT_TRUE(terminal.await([&](const AppState& s) { return s.quotes.at("AAPL").bid != first; }));
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.exit_status(patience), 0);
}

TEST(SimProgram, ScriptedQuotesMoveOnlyByCommands) {
    SimProcess sim({"--scripted"});
    Terminal terminal(started(sim));
    ASSERT_TRUE(terminal.handle);
    // A buy of 10 limited at 150, which rests until a scripted quote reaches it.
    ASSERT_TRUE(
        terminal.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "10", "150")));
    ASSERT_TRUE(terminal.handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(terminal.await([](const AppState& s) { return s.quotes.contains("AAPL"); }));

    // An ask of 149.95 is at or below the 150 limit, so the buy fills and the long of 100 becomes
    // 110.
    sim.write("quote AAPL 149.90 149.95\n");
    ASSERT_TRUE(terminal.await([](const AppState& s) { return s.quotes.at("AAPL").bid == 149.90; }));
    ASSERT_TRUE(terminal.await([](const AppState& s) {
        for (const auto& p : s.positions) {
            if (p.symbol == "AAPL") return p.quantity == 110;
        }
        return false;
    }));

    struct Case {
        const char* command;
        const char* complaint;
    };
    // Each bad command is answered on standard error and the program keeps reading commands.
    const std::vector<Case> wrong = {
        {"bogus", "unknown command: bogus"},
        {"quote AAPL x 1", "quote: bid and ask must be numbers"},
        {"quote ZZZ 1 2", "quote: Unknown symbol ZZZ"},
        {"quote AAPL 2 1", "quote: A quote needs 0 < bid <= ask"},
        {"step now", "unknown command: step now"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.command);
        sim.write(std::string(c.command) + "\n");
        EXPECT_NE(sim.error_until(c.complaint, patience).find(c.complaint), std::string::npos);
    }

    // One step moves the bid off 149.90, and closing the input ends the command stream.
    sim.write("step\n");
    sim.close_input();
    ASSERT_TRUE(terminal.await([](const AppState& s) { return s.quotes.at("AAPL").bid != 149.90; }));
    // Still serving after the end of its input.
    EXPECT_TRUE(terminal.handle->search_symbol("AAPL"));
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.exit_status(patience), 0);
}

}  // namespace
}  // namespace pelbrook::sim::testing
