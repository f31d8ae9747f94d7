// pelbrook-sim: the demo broker. One market, served on 127.0.0.1 as a DXtrade-style web API
// with its push channel and over the TWS API socket protocol. Its quotes move on their own,
// or, with --scripted, only by commands read from standard input.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "sim/dxtrade/market_front.hpp"
#include "sim/market/market.hpp"
#include "sim/tws/market_front.hpp"
#include "sim/tws/server.hpp"

namespace {

using namespace pelbrook;
using pelbrook::sim::market::Market;
using Clock = std::chrono::steady_clock;

// Without --scripted the market steps every 250 ms, four steps a second.
constexpr auto step_interval = std::chrono::milliseconds(250);
// How long SIGUSR1 takes the broker off the network.
constexpr auto signal_drop = std::chrono::seconds(10);

struct Settings {
    std::uint64_t seed = 1;
    std::uint16_t dxtrade_port = 0;
    std::uint16_t tws_port = 0;
    std::string username = "demo";
    std::string password = "demo";
    bool scripted = false;
};

// The settings, or the exit status when the command line asked for help or was wrong.
std::optional<Settings> parse_command_line(int argc, char** argv, int& status) {
    // CLI11's exit prints the help or the error; help returns 0 and ends the run with status 0,
    // while any other parse error gives status 2.
    CLI::App app{"Demo broker for pelbrook-tui: a simulated market on 127.0.0.1", "pelbrook-sim"};
    Settings s;
    app.add_option("--seed", s.seed, "Seed of the random walk of the quotes (default 1)");
    app.add_option("--dxtrade-port", s.dxtrade_port, "Port of the DXtrade-style web API (default 0: any free port)");
    app.add_option("--tws-port", s.tws_port, "Port of the TWS protocol (default 0: any free port)");
    app.add_option("--username", s.username, "User name the login accepts (default demo)");
    app.add_option("--password", s.password, "Password the login accepts (default demo)");
    app.add_flag("--scripted", s.scripted,
                 "Quotes move only by commands on standard input: 'quote SYMBOL BID ASK' and 'step'; "
                 "'hold' and 'release' hold and release the DXtrade API's answers; 'drop SECONDS' closes "
                 "every connection and refuses new ones that long (SIGUSR1: 10 s); "
                 "'buy ACCOUNT SYMBOL QUANTITY' fills a market order");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        status = app.exit(e) == 0 ? 0 : 2;
        return std::nullopt;
    }
    return s;
}

// The login page's CSRF token: new for every run, so no page of an earlier run passes.
std::string fresh_token() {
    std::random_device random;
    std::uniform_int_distribution<std::uint64_t> bits;
    return fmt::format("{:016x}{:016x}", bits(random), bits(random));
}

// Flushing each line lets a process reading stdout through a pipe see "ready" and the addresses at
// once.
void say(std::string_view line) {
    std::fputs(fmt::format("{}\n", line).c_str(), stdout);
    std::fflush(stdout);
}

// The whole text must parse as a number: "1.5" gives 1.5, while "1.5x" or "" give nothing.
std::optional<double> price(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits on spaces, tabs and carriage returns, so lines ending in CRLF parse like LF ones; the
// views point into `line`, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    while (!line.empty()) {
        auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        auto end = line.find_first_of(" \t\r");
        found.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return found;
}

// What the scripted commands act on.
struct Scripted {
    Market& market;
    sim::DxTradeSim& dxtrade;
    sim::TwsSim& tws;
};

// Takes the broker off the network: every connection closed, new ones refused for `period`.
void drop_connections(const Scripted& scripted, std::chrono::milliseconds period) {
    scripted.dxtrade.refuse_connections(period);
    scripted.tws.refuse_connections(period);
    say(fmt::format("dropped every connection for {} ms", period.count()));
}

// One scripted command; a wrong one leaves one line on standard error.
void run_command(const Scripted& scripted, std::string_view line) {
    Market& market = scripted.market;
    auto w = words(line);
    if (w.empty()) return;
    // Holding the DXtrade API's answers shows how the terminal behaves against a stalled server.
    if ((w[0] == "hold" || w[0] == "release") && w.size() == 1) {
        scripted.dxtrade.hold_api_requests(w[0] == "hold");
        return;
    }
    if (w[0] == "drop" && w.size() == 2) {
        auto seconds = price(w[1]);
        if (!seconds || *seconds < 0) {
            std::fputs(fmt::format("drop: seconds must be a number: {}\n", line).c_str(), stderr);
            return;
        }
        // Seconds become whole milliseconds, truncated: "drop 2.5" refuses for 2500 ms, "drop
        // 0.0004" for 0 ms, which still closes every connection.
        drop_connections(scripted, std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000)));
        return;
    }
    if (w[0] == "buy" && w.size() == 4) {
        auto quantity = price(w[3]);
        if (!quantity || *quantity <= 0) {
            std::fputs(fmt::format("buy: quantity must be a positive number: {}\n", line).c_str(), stderr);
            return;
        }
        // Fills a market buy order at once; the market's error message goes to standard error when
        // the order fails.
        if (auto placed = market.place({.account = std::string(w[1]),
                                        .symbol = std::string(w[2]),
                                        .side = sim::market::Side::Buy,
                                        .type = sim::market::OrderType::Market,
                                        .quantity = *quantity});
            !placed) {
            std::fputs(fmt::format("buy: {}\n", placed.error().message()).c_str(), stderr);
        }
        return;
    }
    if (w[0] == "step" && w.size() == 1) {
        market.step();
        return;
    }
    if (w[0] == "quote" && w.size() == 4) {
        auto bid = price(w[2]);
        auto ask = price(w[3]);
        if (!bid || !ask) {
            std::fputs(fmt::format("quote: bid and ask must be numbers: {}\n", line).c_str(), stderr);
            return;
        }
        // The market may reject the symbol or the prices; its message goes to standard error.
        if (auto set = market.set_quote(std::string(w[1]), *bid, *ask); !set) {
            std::fputs(fmt::format("quote: {}\n", set.error().message()).c_str(), stderr);
        }
        return;
    }
    std::fputs(
        fmt::format("unknown command: {} (commands: 'quote SYMBOL BID ASK', 'step', 'hold', 'release', "
                    "'drop SECONDS', 'buy ACCOUNT SYMBOL QUANTITY')\n",
                    line)
            .c_str(),
        stderr);
}

