// The main loop measured against the demo broker (pelbrook-sim --scripted, DXtrade front), with the
// real program in a pseudo-terminal of 160x48 whose output feeds a small screen model:
//   tick   a pushed quote to its price on the screen, beside a minimal client that takes the same
//          quote from the connector and prints it on arrival (medians and slowest of 40 quotes);
//   idle   10 s with nothing changing: bytes written, wake-ups (context switches of the main
//          thread), CPU, resident memory;
//   storm  2,000 changing quotes a second for 10 s: frames written per second, CPU, resident
//          memory before and after, the last quote's time to the screen.
// Usage: loop_bench PELBROOK_TUI PELBROOK_SIM. Runs itself again in a user namespace of its own,
// so the login the program stores goes to private keyrings.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "bench/pty_program.hpp"
#include "core/src/dxtrade/connector.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pelbrook::bench {
namespace {

constexpr std::size_t width = 160;
constexpr std::size_t height = 48;

struct Sim {
    pid_t pid = -1;
    int input = -1;
    std::string url;

    void send(const std::string& line) const {
        const std::string text = line + "\n";
        if (::write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("sim input");
    }
};

Sim start_sim(const std::string& path) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) die("pipe");
    Sim sim;
    sim.pid = ::fork();
    if (sim.pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(path.c_str(), path.c_str(), "--scripted", nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    sim.input = in[1];
    std::string lines;
    char c;
    while (lines.find("ready\n") == std::string::npos && ::read(out[0], &c, 1) == 1) lines += c;
    std::istringstream text(lines);
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("dxtrade ")) sim.url = line.substr(8);
    if (sim.url.empty()) die("pelbrook-sim did not start");
    return sim;
}

struct ProcessFigures {
    double cpu_s = 0;
    long wakeups = 0;
    long rss_kb = 0;
};

ProcessFigures figures(pid_t pid) {
    ProcessFigures f;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) f.cpu_s += std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(fmt::format("/proc/{}/task/{}/status", pid, pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) f.rss_kb = std::stol(line.substr(6));
        if (line.starts_with("voluntary_ctxt_switches:")) f.wakeups += std::stol(line.substr(24));
        if (line.starts_with("nonvoluntary_ctxt_switches:")) f.wakeups += std::stol(line.substr(27));
    }
    return f;
}

std::string quote_line(const std::string& symbol, double bid) {
    return fmt::format("quote {} {:.2f} {:.2f}", symbol, bid, bid + 0.04);
}
std::string bid_text(double bid) { return fmt::format("Bid {:.2f}", bid); }

void tick(Sim& sim, PtyProgram& program, const std::string& symbol) {
    std::vector<double> screen;
    double bid = 150.00;
    for (int i = 0; i < 40; ++i, bid += 0.01) {
        std::this_thread::sleep_for(150ms);
        const auto pushed = Clock::now();
        sim.send(quote_line(symbol, bid));
        const auto shown = program.wait_for(bid_text(bid));
        if (!shown) die("a quote never reached the screen");
        screen.push_back(ms(*shown - pushed));
    }

    // The reference: the connector alone, printing each quote as it arrives.
    Config config;
    config.broker.broker_type = BrokerType::Dxtrade;
    config.broker.base_url = sim.url;
    config.broker.username = "demo";
    config.broker.password = "demo";
    auto session = dxtrade::connect(config);
    if (!session) die(session.error().display());
    auto events = start_streamer(std::move(session->streamer));
    if (!events) die(events.error().display());
    (void)session->handle->subscribe_quotes({symbol});
    std::vector<double> client;
    for (int i = 0; i < 40; ++i, bid += 0.01) {
        std::this_thread::sleep_for(150ms);
        const auto pushed = Clock::now();
        sim.send(quote_line(symbol, bid));
        for (;;) {
            auto got = events->recv_for(20s);
            if (got.status != RecvStatus::Value) die("the minimal client lost its quotes");
            const auto* price = std::get_if<event::PriceUpdate>(&*got.value);
            if (price && price->quote.bid && std::abs(*price->quote.bid - bid) < 0.001) {
                std::printf("%s\n", bid_text(bid).c_str());
                break;
            }
        }
        client.push_back(ms(Clock::now() - pushed));
    }
    // The slowest quote too: a median hides quotes held back a whole frame.
    std::printf(
        "tick to screen: median %.2f ms, slowest %.2f ms   (minimal client printing on arrival: median %.2f "
        "ms, slowest %.2f ms; goal <= 2x)\n",
        median(screen), *std::max_element(screen.begin(), screen.end()), median(client),
        *std::max_element(client.begin(), client.end()));
}

