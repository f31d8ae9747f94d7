// Saving over an existing configuration edits its text in place.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/src/config.hpp"
#include "tests/support/files.hpp"

namespace pelbrook {
namespace {

using pelbrook::testing::read_file;
using pelbrook::testing::write_file;

namespace fs = std::filesystem;

// Every in-place case edits this text. It holds full-line and trailing comments, a key the parser
// does not know, blank lines between tables and an array of tables, and a save must carry all of
// them through.
const std::string commented = R"(# My trading setup.
theme_note = "kept"   # a key the program does not know

[broker]
# Which connector.
broker_type = "dxtrade"
base_url = "https://old.example"   # the demo server

[account]
id = "D1"   # main account
allow_live = false

# Front end.
[tui]
refresh_ms = 100

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)";

// `commented` with `from` replaced by `to`, once.
std::string commented_with(const std::string& from, const std::string& to) {
    std::string text = commented;
    const auto at = text.find(from);
    // Only the first match is replaced; EXPECT_NE names a missing pattern before
    // std::string::replace throws std::out_of_range on npos.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class ConfigEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the Xs in place, so the array must be writable, and afterwards it holds
        // the created directory's path.
        char pattern[] = "/tmp/pelbrook-config-edit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the directory and everything saved into it, so each test starts without an earlier
    // file.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(ConfigEditTest, OnlyTheChangedSettingsChange) {
    struct Case {
        std::string name;
        std::string before;
        std::function<void(Config&)> change;
        std::string after;
    };
    // Each case gives the file before, a change applied to the parsed configuration, and the exact
    // text expected after saving, so every byte outside the changed settings is checked.
    const std::vector<Case> cases = {
        {"nothing changed", commented, [](Config&) {}, commented},
        {"a value replaced, its comment kept", commented,
         [](Config& c) { c.broker.base_url = "https://new.example/\"x\""; },
         commented_with(R"("https://old.example")", R"("https://new.example/\"x\"")")},
        {"a cleared value loses its line", commented, [](Config& c) { c.account.id.reset(); },
         commented_with("id = \"D1\"   # main account\n", "")},
        {"a new value goes after the table's last key", commented,
         [](Config& c) { c.tui.debug_log = "~/debug.log"; },
         commented_with("refresh_ms = 100\n", "refresh_ms = 100\ndebug_log = \"~/debug.log\"\n")},
        {"a new table goes at the end", commented,
         [](Config& c) {
             // The expected text appends [connection] before [orders], each after a blank line.
             c.connection.auto_reconnect = false;
             c.orders.max_quote_age_s = 2.5;
         },
         commented + "\n[connection]\nauto_reconnect = false\n\n[orders]\nmax_quote_age_s = 2.5\n"},
        {"a new top-level key goes before the first table", commented, [](Config& c) { c.theme = "dark"; },
         commented_with("\n[broker]", "\ntheme = \"dark\"\n[broker]")},
        {"switching to IBKR keeps the URL and adds the gateway", commented,
         [](Config& c) {
             // Only broker_type's value changes; gateway_address is added after base_url, the
             // table's last key.
             c.broker.broker_type = BrokerType::Ibkr;
             c.broker.gateway_address = "127.0.0.1:4002";
         },
         commented_with("broker_type = \"dxtrade\"\nbase_url = \"https://old.example\"   # the demo server\n",
                        "broker_type = \"ibkr\"\nbase_url = \"https://old.example\"   # the demo server\n"
                        "gateway_address = \"127.0.0.1:4002\"\n")},
        {"IBKR back to DXtrade keeps the gateway lines",
         "[broker]\nbroker_type = \"ibkr\"\ngateway_address = \"h:1\"\nclient_id = 5\n",
         [](Config& c) {
             // gateway_address and client_id stay in the file; base_url is added after client_id,
             // the table's last key.
             c.broker.broker_type = BrokerType::Dxtrade;
             c.broker.base_url = "https://dx";
         },
         "[broker]\nbroker_type = \"dxtrade\"\ngateway_address = \"h:1\"\nclient_id = 5\nbase_url = "
         "\"https://dx\"\n"},
        {"plain-text credentials are removed",
         "[broker]\nbase_url = \"u\"\nusername = \"al\"\npassword = \"pw\" # x\n", [](Config&) {},
         "[broker]\nbase_url = \"u\"\n"},
        {"Windows line ends stay", "[broker]\r\nbase_url = \"u\"\r\n[tui]\r\nrefresh_ms = 1\r\n",
         [](Config& c) { c.tui.confirm.close = false; },
         "[broker]\r\nbase_url = \"u\"\r\n[tui]\r\nrefresh_ms = 1\r\nconfirm = [\"market\"]\r\n"},
        {"no final newline", "[broker]\nbase_url = \"u\"", [](Config& c) { c.account.allow_live = true; },
         "[broker]\nbase_url = \"u\"\n\n[account]\nallow_live = true\n"},
        {"an inline table's value is replaced in place", "broker = { base_url = \"u\", x = 1 }\n",
         [](Config& c) { c.broker.base_url = "v"; }, "broker = { base_url = \"v\", x = 1 }\n"},
        {"a multi-line list is replaced whole",
         "[broker]\nbase_url = \"u\"\n[tui]\nconfirm = [\n  \"market\",\n]\n",
         [](Config& c) { c.tui.confirm.close = true; },
         "[broker]\nbase_url = \"u\"\n[tui]\nconfirm = [\"market\", \"close\"]\n"},
        {"text before the value counts in characters",
         "[broker]\nbase_url = \"é\" \n[account]\nid = \"ü\" # é\n", [](Config& c) { c.account.id = "x"; },
         "[broker]\nbase_url = \"é\" \n[account]\nid = \"x\" # é\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "config.toml";
        // The file is written first so save finds existing text to edit; parsing works on the same
        // string.
        write_file(path, c.before);
        auto config = parse_config(c.before);
        // An ASSERT failure returns from the whole test body, so a failing case also skips every
        // case after it.
        ASSERT_TRUE(config.has_value()) << config.error().message();
        c.change(*config);
        ASSERT_TRUE(config->save(path.string()).has_value());
        // The comparison is on raw text, so line ends, spacing and comments all count.
        EXPECT_EQ(read_file(path), c.after);
    }
}

// When the text cannot be edited in place the whole file is written; it still reads back as the
// saved configuration.
TEST_F(ConfigEditTest, WhatCannotBeEditedInPlaceIsWrittenWhole) {
    // No expected text here: the exact layout of a rewritten file is not checked.
    struct Case {
        std::string name;
        std::string before;
        std::function<void(Config&)> change;
    };
    // Each change touches structure: the [[hotkeys]] array, the keys list, an inline table's set
    // of keys, or a table built from dotted keys.
    const std::vector<Case> cases = {
        {"other hotkeys", commented, [](Config& c) { c.hotkeys.pop_back(); }},
        {"other main-screen keys", commented, [](Config& c) { c.keys.push_back({"refresh", {"R"}}); }},
        {"a key removed from an inline table", "broker = { base_url = \"u\" }\naccount = { id = \"a\" }\n",
         [](Config& c) { c.account.id.reset(); }},
        {"a key added to a table made by dotted keys", "broker.base_url = \"u\"\n",
         [](Config& c) {
             // Switching to IBKR with a gateway adds keys to the broker table, which this file
             // forms only through a dotted key.
             c.broker.gateway_address = "g";
             c.broker.broker_type = BrokerType::Ibkr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "config.toml";
        write_file(path, c.before);
        auto config = parse_config(c.before);
        ASSERT_TRUE(config.has_value()) << config.error().message();
        c.change(*config);
        ASSERT_TRUE(config->save(path.string()).has_value());
        // The file is parsed fresh, so the comparison covers what reached disk, not the in-memory
        // config.
        auto reread = parse_config(read_file(path));
        // On a parse failure the message also prints the written file.
        ASSERT_TRUE(reread.has_value()) << reread.error().message() << "\n" << read_file(path);
        EXPECT_EQ(reread->as_saved(), config->as_saved());
    }
}

}  // namespace
}  // namespace pelbrook