// Serves until SIGINT or SIGTERM (SIGUSR1 drops every connection for a while): steps the market
// every interval, or runs the commands of standard input when scripted.
void serve(const Scripted& scripted, const Settings& settings, int signals) {
    Market& market = scripted.market;
    bool reading = settings.scripted;
    std::string pending;
    auto next_step = Clock::now() + step_interval;
    for (;;) {
        std::vector<pollfd> fds{{signals, POLLIN, 0}};
        if (reading) fds.push_back({STDIN_FILENO, POLLIN, 0});
        // In scripted mode poll waits with no timeout for a signal or input; otherwise it waits
        // until the next step, zero when that time has passed.
        int timeout = -1;
        if (!settings.scripted) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_step - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // Interrupted polls loop again; any other poll failure ends serving.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            // SIGUSR1 drops connections and serving goes on; any other signal, or a short read of
            // the descriptor, ends serving.
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGUSR1) {
                drop_connections(scripted, signal_drop);
            } else {
                return;
            }
        }
        // Partial lines wait in `pending` until their newline arrives; on end of input or a read
        // error other than EINTR, a final unterminated line still runs and stdin is no longer
        // polled, while serving continues.
        if (reading && fds[1].revents != 0) {
            char buffer[4096];
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                reading = false;  // end of input: keep serving
                if (!pending.empty()) run_command(scripted, pending);
            } else if (n > 0) {
                pending.append(buffer, static_cast<std::size_t>(n));
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    run_command(scripted, std::string_view(pending).substr(0, end));
                    pending.erase(0, end + 1);
                }
            }
        }
        // Stepping from the previous target keeps a steady cadence; after falling more than an
        // interval behind, the schedule restarts from now instead of stepping in a burst: with
        // next_step 1000 ms and now 1600 ms, one step runs and the next is at 1850 ms.
        if (!settings.scripted && Clock::now() >= next_step) {
            market.step();
            next_step += step_interval;
            if (next_step < Clock::now()) next_step = Clock::now() + step_interval;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    auto settings = parse_command_line(argc, argv, status);
    if (!settings) return status;

    // The signals are taken from a descriptor, so every thread started below must block them.
    sigset_t stop;
    // The mask is set before any server thread starts, so those threads inherit it and the signals
    // reach only the descriptor.
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Ignoring SIGPIPE turns a write to a closed socket into an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (signals < 0) {
        std::fputs(fmt::format("pelbrook-sim: cannot watch for signals: {}\n", std::strerror(errno)).c_str(), stderr);
        return 1;
    }

    auto market = Market::demo(settings->seed);
    sim::DxTradeSimOptions dx;
    dx.port = settings->dxtrade_port;
    dx.username = settings->username;
    dx.password = settings->password;
    // A long-running demo gives each login its own session and records no requests so memory does
    // not grow.
    dx.csrf_token = fresh_token();
    dx.session_per_login = true;
    dx.record_requests = false;
    auto dxtrade = sim::DxTradeMarketFront::start(market, std::move(dx));
    if (!dxtrade) {
        std::fputs(fmt::format("pelbrook-sim: {}\n", dxtrade.error().message()).c_str(), stderr);
        return 1;
    }
    // The lines "dxtrade …", "tws …" and "ready" are printed in this order once both servers
    // listen.
    say(fmt::format("dxtrade {}", (*dxtrade)->base_url()));
    auto tws = sim::TwsMarketFront::start(market, settings->tws_port);
    if (!tws) {
        std::fputs(fmt::format("pelbrook-sim: {}\n", tws.error().message).c_str(), stderr);
        return 1;
    }
    say(fmt::format("tws 127.0.0.1:{}", (*tws)->port()));
    say("ready");

    serve(Scripted{*market, (*dxtrade)->server(), (*tws)->server()}, *settings, signals);
    // Both servers are stopped and destroyed before the signal descriptor is closed and main
    // returns.
    tws->reset();
    dxtrade->reset();
    ::close(signals);
    return 0;
}
