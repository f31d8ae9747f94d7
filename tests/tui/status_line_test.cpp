/*
 * Draws an App into a 24-row buffer and checks its bottom row, the status line: which key hints
 * stay at each width and connection state, how a message comes before them and is cut, and its
 * colours. Control bytes in a message must come out as visible escapes. Separate cases drive
 * age_status and next_deadline with chosen times to check how long a message lasts and when the
 * loop must wake to clear it.
 */
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/loop/status_message.hpp"
#include "tui/src/loop/wake.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Color;

// Hints drop as the width shrinks: at 80 columns Enter, a, r and Esc go, at 60 Tab goes too, and
// next to a message only b is left at 60; ?:help and q:quit stay in every case. A message too long
// for the row ends in "…" so help and quit still fit.
TEST(StatusLineTest, HintsGoLeastUsefulFirstAndHelpAndQuitStayAtEveryWidth) {
    struct Case {
        std::string name;
        std::function<void(App&)> setup;
        std::uint16_t width;
        std::string line;
    };
    const auto connected = [](App& app) { connect_app(app); };
    const auto filled = [](App& app) {
        connect_app(app);
        app.status = "Order 1005 filled 1 @ 189.58";
    };
    const auto rejected = [](App& app) {
        connect_app(app);
        app.status = "Rejected: Insufficient funds for this order on account DEMO-1 (needs 12000.00)";
    };
    const Case cases[] = {
        {"connected, wide", connected, 200,
         " ↑↓:select  Tab:focus  Enter:details  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  "
         "Esc:config  "
         "?:help  q:quit"},
        {"connected, 80 columns", connected, 80,
         " ↑↓:select  Tab:focus  b:buy  s:sell  x:close/cancel  ?:help  q:quit"},
        {"connected, 60 columns", connected, 60, " ↑↓:select  b:buy  s:sell  x:close/cancel  ?:help  q:quit"},

        {"a message, wide", filled, 200,
         " Order 1005 filled 1 @ 189.58   ↑↓:select  Tab:focus  Enter:details  b:buy  s:sell  x:close/cancel "
         " "
         "a:accounts  r:refresh  Esc:config  ?:help  q:quit"},
        {"a message, 80 columns", filled, 80,
         " Order 1005 filled 1 @ 189.58   b:buy  s:sell  x:close/cancel  ?:help  q:quit"},
        {"a message, 60 columns", filled, 60, " Order 1005 filled 1 @ 189.58   b:buy  ?:help  q:quit"},
        {"a long message is cut before help and quit", rejected, 60,
         " Rejected: Insufficient funds for this ord…   ?:help  q:quit"},
        {"disconnected", [](App&) {}, 60, " c:connect  Esc:config  ?:help  q:quit"},
        {"disconnected with a message", [](App& app) { app.status = "Disconnected"; }, 80,
         " Disconnected   c:connect  Esc:config  ?:help  q:quit"},
        {"connecting", [](App& app) { app.connecting = true; }, 80, " connecting…  ?:help  q:quit"},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        c.setup(app);
        const auto screen = draw(app, c.width, 24);
        EXPECT_EQ(row_text(screen, 23), c.line) << c.name;
        // Passing 23 as from_row makes the search start at the bottom row, so a "q:quit" drawn
        // higher up cannot match.
        EXPECT_EQ(style_of(screen, "q:quit", 23), term::fg(Color::Gray)) << c.name;
        if (!app.status.empty()) {
            // Column 0 is the blank before the message; when a message is shown it takes the
            // message's white on dark gray instead of the hint gray.
            EXPECT_EQ(screen.get(0, 23)->style, term::fg_on(Color::White, Color::DarkGray)) << c.name;
        }
    }
    // Narrower than the main screen's least size, the line alone still keeps help and quit.
    App app = blank_app();
    connect_app(app);
    // status_line is called on its own at 20 columns, narrower than any case above, and must still
    // give help and quit.
    EXPECT_EQ(status_line(app, 20).text(), " ?:help  q:quit");
}

TEST(StatusLineTest, AMessageWithControlCharactersCannotSpoilTheScreen) {
    App app = blank_app();
    app.status = "Rejected: \x1b]0;owned\x07";
    const auto screen = draw(app, 80, 24);
    // The ESC and BEL bytes come out as the text \x1b and \x07, so no terminal control sequence
    // reaches the screen.
    EXPECT_EQ(row_text(screen, 23), " Rejected: \\x1b]0;owned\\x07   c:connect  Esc:config  ?:help  q:quit");
}

TEST(StatusMessageTest, AMessageGoesAfterTenSecondsOfShowing) {
    using std::chrono::seconds;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    struct Step {
        seconds at;
        std::string set;  // the message set just before, when not empty
        std::string shown;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // Each message lasts ten seconds from when age_status first sees it: "Refreshed", set at 6 s,
    // is still shown at 11 s and gone at 16 s.
    const Case cases[] = {
        {"stays for ten seconds, then goes",
         {{seconds(0), "Refreshed", "Refreshed"}, {seconds(9), "", "Refreshed"}, {seconds(10), "", ""}}},
        {"a new message starts its own ten seconds",
         {{seconds(0), "Refreshing…", "Refreshing…"},
          {seconds(6), "Refreshed", "Refreshed"},
          {seconds(11), "", "Refreshed"},
          {seconds(16), "", ""}}},
        {"the same text set again keeps its first moment",
         {{seconds(0), "Not connected", "Not connected"},
          {seconds(5), "Not connected", "Not connected"},
          {seconds(10), "", ""}}},
        {"after it went, the same text shows anew",
         {{seconds(0), "Not connected", "Not connected"},
          {seconds(10), "", ""},
          {seconds(12), "Not connected", "Not connected"},
          {seconds(21), "", "Not connected"}}},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        for (const auto& step : c.steps) {
            // Setting the text again does not reset its clock; only text that differs, or text set
            // after the last one was cleared, starts a new ten seconds.
            if (!step.set.empty()) app.status = step.set;
            age_status(app, t0 + step.at);
            EXPECT_EQ(app.status, step.shown) << c.name << " at " << step.at.count() << " s";
        }
    }
}

// next_deadline follows status_expiry: none while no message shows, t0 + status_lifetime once one
// has been seen at t0, and none again after age_status cleared it at that moment.
TEST(StatusMessageTest, TheLoopWakesWhenTheMessageGoes) {
    const auto t0 = std::chrono::steady_clock::now();
    App app = blank_app();
    EXPECT_EQ(status_expiry(app), std::nullopt);
    EXPECT_EQ(next_deadline(app), std::nullopt);
    app.status = "Refreshed";
    age_status(app, t0);
    EXPECT_EQ(status_expiry(app), t0 + status_lifetime);
    EXPECT_EQ(next_deadline(app), t0 + status_lifetime);
    age_status(app, t0 + status_lifetime);
    EXPECT_EQ(next_deadline(app), std::nullopt);
}

}  // namespace
}  // namespace pelbrook::tui::testing
