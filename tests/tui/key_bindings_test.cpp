/*
 * Tests how main-screen commands get their keys. bind_main_keys takes the default command table,
 * the user's [keys] entries and the parsed hotkeys, and returns either a bound table or an error
 * string that names the entry at fault. The helpers parse the shipped hotkeys, bind a
 * configuration and report which command an event reaches. The cases cover remapping, unbinding
 * and the different ways a key can be spelled, each refusal with its exact message, and that key
 * dispatch, the status line and the help all read the same bound table stored in App::main_keys.
 */
#include "tui/src/keymap/key_bindings.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/draw/help_view.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/input/keys.hpp"

namespace pelbrook::tui {
namespace {

using term::Key;
using term::KeyModifiers;
using testing::press;

// Unwraps with value(), so every test that uses this needs the shipped default hotkeys to parse.
std::vector<Hotkey> shipped_hotkeys() { return read_hotkeys(default_hotkeys()).value(); }

// Binds against the shipped hotkeys. A failure is recorded as a non-fatal expectation with the
// error text, and the unbound default table is returned so the rest of the test still runs.
std::vector<MainKey> bound(const std::vector<KeyBinding>& bindings) {
    auto keys = bind_main_keys(default_main_keys(), bindings, shipped_hotkeys());
    EXPECT_TRUE(keys) << keys.error();
    return keys.value_or(default_main_keys());
}

// Returns the reached command's name, or "nothing" when no key matches. Cases can then compare
// plain strings, and a miss reads clearly in the failure output.
std::string command_for(const std::vector<MainKey>& keys, const term::KeyEvent& event) {
    const MainKey* key = find_main_key(keys, event);
    return key ? std::string(key->name) : "nothing";
}

TEST(MainKeyBindingTest, TheShippedKeysAndHotkeysDoNotClash) {
    // With no [keys] entries at all, the defaults alone must bind next to the shipped hotkeys
    // without a clash.
    const auto keys = bind_main_keys(default_main_keys(), {}, shipped_hotkeys());
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(command_for(*keys, press('r')), "refresh");
    // Ctrl and Alt combinations are the hotkeys', never a main-screen command's.
    EXPECT_EQ(command_for(*keys, press('x', KeyModifiers::Ctrl)), "nothing");
    EXPECT_EQ(command_for(*keys, press('1', KeyModifiers::Alt)), "nothing");
}

// Each event against a configuration that remaps, unbinds and spells keys the way people do.
TEST(MainKeyBindingTest, RemappedKeysReplaceTheCommandsOwnAndUnboundOnesDoNothing) {
    // refresh moves to R, accounts gets an empty list and so is unbound, first and disconnect get
    // modifier spellings, and config gets two keys at once.
    const auto keys = bound({{"refresh", {"R"}},
                             {"accounts", {}},
                             {"first", {"Shift+h"}},
                             {"disconnect", {"Ctrl+D"}},
                             {"config", {"Shift+Tab", "F2"}}});
    // Traced: "R" matches a bare R and also R with Shift. The old r of refresh, g and Home (no
    // longer first's keys), and a for the unbound accounts all reach nothing. "Shift+h" matches
    // the upper-case H. Plain Tab still reaches focus. last keeps its default G.
    const std::pair<term::KeyEvent, std::string> cases[] = {
        {press('R'), "refresh"},
        {press('R', KeyModifiers::Shift), "refresh"},
        {press('r'), "nothing"},
        {press('a'), "nothing"},
        {press('H'), "first"},
        {press('g'), "nothing"},
        {press(Key::Home), "nothing"},
        // Terminals send Ctrl and a letter in lower case whatever the Shift.
        {press('d', KeyModifiers::Ctrl), "disconnect"},
        {press('d'), "nothing"},
        {press(Key::Tab, KeyModifiers::Shift), "config"},
        {press(Key::Tab), "focus"},
        {term::KeyEvent{term::KeyCode::function(2)}, "config"},
        {press(Key::Esc), "nothing"},
        {press('G', KeyModifiers::Shift), "last"},
    };
    // The pairs carry no names, so describe(event) in the failure message identifies the case.
    for (const auto& [event, command] : cases) EXPECT_EQ(command_for(keys, event), command) << term::describe(event);
}

// Each case must be refused with exactly the given message. For an unknown command the message
// lists every command in table order.
TEST(MainKeyBindingTest, RefusesWhatWouldBeAmbiguousNamingTheEntry) {
    struct Case {
        std::vector<KeyBinding> bindings;
        std::vector<HotkeyBinding> hotkeys;
        std::string message;
    };
    // Messages for a key that cannot be parsed end with key_names_help, so the expected text
    // splices it in.
    const std::string key_help(key_names_help);
    const Case cases[] = {
        {{{"refersh", {"R"}}}, {}, "[keys]: unknown command \"refersh\" (the commands: up, down, page_up, page_down, "
                                   "first, last, focus, details, buy, sell, close_or_cancel, accounts, connect, "
                                   "disconnect, refresh, config, help, quit)"},
        {{{"refresh", {"F13"}}}, {}, "[keys] refresh: \"F13\" is not a key (" + key_help + ")"},
        {{{"refresh", {"Crtl+r"}}}, {}, "[keys] refresh: \"Crtl+r\" is not a key (" + key_help + ")"},
        {{{"quit", {"Ctrl+C"}}}, {}, "[keys] quit: Ctrl+c always quits and cannot be given to a command"},
        {{{"refresh", {"b"}}}, {}, "[keys]: \"b\" is given to both `buy` and `refresh`; give one of them another key"},
        {{{"buy", {"Shift+s"}}, {"sell", {"S"}}},
         {},
         "[keys]: \"S\" is given to both `buy` and `sell`; give one of them another key"},
        {{},
         {{"Shift+G", "limit_buy", 1.0, std::nullopt, std::nullopt}},
         "hotkey 1 (\"Shift+G\") has the key of `last`: give the hotkey another key, or `last` another in [keys]"},
        {{{"refresh", {"Alt+1"}}},
         {{"Alt+1", "limit_sell", 1.0, std::nullopt, std::nullopt}},
         "hotkey 1 (\"Alt+1\") has the key of `refresh`: give the hotkey another key, or `refresh` another in "
         "[keys]"},
    };
    for (const auto& c : cases) {
        // The hotkey entries themselves must parse here, so each refusal comes from bind_main_keys
        // and not from read_hotkeys.
        const auto keys = bind_main_keys(default_main_keys(), c.bindings, read_hotkeys(c.hotkeys).value());
        // Stops at the first case that binds. Streaming the expected message shows which case that
        // was.
        ASSERT_FALSE(keys) << c.message;
        EXPECT_EQ(keys.error(), c.message);
    }
    // Moving a clashing command out of the way settles it.
    const auto moved = bind_main_keys(default_main_keys(), {{"last", {"End"}}},
                                      read_hotkeys({{"Shift+G", "limit_buy", 1.0, std::nullopt, std::nullopt}}).value());
    // Giving last the key End frees Shift+G for the first hotkey.
    EXPECT_TRUE(moved) << moved.error();
}

// The key handling, the help and the status line read the same bound table.
TEST(MainKeyBindingTest, TheScreenFollowsTheRemappedKeys) {
    // quit is rebound to Q and disconnect is left with no key.
    App app;
    app.config = testing::test_config();
    app.main_keys = bound({{"quit", {"Q"}}, {"disconnect", {}}});
    // dispatch_key returns false for the old q and true for Q, the key now bound to quit.
    EXPECT_FALSE(dispatch_key(app, press('q')));
    EXPECT_TRUE(dispatch_key(app, press('Q')));

    // At width 80 the status line must advertise the bound Q and not the default q.
    const std::string status = status_line(app, 80).text();
    EXPECT_NE(status.find("Q:quit"), std::string::npos) << status;
    EXPECT_EQ(status.find("q:quit"), std::string::npos) << status;

    // The first help section holds the main-screen rows. Each row pairs the shown keys with a
    // description, and quit's description also mentions Ctrl+c.
    std::vector<KeyHelp> main_rows = help_sections(app).front().rows;
    EXPECT_NE(std::find(main_rows.begin(), main_rows.end(), KeyHelp{"Q", "quit (Ctrl+c quits from anywhere)"}),
              main_rows.end());
    // Unbound, and still listed so that it can be found and bound again.
    EXPECT_NE(std::find(main_rows.begin(), main_rows.end(), KeyHelp{"—", "disconnect"}), main_rows.end());
}

}  // namespace
}  // namespace pelbrook::tui
