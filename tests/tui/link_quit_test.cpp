/*
 * Runs the real IBKR connector against two kinds of wait and checks that pressing d or q ends
 * either one at once. In the first wait, a simulated TWS server drops its connections and the app
 * sits in reconnect backoff. In the second, a connect goes to a loopback listener that never
 * answers. Each wait and key pair gets a fresh app. The test counts this process's threads
 * beforehand and waits for the count to fall back afterwards, so any session or connect thread
 * left running fails it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/ibkr/connector.hpp"
#include "sim/tws/server.hpp"
#include "tests/tui/recording_broker.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/start/initial_app.hpp"

namespace pelbrook::tui {
namespace {
namespace link_quit {

using namespace std::chrono_literals;
using testing::press;

// Threads of this process now.
std::size_t thread_count() {
    // Each entry under /proc/self/task is one thread of this process, so this count is
    // Linux-specific.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits until the process runs no more threads than `baseline`.
bool threads_back_to(std::size_t baseline) {
    // 20 s leaves room for the 1 s connect limit and the session's teardown.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (thread_count() > baseline && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // A last recount, so a timeout reports the real state.
    return thread_count() <= baseline;
}

// A broker that takes connections on loopback and never says a word: the kernel completes them
// from the backlog, nobody accepts them.
class SilentListener {
public:
    // The port field stays zero, so bind lets the kernel choose a free port; getsockname reads it
    // back.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // With a backlog of 16, the kernel completes the client's handshakes without accept, so
        // the connect succeeds but no bytes ever come back.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
        }
        // Read back from the address that getsockname filled in.
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    // Not copyable, so only one object ever closes the descriptor.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Only the broker type and gateway address are set; the rest stays at Config's defaults.
Config ibkr_config(std::string address) {
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = std::move(address);
    return config;
}

// The real IBKR connector with a connect time limit a test can wait out.
Connector ibkr_connector() {
    return [](const Config& config) {
        ibkr::ConnectOptions options;
        // The 1 s limit bounds the connect to the silent listener. The 60 s poll interval keeps
        // periodic polling out of the test's time span.
        options.client.connect_timeout = 1s;
        options.poll_interval = 60s;
        return ibkr::connect(config, options);
    };
}

template <typename Done>
bool tick_until(App& app, Done done) {
    // 20 s allows for a real TCP connect and the simulated server's replies.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        tick(app);
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

struct Wait {
    const char* name;
    // Brings the app into the wait; the TWS server and the silent broker are at hand.
    std::function<void(App&, sim::TwsSim&, const SilentListener&)> enter;
};

struct Key {
    char32_t key;
    // What the key must have done at once, the app still alive.
    std::function<void(App&, bool quit)> check;
};

class LinkWaitKeys : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = sim::TwsSim::start();
        ASSERT_TRUE(started) << started.error().message;
        tws = std::move(*started);
    }

    testing::TempHome home;
    std::unique_ptr<sim::TwsSim> tws;
    SilentListener silent;
};

TEST_F(LinkWaitKeys, DisconnectAndQuitEndTheWaitAtOnceAndLeaveNoThreadBehind) {
    const std::vector<Wait> waits = {
        {"reconnect backoff wait",
         [](App& app, sim::TwsSim& server, const SilentListener&) {
             app.config = ibkr_config(server.address());
             normal_key(app, press('c'));
             // The status is printed if the connect never comes up.
             ASSERT_TRUE(tick_until(app, [&] { return app.handle != nullptr; })) << app.status;
             // Dropping the server side makes the live session lose its link and enter backoff.
             server.drop_connections();
             // next_try being set means the app sits between attempts, waiting for the timer.
             ASSERT_TRUE(tick_until(app, [&] { return app.reconnect && app.reconnect->next_try; }));
         }},
        {"connect that hangs",
         [](App& app, sim::TwsSim&, const SilentListener& listener) {
             // The handshake gets no answer, so the attempt hangs until its 1 s limit.
             app.config = ibkr_config(listener.address());
             normal_key(app, press('c'));
             // Checked with no tick, right after the key: the attempt is still running.
             ASSERT_TRUE(app.connecting);
         }},
    };
    const std::vector<Key> keys = {
        {'d',
         [](App& app, bool quit) {
             // 'd' ends the wait without quitting and leaves the app fully disconnected.
             EXPECT_FALSE(quit);
             EXPECT_FALSE(app.connecting);
             EXPECT_FALSE(app.connect_rx.has_value());
             EXPECT_FALSE(app.reconnect.has_value());
             EXPECT_EQ(app.handle, nullptr);
             EXPECT_EQ(app.status, "Disconnected");
         }},
        {'q', [](App&, bool quit) { EXPECT_TRUE(quit); }},
    };
    for (const auto& wait : waits) {
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(wait.name) + ", key " + static_cast<char>(key.key));
            // Taken before the app exists, so every thread the app and its sessions start must be
            // gone afterwards.
            const std::size_t baseline = thread_count();
            {
                // Default config and the real connector; wait.enter then points the config at the
                // server or the listener.
                App app = initial_app(Config{}, ConfigEditor{}, AppState::new_state(), 100, ibkr_connector());
                wait.enter(app, *tws, silent);
                // An ASSERT inside the lambda returns only from the lambda, so a fatal failure is
                // checked here to stop the loop.
                if (::testing::Test::HasFatalFailure()) return;
                // normal_key's return value says whether the key quits.
                key.check(app, normal_key(app, press(key.key)));
                // After d nothing starts again by itself.
                if (key.key == 'd') {
                    // Waits before ticking, so any retry still scheduled would be due and would
                    // start on this tick.
                    std::this_thread::sleep_for(1500ms);
                    tick(app);
                    EXPECT_FALSE(app.connecting);
                }
            }
            // The abandoned attempt ends at its time limit; the session's threads end with it.
            EXPECT_TRUE(threads_back_to(baseline)) << thread_count() << " threads, " << baseline << " before";
        }
    }
}

}  // namespace link_quit
}  // namespace
}  // namespace pelbrook::tui
