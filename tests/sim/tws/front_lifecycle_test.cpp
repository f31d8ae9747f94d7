/*
 * Checks that the TWS front's lifetime bounds its connections: stopping it while the market keeps
 * stepping drops every connected client, and a fixed port in use is refused by name but can be
 * served again once the old front is gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/tws/front_fixture.hpp"

namespace {

using namespace front_test;

// Polls every 10 ms; false means the client was still connected after long_wait.
bool disconnects(const tws::Client& client) {
    auto until = std::chrono::steady_clock::now() + long_wait;
    while (client.is_connected()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(TwsFrontTest, StoppingTheFrontClosesEveryConnection) {
    auto& first = connect("DU1000001");
    auto& second = connect("DU1000002");
    auto raw = raw_client(93);
    ASSERT_TRUE(first.handle && second.handle && raw);
    // Trading keeps going while the front stops.
    std::jthread trader([market = market_](std::stop_token stop) {
        while (!stop.stop_requested()) market->step();
    });

    // Stops the front while the trader thread keeps stepping; the jthread asks that thread to stop
    // and joins it at scope end.
    front_.reset();

    EXPECT_TRUE(disconnects(*raw));
    for (auto* s : {&first, &second}) {
        auto client = s->handle->client();
        ASSERT_TRUE(client);
        EXPECT_TRUE(disconnects(**client));
    }
}

TEST_F(TwsFrontTest, ServesOnTheGivenPort) {
    auto port = front_->port();
    auto taken = pelbrook::sim::TwsMarketFront::start(market_, port);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().message.find(std::to_string(port)), std::string::npos) << taken.error().message;

    front_.reset();
    auto again = pelbrook::sim::TwsMarketFront::start(market_, port);
    ASSERT_TRUE(again) << again.error().message;
    front_ = std::move(*again);
    EXPECT_EQ(front_->port(), port);
    EXPECT_TRUE(connect("DU1000001").handle);
}

}  // namespace
