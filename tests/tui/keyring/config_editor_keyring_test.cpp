// The configuration editor with the real kernel keyring. Runs inside a user namespace of its own
// (see CMakeLists.txt), so the keyrings it reaches are private to the test.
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
using testing::press;

// Reads the first mapping line of /proc/self/uid_map (inside id, outside id, count) and decides
// from the count field alone. SetUp fails every case when this returns false, so no case reaches
// the keyrings of the user running the suite.
bool in_private_user_namespace() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    return count != "4294967295";
}

// Sends one key press per byte of the text, so it types as intended only for ASCII.
void type(App& app, std::string_view text) {
    for (const char c : text) dispatch_key(app, press(static_cast<char32_t>(c)));
}

// Each case gets a temporary home, a hand-written file at configs/mine.toml under it, and an App
// whose config_path is that file. A save therefore goes to the loaded file rather than the default
// path.
class ConfigEditorKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_private_user_namespace())
            GTEST_FAIL() << "not in a private user namespace: the case must not reach the real keyrings";
        // The configs directory does not exist in a fresh temporary home, so it must be created
        // before the file is written.
        std::filesystem::create_directories(loaded.parent_path());
        original.account.id = "ACC1";
        original.theme = "dark";
        // The file holds values other than those in `original`, so a test that reads it afterwards
        // can tell whether a save rewrote it.
        std::ofstream(loaded) << "# hand-written\n[broker]\nbase_url = \"https://old.example\"\n"
                                 "[account]\nid = \"ACC1\"\ntheme = 1\n";
        app.config = original;
        app.config_path = loaded.string();
    }

    // Declared before `loaded`: members are initialised in declaration order, and `loaded` is
    // built from home.path().
    testing::TempHome home;
    std::filesystem::path loaded = home.path() / "configs" / "mine.toml";
    Config original = testing::test_config();
    App app;
};

TEST_F(ConfigEditorKeyringTest, OpeningFillsTheLoginFromTheStoreOrLeavesItEmpty) {
    // Esc on the normal screen opens the editor. With nothing in the keyring the login fields open
    // empty, while the other fields come from app.config.
    dispatch_key(app, press(Key::Esc));
    ASSERT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config_editor.username, "");
    EXPECT_EQ(app.config_editor.password, "");
    EXPECT_EQ(app.config_editor.message, "");
    EXPECT_EQ(app.config_editor.base_url, original.broker.base_url);
    EXPECT_EQ(app.config_editor.account, "ACC1");

    // Esc closes the editor and Esc opens it again. The login is read from the keyring at each
    // opening, so the stored pair now shows.
    ASSERT_TRUE(save_credentials("alice", "s3cr3t"));
    dispatch_key(app, press(Key::Esc));
    dispatch_key(app, press(Key::Esc));
    EXPECT_EQ(app.config_editor.username, "alice");
    EXPECT_EQ(app.config_editor.password, "s3cr3t");
}

TEST_F(ConfigEditorKeyringTest, SavingStoresTheLoginAndRewritesTheLoadedFile) {
    dispatch_key(app, press(Key::Esc));
    // Tab to the URL field, replace it, then the user name and password.
    dispatch_key(app, press(Key::Tab));
    // One Backspace per character of the old URL clears the field.
    for (std::size_t i = 0; i < original.broker.base_url.size(); ++i)
        dispatch_key(app, press(Key::Backspace));
    // The surrounding spaces are dropped on save, as the expected base_url shows, while the space
    // inside the password typed below is kept.
    type(app, " https://dx.example ");
    dispatch_key(app, press(Key::Tab));
    // Whatever login the store held is erased first.
    while (!app.config_editor.username.empty()) dispatch_key(app, press(Key::Backspace));
    type(app, "bob");
    dispatch_key(app, press(Key::Tab));
    while (!app.config_editor.password.empty()) dispatch_key(app, press(Key::Backspace));
    type(app, "pa ss");
    dispatch_key(app, press(Key::Enter));

    EXPECT_EQ(app.mode, Mode::Normal) << app.config_editor.message;
    EXPECT_EQ(app.status, "Config saved");
    // The login goes to the keyring: the new user name and the password with its inner space.
    EXPECT_EQ(load_credentials(), (Credentials{"bob", "pa ss"}));
    // Only base_url differs from `original`. Both the applied configuration and a fresh parse of
    // the rewritten file must equal it.
    Config expected = original;
    expected.broker.base_url = "https://dx.example";
    EXPECT_EQ(app.config, expected);
    EXPECT_EQ(parse_config(read_file(loaded)), expected);
    // The login never reaches the file, and the default path is not written.
    EXPECT_EQ(read_file(loaded).find("bob"), std::string::npos);
    EXPECT_EQ(read_file(loaded).find("pa ss"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "pelbrook" / "config.toml"));
}