void idle(PtyProgram& program) {
    std::this_thread::sleep_for(1s);
    const auto before = figures(program.pid());
    const std::size_t bytes = program.bytes();
    std::this_thread::sleep_for(10s);
    const auto after = figures(program.pid());
    std::printf("idle: %.1f bytes/s (goal 0), %.1f wake-ups/s, CPU %.3f %%, RSS %.1f MB (goal <= 12 MB)\n",
                static_cast<double>(program.bytes() - bytes) / 10,
                static_cast<double>(after.wakeups - before.wakeups) / 10, (after.cpu_s - before.cpu_s) * 10,
                static_cast<double>(after.rss_kb) / 1024);
}

void storm(Sim& sim, PtyProgram& program, const std::string& symbol) {
    const auto before = figures(program.pid());
    const std::size_t frames = program.frames();
    double bid = 250.00;
    const auto start = Clock::now();
    for (int i = 0; i < 20000; ++i) {
        bid = 250.00 + (i % 5000) * 0.01;
        sim.send(quote_line(symbol, bid));
        std::this_thread::sleep_until(start + i * 500us);
    }
    const auto last_pushed = Clock::now();
    const auto shown = program.wait_for(bid_text(bid));
    const double seconds = std::chrono::duration<double>(last_pushed - start).count();
    // Frames are counted until the last quote is on screen, so over that time too.
    const double drawing = std::chrono::duration<double>(shown.value_or(last_pushed) - start).count();
    const auto after = figures(program.pid());
    std::printf(
        "storm (2,000 quotes/s for %.1f s): %.1f frames/s (refresh 100 ms: 10 a second, and the storm's "
        "first at once), CPU %.1f %%, RSS %.1f -> %.1f MB, last quote to screen %s\n",
        seconds, static_cast<double>(program.frames() - frames) / drawing,
        (after.cpu_s - before.cpu_s) * 100 / seconds, static_cast<double>(before.rss_kb) / 1024,
        static_cast<double>(after.rss_kb) / 1024,
        shown ? fmt::format("{:.2f} ms", ms(*shown - last_pushed)).c_str() : "never");
}

}  // namespace
}  // namespace pelbrook::bench

int main(int argc, char** argv) {
    using namespace pelbrook::bench;
    if (argc != 3) die("usage: loop_bench PELBROOK_TUI PELBROOK_SIM");
    enter_private_user_namespace(argv);
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/pelbrook-bench-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    Sim sim = start_sim(argv[2]);
    const fs::path config = home / "config.toml";
    std::ofstream(config) << fmt::format(
        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n\n"
        "[account]\nallow_live = false\n\n[tui]\nrefresh_ms = 100\n",
        sim.url);
    {
        PtyProgram program(argv[1], home, config, width, height);
        if (!program.wait_for("press c to connect")) die("the program did not start");
        program.type("c");
        if (!program.wait_for("CONNECTED") || !program.wait_for("AAPL")) die("the program did not connect");
        program.type("j");
        if (!program.wait_for("  Bid ")) die("no quote line");
        const std::string symbol = program.quoted_symbol();
        std::printf("after connecting: RSS %.1f MB\n",
                    static_cast<double>(figures(program.pid()).rss_kb) / 1024);
        tick(sim, program, symbol);
        idle(program);
        storm(sim, program, symbol);
    }
    ::kill(sim.pid, SIGTERM);
    ::waitpid(sim.pid, nullptr, 0);
    fs::remove_all(home);
}
