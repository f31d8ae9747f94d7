// The configuration editor driven key by key. Saving with IBKR never reaches the credential
// store; saves with DXtrade run in the credential-store tests (keyring/).
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/tui/recording_broker.hpp"
#include "tui/src/dialogs/config_editor.hpp"
#include "tui/src/input/keys.hpp"

namespace pelbrook::tui {
namespace {

using pelbrook::testing::read_file;

using term::Key;
using term::KeyEvent;
using term::KeyModifiers;
using testing::press;

// An app with the editor already open for the given broker type and the test configuration loaded.
App editor_app(BrokerType type) {
    App app;
    app.config = testing::test_config();
    app.config_editor.broker_type = type;
    app.mode = Mode::ConfigEditor;
    return app;
}

// Sends each key through dispatch_key in order, as typing would.
void keys(App& app, const std::vector<KeyEvent>& events) {
    for (const auto& event : events) dispatch_key(app, event);
}

// Tab cycles fields 0 to 10 but skips the other broker type's fields: Dxtrade visits 1 to 3 and
// skips 4 and 5, Ibkr the reverse, and both wrap to 0; every Tab also clears the editor message.
TEST(ConfigEditorKeysTest, TabVisitsOnlyTheSelectedBrokersFields) {
    struct Case {
        std::string name;
        BrokerType type;
        bool backward;
        std::vector<int> focus;
    };
    const Case cases[] = {
        {"dxtrade forward", BrokerType::Dxtrade, false, {1, 2, 3, 6, 7, 8, 9, 10, 0}},
        {"ibkr forward", BrokerType::Ibkr, false, {4, 5, 6, 7, 8, 9, 10, 0}},
        {"dxtrade backward", BrokerType::Dxtrade, true, {10, 9, 8, 7, 6, 3, 2, 1, 0}},
        {"ibkr backward", BrokerType::Ibkr, true, {10, 9, 8, 7, 6, 5, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = editor_app(c.type);
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.focus.size(); ++i) {
            // The message is set again before each Tab, so clearing is checked on every step, not
            // only the first.
            app.config_editor.message = "old message";
            dispatch_key(app, press(Key::Tab, c.backward ? KeyModifiers::Shift : KeyModifiers::None));
            seen.push_back(app.config_editor.focus);
            EXPECT_EQ(app.config_editor.message, "");
        }
        EXPECT_EQ(seen, c.focus);
    }
}

// broker_type is changed under a focused field that the new type hides; the expected result is the
// neighbouring field of that same group, password after username forward and gateway before client
// id backward, so focus continues from where it was.
TEST(ConfigEditorKeysTest, ToggledBrokerOnAHiddenFieldContinuesFromThere) {
    App app = editor_app(BrokerType::Dxtrade);
    app.config_editor.focus = ConfigEditor::username_field;
    app.config_editor.broker_type = BrokerType::Ibkr;
    dispatch_key(app, press(Key::Tab));
    EXPECT_EQ(app.config_editor.focus, ConfigEditor::password_field);
    app.config_editor.focus = ConfigEditor::client_id_field;
    app.config_editor.broker_type = BrokerType::Dxtrade;
    dispatch_key(app, press(Key::Tab, KeyModifiers::Shift));
    EXPECT_EQ(app.config_editor.focus, ConfigEditor::gateway_field);
}

// Each case starts from a default Dxtrade editor at the given focus and compares the whole editor
// after the keys: choice fields flip on arrows and space, text fields take any character, and the
// numeric fields take digits only.
TEST(ConfigEditorKeysTest, ChoicesToggleAndTextFieldsTakeTheirCharacters) {
    struct Case {
        std::string name;
        int focus;
        std::vector<KeyEvent> keys;
        ConfigEditor expected;
    };
    auto with = [](auto change) {
        ConfigEditor editor;
        change(editor);
        return editor;
    };
    const Case cases[] = {
        {"right flips the broker", 0, {press(Key::Right)}, with([](ConfigEditor& e) {
             // Left and Right both flip the two-way broker choice, so in the next case Left then
             // space ends back at Dxtrade.
             e.broker_type = BrokerType::Ibkr;
         })},
        {"space flips it back", 0, {press(Key::Left), press(' ')}, with([](ConfigEditor&) {})},
        {"letters on a choice are ignored", 0, {press('i')}, with([](ConfigEditor&) {})},
        {"space flips allow live", 7, {press(' ')}, with([](ConfigEditor& e) { e.allow_live = true; })},
        {"arrows on a text field do nothing",
         1,
         {press(Key::Left), press(Key::Right)},
         with([](ConfigEditor&) {})},
        {"url typed as is, spaces too",
         1,
         {press('h'), press('T'), press(' '), press(':')},
         with([](ConfigEditor& e) { e.base_url = "hT :"; })},
        {"modifiers are not looked at",
         2,
         {press('a', KeyModifiers::Ctrl), press('B', KeyModifiers::Shift)},
         with([](ConfigEditor& e) { e.username = "aB"; })},
        {"password",
         3,
         {press('p'), press(U'ß'), press(Key::Backspace), press('w')},
         with([](ConfigEditor& e) { e.password = "pw"; })},
        {"client id digits only, no space",
         5,
         {press('0'), press('-'), press(' '), press('x'), press('7')},
         with([](ConfigEditor& e) { e.client_id = "07"; })},
        {"account", 6, {press('U'), press('1'), press(Key::Backspace)}, with([](ConfigEditor& e) {
             // Backspace removes the last character of the focused field: U1 becomes U, and in the
             // password case the whole two-byte ß goes before w is typed, leaving pw.
             e.account = "U";
         })},
        {"debug log", 8, {press('~'), press('/'), press('l')}, with([](ConfigEditor& e) {
             e.debug_log = "~/l";
         })},
        {"backspace on a choice does nothing", 7, {press(Key::Backspace)}, with([](ConfigEditor&) {})},
        {"space flips auto reconnect", 9, {press(' ')}, with([](ConfigEditor& e) {
             // auto_reconnect starts true in a default editor, so one space turns it off.
             e.auto_reconnect = false;
         })},
        {"reconnect wait digits only",
         10,
         {press(Key::Backspace), press(Key::Backspace), press('4'), press('x'), press(' '), press('-'),
          press('5')},
         with([](ConfigEditor& e) { e.reconnect_max_s = "45"; })},
        {"other keys are ignored",
         4,
         {press(Key::Up), press(Key::Delete), press(Key::F)},
         with([](ConfigEditor&) {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = editor_app(BrokerType::Dxtrade);
        app.config_editor.focus = c.focus;
        keys(app, c.keys);
        ConfigEditor expected = c.expected;
        // The case builders leave focus at its default, so the expected editor takes the case's
        // focus before the comparison.
        expected.focus = c.focus;
        EXPECT_EQ(app.config_editor, expected);
        EXPECT_EQ(app.mode, Mode::ConfigEditor);
    }
    // toggle_cfg_field on every field from 0 to reconnect_max_field is expected to flip only the
    // three choice fields, once each.
    App app;
    for (int focus = 0; focus <= ConfigEditor::reconnect_max_field; ++focus) {
        app.config_editor.focus = focus;
        toggle_cfg_field(app);
    }
    EXPECT_EQ(app.config_editor.broker_type, BrokerType::Ibkr);
    EXPECT_TRUE(app.config_editor.allow_live);
    EXPECT_FALSE(app.config_editor.auto_reconnect);
}

// Esc drops the edited gateway: the config stays as before and nothing is written under the
// temporary home.
TEST(ConfigEditorKeysTest, EscClosesWithoutSaving) {
    testing::TempHome home;
    App app = editor_app(BrokerType::Ibkr);
    app.config_editor.gateway = "127.0.0.1:7497";
    const Config before = app.config;
    dispatch_key(app, press(Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.config, before);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

// Saves with the Ibkr broker type: the config counts as loaded from a file outside the default
// directory, so a save must go back to that file, and the editor's gateway is padded with spaces
// that the save is expected to trim.
class IbkrSaveTest : public ::testing::Test {
protected:
    testing::TempHome home;
    std::filesystem::path loaded = home.path() / "elsewhere" / "trader.toml";
    App app = editor_app(BrokerType::Ibkr);

    void SetUp() override {
        app.config.broker.base_url = "https://dx.example";
        app.config.theme = "dark";
        app.config_path = loaded.string();
        app.config_editor.base_url = "https://dx.example";
        app.config_editor.gateway = " 127.0.0.1:4002 ";
    }
    // Reads back the file the save wrote; a parse failure fails the test and yields a default
    // Config.
    Config saved_file() const {
        auto parsed = parse_config(read_file(loaded));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(Config{});
    }
};

// The text is trimmed, takes one optional sign and must fit int32: 2147483647 is kept and
// 2147483648 becomes absent; the minimum is written as -2147483647 - 1 because the literal
// 2147483648 alone is not an int. Bad text saves an absent id, never an error.
TEST_F(IbkrSaveTest, ClientIdTextIsReadAsASigned32BitNumber) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> client_id;
    };
    const Case cases[] = {
        {"007", 7},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {" 12 ", 12},
        {"-5", -5},
        {"+9", 9},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"1x", std::nullopt},
        {"--1", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A good save returns to Normal mode, so the editor is reopened before each case.
        app.mode = Mode::ConfigEditor;
        app.config_editor.client_id = c.text;
        dispatch_key(app, press(Key::Enter));
        EXPECT_EQ(app.mode, Mode::Normal) << app.config_editor.message;
        EXPECT_EQ(app.config.broker.client_id, c.client_id);
        EXPECT_EQ(saved_file().broker.client_id, c.client_id);
    }
}

// Padded fields are trimmed and applied; the file must equal as_saved() of the config, which
// leaves out base_url for this broker type, and no file appears at the default path.
TEST_F(IbkrSaveTest, WritesTheLoadedFileWithoutTheUrlAndLeavesTheDefaultPathAlone) {
    app.config_editor.client_id = "007";
    app.config_editor.account = "  DU123  ";
    app.config_editor.allow_live = true;
    app.config_editor.auto_reconnect = false;
    app.config_editor.reconnect_max_s = " 120 ";
    app.config_editor.debug_log = (home.path() / "logs" / "debug.log").string();
    dispatch_key(app, press(Key::Enter));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status, "Config saved");

    Config expected = testing::test_config();
    expected.broker.broker_type = BrokerType::Ibkr;
    // Kept for a switch back to DXtrade, but not written for IBKR.
    expected.broker.base_url = "https://dx.example";
    expected.broker.gateway_address = "127.0.0.1:4002";
    expected.broker.client_id = 7;
    expected.account.id = "DU123";
    expected.account.allow_live = true;
    expected.tui.debug_log = (home.path() / "logs" / "debug.log").string();
    expected.theme = "dark";
    // Auto reconnect off, and the 120-second wait parsed from the padded text.
    expected.connection = {false, 120};
    EXPECT_EQ(app.config, expected);
    EXPECT_EQ(saved_file(), expected.as_saved());
    EXPECT_EQ(read_file(loaded).find("base_url"), std::string::npos) << read_file(loaded);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "pelbrook" / "config.toml"));
    // The new debug log is opened at once.
    EXPECT_TRUE(std::filesystem::exists(home.path() / "logs" / "debug.log"));
}

// Blank or empty fields clear the earlier account id, debug log and client id to absent; with
// config_path empty the save lands at the default config.toml under the home's .config directory.
TEST_F(IbkrSaveTest, EmptyFieldsBecomeAbsentAndWithoutAKnownFileTheDefaultPathIsUsed) {
    app.config.account.id = "OLD";
    app.config.tui.debug_log = "old.log";
    app.config.broker.client_id = 3;
    app.config_editor.account = "   ";
    app.config_path.clear();
    dispatch_key(app, press(Key::Enter));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.config.account.id, std::nullopt);
    EXPECT_EQ(app.config.tui.debug_log, std::nullopt);
    EXPECT_EQ(app.config.broker.client_id, std::nullopt);
    const auto default_path = home.path() / ".config" / "pelbrook" / "config.toml";
    EXPECT_EQ(parse_config(read_file(default_path)), app.config.as_saved());
}

// Saving while a broker handle is set neither drops it nor calls it; the status asks for a
// reconnect instead.
TEST_F(IbkrSaveTest, WhileConnectedTheConnectionIsKeptAndTheStatusSaysReconnect) {
    auto broker = std::make_shared<testing::RecordingBroker>();
    app.handle = broker;
    dispatch_key(app, press(Key::Enter));
    EXPECT_EQ(app.status, "Config saved — reconnect to apply");
    EXPECT_EQ(app.handle, broker);
    EXPECT_EQ(broker->calls(), std::vector<std::string>{});
}

// A failed check keeps the editor open, leaves config unchanged and writes no file. The first two
// cases blank the required address of each broker type with a valid wait of 30; the rest give
// addresses and waits outside 1 to 3600, the last too large even for a 64-bit integer.
TEST_F(IbkrSaveTest, MissingOrBadFieldsChangeNothing) {
    struct Case {
        BrokerType type;
        std::string reconnect;
        std::string message;
    };
    const Case cases[] = {
        {BrokerType::Ibkr, "30", "Gateway address is required"},
        {BrokerType::Dxtrade, "30", "URL is required"},
        {BrokerType::Ibkr, "", "Reconnect wait must be 1 to 3600 seconds"},
        {BrokerType::Ibkr, "0", "Reconnect wait must be 1 to 3600 seconds"},
        {BrokerType::Ibkr, "3601", "Reconnect wait must be 1 to 3600 seconds"},
        {BrokerType::Ibkr, "99999999999999999999", "Reconnect wait must be 1 to 3600 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " " + c.reconnect);
        const Config before = app.config;
        app.config_editor.broker_type = c.type;
        // A wait of 30 marks the missing-address cases; every other case gets non-blank addresses
        // so only the wait can fail.
        const bool fields_given = c.reconnect != "30";
        app.config_editor.gateway = fields_given ? "g:1" : "  ";
        app.config_editor.base_url = fields_given ? "u" : " ";
        app.config_editor.reconnect_max_s = c.reconnect;
        // A change that must not reach config when the save fails.
        app.config_editor.account = "CHANGED";
        dispatch_key(app, press(Key::Enter));
        EXPECT_EQ(app.config_editor.message, c.message);
        EXPECT_EQ(app.mode, Mode::ConfigEditor);
        EXPECT_EQ(app.config, before);
        EXPECT_FALSE(std::filesystem::exists(loaded));
        // Tab clears the message.
        dispatch_key(app, press(Key::Tab));
        EXPECT_EQ(app.config_editor.message, "");
    }
}

// A failed write shows the config error in the editor message, not in the status.
TEST_F(IbkrSaveTest, AFailedWriteKeepsTheEditorOpenWithTheReason) {
    // The parent of the target is a file, so no directory can be made for it.
    std::ofstream(home.path() / "blocker") << "x";
    app.config_path = (home.path() / "blocker" / "config.toml").string();
    dispatch_key(app, press(Key::Enter));
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_TRUE(
        app.config_editor.message.starts_with("Save error: config error: Failed to create config directory "))
        << app.config_editor.message;
    EXPECT_EQ(app.status, "");
    // The settings are kept in memory.
    EXPECT_EQ(app.config.broker.broker_type, BrokerType::Ibkr);
}

}  // namespace
}  // namespace pelbrook::tui