TEST_F(ConfigEditorKeyringTest, SwitchingToDxtradeKeepsTheGatewayOutOfTheFileAndSavesWhileConnected) {
    // Starts on the other broker type with its gateway fields set. The handle counts as an open
    // connection for the status text checked below.
    app.config.broker.broker_type = BrokerType::Ibkr;
    app.config.broker.gateway_address = "127.0.0.1:4002";
    app.config.broker.client_id = 12;
    app.handle = std::make_shared<testing::RecordingBroker>();
    ASSERT_TRUE(save_credentials("alice", "s3cr3t"));
    dispatch_key(app, press(Key::Esc));
    // Right on the field the editor opens on steps the broker type to the next value.
    dispatch_key(app, press(Key::Right));
    EXPECT_EQ(app.config_editor.broker_type, BrokerType::Dxtrade);
    dispatch_key(app, press(Key::Enter));
    // With a broker handle present, the save is applied but the status asks for a reconnect.
    EXPECT_EQ(app.status, "Config saved — reconnect to apply");
    EXPECT_EQ(app.config.broker.broker_type, BrokerType::Dxtrade);
    // Kept for a switch back, but not written for DXtrade.
    EXPECT_EQ(app.config.broker.gateway_address, "127.0.0.1:4002");
    EXPECT_EQ(read_file(loaded).find("gateway_address"), std::string::npos) << read_file(loaded);
    EXPECT_EQ(read_file(loaded).find("client_id"), std::string::npos);
    // as_saved() is the configuration in the form it is written, which leaves out the gateway
    // fields. The re-parsed file must equal it, not app.config.
    EXPECT_EQ(parse_config(read_file(loaded)), app.config.as_saved());
}

// The editor changes only what was edited: the user's comments, blank lines, order and keys
// the program does not know stay byte for byte.
TEST_F(ConfigEditorKeyringTest, SavingKeepsACommentedFileAsItWasApartFromTheEditedValue) {
    const std::string before = R"(# Pelbrook, hand-written.

[broker]   # where to trade
broker_type = "dxtrade"
base_url = "https://old.example"   # demo server
region = "eu"                      # a key of my own

# Accounts
[account]
id = "ACC1"
allow_live = false

[[hotkeys]]
key = "Shift+X"
action = "close_position"   # flat in one key
)";
    // Truncates and replaces the fixture's file with the commented one.
    std::ofstream(loaded, std::ios::trunc) << before;
    auto parsed = parse_config(before);
    ASSERT_TRUE(parsed.has_value());
    // The editor starts from the values parsed out of the file, so only the account field differs
    // after the edit.
    app.config = *parsed;
    ASSERT_TRUE(save_credentials("alice", "s3cr3t"));
    dispatch_key(app, press(Key::Esc));
    ASSERT_EQ(app.mode, Mode::ConfigEditor);
    // Focus is set straight to the account field. One Backspace drops the final 1 of ACC1 and 9 is
    // typed in its place, giving ACC9.
    app.config_editor.focus = ConfigEditor::account_field;
    dispatch_key(app, press(Key::Backspace));
    type(app, "9");
    dispatch_key(app, press(Key::Enter));
    ASSERT_EQ(app.mode, Mode::Normal) << app.config_editor.message;

    std::string expected = before;
    // The expected file differs from the original only in the six characters of the quoted account
    // id.
    expected.replace(expected.find("\"ACC1\""), 6, "\"ACC9\"");
    EXPECT_EQ(read_file(loaded), expected);
}

TEST_F(ConfigEditorKeyringTest, ARefusedLoginLeavesTheFileAndTheConfigurationUntouched) {
    const std::string before = read_file(loaded);
    dispatch_key(app, press(Key::Esc));
    // The fields are set on the editor directly instead of typed. Every value differs from the
    // saved one, so any partial apply would show.
    app.config_editor.base_url = "https://new.example";
    app.config_editor.username = "carol";
    // The kernel refuses an empty secret.
    app.config_editor.password = "";
    app.config_editor.account = "OTHER";
    dispatch_key(app, press(Key::Enter));
    // The refusal keeps the editor open with the keyring error as its message.
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_TRUE(app.config_editor.message.starts_with(
        "Keyring error: config error: Failed to save password to keyring: "))
        << app.config_editor.message;
    // The configuration, the file and the status are all unchanged. A refused keyring save stops
    // both the file write and the in-memory apply.
    EXPECT_EQ(app.config, original);
    EXPECT_EQ(read_file(loaded), before);
    EXPECT_EQ(app.status, "");
}

TEST_F(ConfigEditorKeyringTest, EscDiscardsEditsAndReopeningShowsTheConfiguration) {
    ASSERT_TRUE(save_credentials("alice", "s3cr3t"));
    dispatch_key(app, press(Key::Esc));
    // A copy of the editor as it first opens, to compare against after the discarded edits.
    const ConfigEditor fresh = app.config_editor;
    dispatch_key(app, press(Key::Tab));
    // Tab reaches the URL field and the typed text is appended to it. Shift+Tab goes back and
    // Right changes the broker type, so the edits touch two fields.
    type(app, "/typo");
    dispatch_key(app, press(Key::Tab, term::KeyModifiers::Shift));
    dispatch_key(app, press(Key::Right));
    // Esc leaves without applying anything. The configuration still equals `original`, and
    // reopening rebuilds the editor from it and from the keyring.
    dispatch_key(app, press(Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.config, original);
    dispatch_key(app, press(Key::Esc));
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config_editor, fresh);
    EXPECT_EQ(load_credentials(), (Credentials{"alice", "s3cr3t"}));
}

}  // namespace
}  // namespace pelbrook::tui
