#include "core/src/config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelbrook {
namespace {

Config minimal_config(std::string base_url) {
    Config config;
    config.broker.base_url = std::move(base_url);
    return config;
}

TEST(ParseConfigTest, ReadsGoodFilesWithTheirDefaults) {
    struct Case {
        std::string name;
        std::string text;
        Config expected;
    };
    std::vector<Case> cases;

    cases.push_back({"only a broker url gives every default", "[broker]\nbase_url = \"https://dx.example\"\n",
                     minimal_config("https://dx.example")});

    {
        Config full;
        full.broker = {BrokerType::Ibkr, "https://unused", "127.0.0.1:7497", 17, "alice", "s3cret"};
        full.account = {"U123", true};
        full.tui = {250, "~/logs/tui.log"};
        full.hotkeys = {{"Shift+B", "limit_buy", 3.0, -0.25},
                        {"Alt+9", "close_half", std::nullopt, std::nullopt}};
        full.theme = "dark";
        cases.push_back({"every key given",
                         R"(theme = "dark"
[broker]
broker_type = "ibkr"
base_url = "https://unused"
gateway_address = "127.0.0.1:7497"
client_id = 17
username = "alice"
password = "s3cret"
[account]
id = "U123"
allow_live = true
[tui]
refresh_ms = 250
debug_log = "~/logs/tui.log"
[[hotkeys]]
key = "Shift+B"
action = "limit_buy"
quantity = 3
price_offset = -0.25
[[hotkeys]]
key = "Alt+9"
action = "close_half"
)",
                         full});
    }
    {
        Config empty_hotkeys = minimal_config("u");
        empty_hotkeys.hotkeys.clear();
        cases.push_back({"an explicitly empty hotkey list stays empty",
                         "hotkeys = []\n[broker]\nbase_url = \"u\"\n", empty_hotkeys});
    }
    {
        Config integer_and_float = minimal_config("u");
        integer_and_float.hotkeys = {{"a", "limit_buy", 1.0, std::nullopt}, {"b", "limit_buy", 1.0, 2.0}};
        cases.push_back(
            {"integer and float quantities both read as doubles",
             "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"limit_buy\"\nquantity = "
             "1\n[[hotkeys]]\nkey = \"b\"\naction = \"limit_buy\"\nquantity = 1.0\nprice_offset = 2\n",
             integer_and_float});
    }
    cases.push_back(
        {"unknown keys are ignored everywhere",
         "colour = 3\n[broker]\nbase_url = \"u\"\nregion = \"eu\"\n[tui]\nfont = 1\n[extra]\nx = 1\n",
         minimal_config("u")});
    cases.push_back({"a tui table without refresh_ms keeps 100", "[broker]\nbase_url = \"u\"\n[tui]\n",
                     minimal_config("u")});
    {
        Config extremes = minimal_config("u");
        extremes.broker.client_id = -2147483648;
        extremes.tui.refresh_ms = 9223372036854775807ULL;
        cases.push_back(
            {"client_id and refresh_ms at the ends of their ranges",
             "[broker]\nbase_url = \"u\"\nclient_id = -2147483648\n[tui]\nrefresh_ms = 9223372036854775807\n",
             extremes});
    }
    {
        Config inline_tables = minimal_config("u");
        inline_tables.hotkeys = {{"x", "close_position", std::nullopt, std::nullopt}};
        cases.push_back(
            {"inline tables read like the long form",
             "broker = { base_url = \"u\" }\nhotkeys = [ { key = \"x\", action = \"close_position\" } ]\n",
             inline_tables});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parse_config(c.text);
        ASSERT_TRUE(config.has_value()) << config.error().message();
        EXPECT_EQ(*config, c.expected);
    }
}

TEST(ParseConfigTest, RefusesBadFilesWithTheParsersMessage) {
    struct Case {
        std::string name;
        std::string text;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {"no broker table", "[account]\nid = \"a\"\n", "missing key `broker`"},
        {"broker without base_url, even for ibkr", "[broker]\nbroker_type = \"ibkr\"\n", "`broker.base_url`"},
        {"broker type in upper case", "[broker]\nbroker_type = \"IBKR\"\nbase_url = \"u\"\n", "`IBKR`"},
        {"a key given twice", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n", "line 3"},
        {"a table given twice", "[broker]\nbase_url = \"u\"\n[broker]\nclient_id = 1\n", "line 3"},
        {"text for a number", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = \"100\"\n",
         "`tui.refresh_ms`"},
        {"negative refresh_ms", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n", "`tui.refresh_ms`"},
        {"fractional client_id", "[broker]\nbase_url = \"u\"\nclient_id = 1.5\n", "`broker.client_id`"},
        {"client_id past 32 bits", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
         "`broker.client_id`"},
        {"client_id below 32 bits", "[broker]\nbase_url = \"u\"\nclient_id = -2147483649\n",
         "`broker.client_id`"},
        {"number for base_url", "[broker]\nbase_url = 5\n", "`broker.base_url`"},
        {"text for allow_live", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"yes\"\n",
         "`account.allow_live`"},
        {"hotkey without action", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\n",
         "`hotkeys[0].action`"},
        {"hotkey without key", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\naction = \"close_half\"\n",
         "`hotkeys[0].key`"},
        {"text quantity",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"b\"\nquantity = \"1\"\n",
         "`hotkeys[0].quantity`"},
        {"hotkeys as one table", "[broker]\nbase_url = \"u\"\n[hotkeys]\nkey = \"a\"\n", "`hotkeys`"},
        {"a hotkey that is not a table", "hotkeys = [1]\n[broker]\nbase_url = \"u\"\n", "`hotkeys[0]`"},
        {"a theme that is not text", "theme = 3\n[broker]\nbase_url = \"u\"\n", "`theme`"},
        {"broker that is not a table", "broker = \"dxtrade\"\n", "`broker`"},
        {"not TOML at all", "[broker\nbase_url = \"u\"\n", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parse_config(c.text);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().kind(), Error::Kind::Config);
        EXPECT_NE(config.error().message().find(c.message_part), std::string::npos)
            << config.error().message();
    }
}

TEST(DefaultHotkeysTest, AreTheSixBindingsInOrder) {
    const std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(default_hotkeys(), expected);
}

TEST(BrokerTypeTest, NamesReadBackExactly) {
    for (const BrokerType type : {BrokerType::Dxtrade, BrokerType::Ibkr}) {
        EXPECT_EQ(parse_broker_type(broker_type_name(type)), type);
    }
    EXPECT_EQ(parse_broker_type("Dxtrade"), std::nullopt);
    EXPECT_EQ(parse_broker_type(""), std::nullopt);
}

}  // namespace
}  // namespace pelbrook
