#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <variant>

#include "core/src/ibkr/streamer.hpp"
#include "tests/core/ibkr/connect_test_support.hpp"

namespace {

using namespace ibkr_test;
using namespace std::chrono_literals;
namespace ibkr = pelbrook::ibkr;
namespace event = pelbrook::event;

// Short limits, so that a stopped server shows within a test; the probe comes several times
// within the limit, as it does with the production limits.
constexpr ibkr::LivenessLimits test_limits{.probe_interval = 100ms, .silence_limit = 600ms};

class IbkrLivenessTest : public IbkrSimTest {
protected:
    void SetUp() override {
        IbkrSimTest::SetUp();
        ibkr::ConnectOptions options;
        options.poll_interval = 60s;
        options.liveness = test_limits;
        auto session = ibkr::connect(config(), options);
        ASSERT_TRUE(session) << session.error().display();
        handle = session->handle;
        auto events = pelbrook::start_streamer(std::move(session->streamer));
        ASSERT_TRUE(events) << events.error().display();
        rx.emplace(std::move(*events));
    }

    void TearDown() override {
        if (handle) handle->disconnect();
    }

    // The next link change within `limit`, other events passed over.
    std::optional<event::ConnectionState> link_change_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto got = rx->recv_for(20ms);
            if (got.status == pelbrook::RecvStatus::Closed) return std::nullopt;
            if (got.status != pelbrook::RecvStatus::Value) continue;
            if (auto* state = std::get_if<event::ConnectionState>(&*got.value)) return *state;
        }
        return std::nullopt;
    }

    std::shared_ptr<pelbrook::BrokerHandle> handle;
    std::optional<pelbrook::EventReceiver> rx;
};

TEST_F(IbkrLivenessTest, AServerThatStopsAnsweringIsStaleWithinTheLimitAndUpWhenItAnswersAgain) {
    // Answered probes keep the link as it is, however long the market stays quiet.
    EXPECT_TRUE(sim->wait_for_request(tws::outgoing::req_current_time, long_wait));
    EXPECT_FALSE(link_change_within(3 * test_limits.silence_limit).has_value());

    sim->set_silent(true);
    // The limit plus one probe interval and a generous margin for a loaded machine.
    const auto stale = link_change_within(test_limits.silence_limit + test_limits.probe_interval + 2s);
    ASSERT_TRUE(stale) << "no link change while the server was silent";
    EXPECT_EQ(*stale, (event::ConnectionState{event::Link::Stale, "TWS not answering", false}));

    sim->set_silent(false);
    const auto up = link_change_within(long_wait);
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, (event::ConnectionState{event::Link::Up, "TWS answering again", false}));
    EXPECT_FALSE(link_change_within(3 * test_limits.silence_limit).has_value());
}

}  // namespace
