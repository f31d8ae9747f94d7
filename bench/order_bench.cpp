// Hotkey to wire: the time from a limit-buy hotkey's key written to the pseudo-terminal of the real
// program until the loopback DXtrade server has read the whole order request (POST
// /api/orders/single). Beside it, a bare client on one kept-alive connection sends the same two
// requests the program sent — the pre-check, its answer awaited, then the order — and is timed
// from its first byte to the order read whole. Medians over 30 presses and 30 rounds, once with
// the server answering at once and once with every API answer delayed 20 ms: the program sends
// the order without waiting for the pre-check's answer, so its figure must not exceed the bare one.
// Usage: order_bench PELBROOK_TUI. The server runs in this process, so the key's time and the
// server's arrival stamps come from one clock. Runs itself again in a user namespace of its own,
// so the login the program stores goes to private keyrings.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "bench/pty_program.hpp"
#include "bench/raw_http.hpp"
#include "sim/dxtrade/market_front.hpp"
#include "sim/market/market.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pelbrook::bench {
namespace {

constexpr std::size_t width = 160;
constexpr std::size_t height = 48;
constexpr int rounds = 30;
// Long enough for each order's answer and the screen to settle before the next.
constexpr auto pause = 300ms;
constexpr std::string_view order_path = "/api/orders/single";
constexpr std::string_view precheck_path = "/api/prospectiveMetrics/orders/single";

// The `count`-th order request the server has read (from 1).
sim::RecordedRequest wait_for_order(const sim::DxTradeSim& server, std::size_t count) {
    const auto limit = Clock::now() + 10s;
    for (;;) {
        auto orders = server.requests_to(order_path);
        if (orders.size() >= count) return orders[count - 1];
        if (Clock::now() > limit) die("an order request never reached the server");
        std::this_thread::sleep_for(1ms);
    }
}

std::vector<double> hotkey_to_wire(PtyProgram& program, const sim::DxTradeSim& server) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(pause);
        const std::size_t before = server.requests_to(order_path).size();
        const auto pressed = Clock::now();
        program.type("!");
        times.push_back(ms(wait_for_order(server, before + 1).received - pressed));
    }
    return times;
}

// The program's own last pre-check and order, replayed: pre-check, its answer, then the order.
std::vector<double> bare_client(const sim::DxTradeSim& server) {
    const auto prechecks = server.requests_to(precheck_path);
    const auto orders = server.requests_to(order_path);
    if (prechecks.empty() || orders.empty()) die("the program sent no pre-check or no order");
    RawHttpConnection connection(server.port());
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(pause);
        const std::size_t before = server.requests_to(order_path).size();
        const auto start = Clock::now();
        connection.send(prechecks.back());
        if (connection.read_answer() != 200) die("the server refused the bare client's pre-check");
        connection.send(orders.back());
        times.push_back(ms(wait_for_order(server, before + 1).received - start));
        if (connection.read_answer() != 200) die("the server refused the bare client's order");
    }
    return times;
}

void measure(PtyProgram& program, sim::DxTradeSim& server, std::chrono::milliseconds delay) {
    server.set_answer_delay(delay);
    const double program_ms = median(hotkey_to_wire(program, server));
    const double bare_ms = median(bare_client(server));
    std::printf(
        "answer delay %2lld ms: hotkey to order on the wire median %.3f ms; bare client (pre-check answered, "
        "then order) median %.3f ms; ratio %.2f (goal <= 1.0)\n",
        static_cast<long long>(delay.count()), program_ms, bare_ms, program_ms / bare_ms);
    std::fflush(stdout);
}

}  // namespace
}  // namespace pelbrook::bench

int main(int argc, char** argv) {
    using namespace pelbrook;
    using namespace pelbrook::bench;
    if (argc != 2) die("usage: order_bench PELBROOK_TUI");
    enter_private_user_namespace(argv);
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/pelbrook-bench-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    sim::DxTradeSimOptions options;
    options.session_per_login = true;
    // Nothing steps the market: the quotes stand still and every order is priced alike.
    auto front = sim::DxTradeMarketFront::start(sim::market::Market::demo(1), std::move(options));
    if (!front) die(front.error().message());
    // One buy hotkey; the still quotes may grow old without stopping it.
    const fs::path config = home / "config.toml";
    std::ofstream(config) << fmt::format(
        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n\n"
        "[account]\nallow_live = false\n\n[orders]\nmax_quote_age_s = 3600\n\n[tui]\nrefresh_ms = 100\n\n"
        "[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\nquantity = 1.0\n",
        (*front)->base_url());
    {
        PtyProgram program(argv[1], home, config, width, height);
        if (!program.wait_for("press c to connect")) die("the program did not start");
        program.type("c");
        if (!program.wait_for("CONNECTED") || !program.wait_for("AAPL")) die("the program did not connect");
        program.type("j");
        if (!program.wait_for("  Bid ")) die("no quote line");
        std::printf("buying %s, %d presses and %d bare rounds each\n", program.quoted_symbol().c_str(),
                    rounds, rounds);
        measure(program, (*front)->server(), 0ms);
        measure(program, (*front)->server(), 20ms);
    }
    front->reset();
    fs::remove_all(home);
}
