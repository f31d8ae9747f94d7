#include <gtest/gtest.h>

#include <string>

#include "core/src/diagnostics.hpp"
#include "tests/core/ibkr/connect_test_support.hpp"

// This binary runs with PELBROOK_DEBUG set, so the TWS client's notices are traced.
namespace {

using IbkrDebugTrace = ibkr_test::IbkrSimTest;
namespace ibkr = pelbrook::ibkr;

// A notice whose text would set the terminal's title and clear the screen is traced as visible
// escapes, never as the control sequences themselves.
TEST_F(IbkrDebugTrace, ABrokerNoticeIsTracedPrintable) {
    ASSERT_TRUE(pelbrook::debug_enabled());
    testing::internal::CaptureStderr();
    auto session = ibkr::connect(config());
    if (session) {
        sim->send_notice(-1, 2104, "Market data farm is OK\x1b]0;owned\x07\x1b[2J\xff");
        // The connection reads in order: once a later request is answered the notice was routed.
        (void)session->handle->search_symbol("AAPL");
        session->handle->disconnect();
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_NE(lines.find("[tws] notice 2104: Market data farm is OK\\x1b]0;owned\\x07\\x1b[2J\uFFFD\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
}

}  // namespace
