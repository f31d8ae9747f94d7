/*
 * Table-driven tests of reading configuration text. read_config returns the Config together with
 * its warnings, while parse_config returns only the Config or an Error of kind Config. Good files
 * must load without warnings, with a default in every setting the file omits. Unknown keys and
 * unknown themes still load, but with warnings. Bad files are refused with a message that names
 * the key and, in the cases checked, the line and column. default_hotkeys and exact-case broker
 * type names are pinned as well.
 */
#include "core/src/config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelbrook {
namespace {

// A default Config with only base_url set; this is what a file holding just [broker] base_url
// loads as, and most expected values start from it.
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

    // The expected value is default-constructed apart from base_url, so every member's default,
    // the hotkeys included, is what a file without those keys must produce.
    cases.push_back({"only a broker url gives every default", "[broker]\nbase_url = \"https://dx.example\"\n",
                     minimal_config("https://dx.example")});

    {
        // The confirm pair is ordered market, then close, so confirm = ["close"] gives {false,
        // true}. The integer quantities and max_quote_age_s = 3 read as 3.0. The credentials are
        // read even though save never writes them, and base_url is kept even for Ibkr.
        Config full;
        full.broker = {BrokerType::Ibkr, "https://unused", "127.0.0.1:7497", 17, "alice", "s3cret"};
        full.account = {"U123", true};
        full.tui = {250, "~/logs/tui.log", {false, true}};
        full.connection = {false, 120};
        full.orders = {2.5, 3.0};
        full.hotkeys = {{"Shift+B", "limit_buy", 3.0, -0.25, std::nullopt},
                        {"Alt+9", "close_half", std::nullopt, std::nullopt, std::nullopt},
                        {"Alt+8", "limit_sell", 1.0, std::nullopt, -2}};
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
confirm = ["close"]
[connection]
auto_reconnect = false
reconnect_max_s = 120
[orders]
max_price_deviation_pct = 2.5
max_quote_age_s = 3
[[hotkeys]]
key = "Shift+B"
action = "limit_buy"
quantity = 3
price_offset = -0.25
[[hotkeys]]
key = "Alt+9"
action = "close_half"
[[hotkeys]]
key = "Alt+8"
action = "limit_sell"
quantity = 1
offset_ticks = -2
)",
                         full});
    }
    {
        // An explicit hotkeys = [] must give an empty list, unlike an absent hotkeys key, which
        // keeps the defaults.
        Config empty_hotkeys = minimal_config("u");
        empty_hotkeys.hotkeys.clear();
        cases.push_back({"an explicitly empty hotkey list stays empty",
                         "hotkeys = []\n[broker]\nbase_url = \"u\"\n", empty_hotkeys});
    }
    {
        // quantity = 1 and quantity = 1.0 both give 1.0, and price_offset = 2 gives 2.0.
        Config integer_and_float = minimal_config("u");
        integer_and_float.hotkeys = {{"a", "limit_buy", 1.0, std::nullopt, std::nullopt},
                                     {"b", "limit_buy", 1.0, 2.0, std::nullopt}};
        cases.push_back(
            {"integer and float quantities both read as doubles",
             "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"limit_buy\"\nquantity = "
             "1\n[[hotkeys]]\nkey = \"b\"\naction = \"limit_buy\"\nquantity = 1.0\nprice_offset = 2\n",
             integer_and_float});
    }
    {
        // No base_url key, so base_url keeps its default.
        Config ibkr;
        ibkr.broker.broker_type = BrokerType::Ibkr;
        cases.push_back({"ibkr needs no base_url", "[broker]\nbroker_type = \"ibkr\"\n", ibkr});
    }
    {
        // confirm = [] turns both confirmations off, whereas leaving confirm out keeps the default
        // pair.
        Config no_confirm = minimal_config("u");
        no_confirm.tui.confirm = {false, false};
        cases.push_back({"an empty confirm list asks for nothing",
                         "[broker]\nbase_url = \"u\"\n[tui]\nconfirm = []\n", no_confirm});
    }
    {
        // 3600 is the top of the 1 to 3600 range. Both ways of writing 0.001 pass the "above 0"
        // lower bound.
        Config range_ends = minimal_config("u");
        range_ends.connection.reconnect_max_s = 3600;
        range_ends.orders = {0.001, 1e-3};
        cases.push_back({"settings at the ends of their ranges",
                         "[broker]\nbase_url = \"u\"\n[connection]\nreconnect_max_s = 3600\n[orders]\n"
                         "max_price_deviation_pct = 0.001\nmax_quote_age_s = 1e-3\n",
                         range_ends});
    }
    // An empty [tui] table loads the same as no table at all.
    cases.push_back({"a tui table without refresh_ms keeps 100", "[broker]\nbase_url = \"u\"\n[tui]\n",
                     minimal_config("u")});
    {
        // -2147483648 is the smallest 32-bit value, and 9223372036854775807 (2^63 - 1) is the
        // largest TOML integer. One step past the client_id limit is refused below, and one step
        // past the refresh_ms limit is refused by save.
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
        inline_tables.hotkeys = {{"x", "close_position", std::nullopt, std::nullopt, std::nullopt}};
        cases.push_back(
            {"inline tables read like the long form",
             "broker = { base_url = \"u\" }\nhotkeys = [ { key = \"x\", action = \"close_position\" } ]\n",
             inline_tables});
    }

    {
        // One key, several, or none at all (both ways of writing none).
        Config remapped = minimal_config("u");
        // A single string gives a one-element list and an array gives the list itself. An empty
        // array and an empty string both leave the action unbound, shown as an empty list.
        remapped.keys = {{"accounts", {"a", "F2"}}, {"connect", {}}, {"disconnect", {}}, {"refresh", {"R"}}};
        cases.push_back({"main-screen keys remapped and unbound",
                         "[broker]\nbase_url = \"u\"\n[keys]\nrefresh = \"R\"\naccounts = [\"a\", \"F2\"]\n"
                         "disconnect = []\nconnect = \"\"\n",
                         remapped});
    }

    // Every good case must also produce no warnings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = read_config(c.text);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->config, c.expected);
        EXPECT_EQ(loaded->warnings, std::vector<std::string>{});
    }
}

TEST(ParseConfigTest, NamesUnknownKeysAndStillLoads) {
    const std::string text = R"(colour = 3
[broker]
broker_typ = "ibkr"
base_url = "u"
[account]
alow_live = true
[tui]
refersh_ms = 5
[connection]
"esc\u001b" = 1
[extra]
x = 1
[[hotkeys]]
key = "a"
action = "close_half"
qty = 2
)";
    auto loaded = read_config(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const std::vector<std::string> expected = {
        "unknown key `broker.broker_typ` at line 3",
        "unknown key `account.alow_live` at line 6",
        "unknown key `tui.refersh_ms` at line 8",
        "unknown key `connection.esc\\u{1b}` at line 10",
        "unknown key `hotkeys[0].qty` at line 16",
        "unknown key `colour` at line 1",
        "unknown key `extra` at line 11",
    };
    EXPECT_EQ(loaded->warnings, expected);
    Config config = minimal_config("u");
    config.hotkeys = {{"a", "close_half", std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(loaded->config, config);
    // parse_config gives the same Config and drops the warnings.
    EXPECT_EQ(parse_config(text), config);
}

// Only the exact lowercase names load silently. Any other name, including a change of case, stays
// in config.theme as written and produces one warning saying dark is used.
TEST(ParseConfigTest, AnUnknownThemeIsNamedAndTheFileStillLoads) {
    struct Case {
        std::string theme;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"dark", {}},
        {"light", {}},
        {"mono", {}},
        {"solarized", {"unknown theme `solarized`: expected `dark`, `light` or `mono`; using `dark`"}},
        {"Dark", {"unknown theme `Dark`: expected `dark`, `light` or `mono`; using `dark`"}},
    };
    for (const auto& c : cases) {
        auto loaded = read_config("theme = \"" + c.theme + "\"\n[broker]\nbase_url = \"u\"\n");
        ASSERT_TRUE(loaded.has_value()) << c.theme << ": " << loaded.error().message();
        EXPECT_EQ(loaded->warnings, c.warnings) << c.theme;
        EXPECT_EQ(loaded->config.theme, c.theme);
    }
}

// Each bad file must fail with Kind::Config and a message containing the listed fragment. Columns
// are 1-based at the value: in reconnect_max_s = 0, the name plus " = " is 18 characters, so the 0
// is at column 19. In confirm = ["market", "limit"], the column, 22, points at the rejected
// element.
TEST(ParseConfigTest, RefusesBadFilesWithTheParsersMessage) {
    struct Case {
        std::string name;
        std::string text;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {"no broker table", "[account]\nid = \"a\"\n", "missing key `broker`"},
        {"dxtrade broker without base_url", "[broker]\nbroker_type = \"dxtrade\"\n", "`broker.base_url`"},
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
        {"a number for a key", "[broker]\nbase_url = \"u\"\n[keys]\nrefresh = 5\n", "`keys.refresh`"},
        {"a number in a key list", "[broker]\nbase_url = \"u\"\n[keys]\nrefresh = [\"r\", 1]\n",
         "`keys.refresh`"},
        {"keys not a table", "keys = \"r\"\n[broker]\nbase_url = \"u\"\n", "`keys`"},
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
        {"unknown hotkey action",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Shift+A\"\naction = \"close_half\"\n[[hotkeys]]\n"
         "key = \"Shift+Q\"\naction = \"buy_now\"\n",
         "hotkeys[1] (key \"Shift+Q\"): unknown action `buy_now`"},
        {"both offsets on one hotkey",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\nprice_offset = "
         "0.05\noffset_ticks = 2\n",
         "hotkeys[0] (key \"Alt+1\"): give `price_offset` or `offset_ticks`, not both"},
        {"fractional offset_ticks",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"limit_buy\"\noffset_ticks = 1.5\n",
         "`hotkeys[0].offset_ticks`"},
        {"confirm that is not a list", "[broker]\nbase_url = \"u\"\n[tui]\nconfirm = \"market\"\n",
         "`tui.confirm`"},
        {"confirm naming an unknown order",
         "[broker]\nbase_url = \"u\"\n[tui]\nconfirm = [\"market\", \"limit\"]\n",
         "invalid value for `tui.confirm` at line 4, column 22: expected \"market\" or \"close\", found "
         "\"limit\""},
        {"reconnect_max_s of zero", "[broker]\nbase_url = \"u\"\n[connection]\nreconnect_max_s = 0\n",
         "`connection.reconnect_max_s` at line 4, column 19: expected an integer from 1 to 3600, found 0"},
        {"reconnect_max_s past an hour", "[broker]\nbase_url = \"u\"\n[connection]\nreconnect_max_s = 3601\n",
         "found 3601"},
        {"text for auto_reconnect", "[broker]\nbase_url = \"u\"\n[connection]\nauto_reconnect = \"yes\"\n",
         "`connection.auto_reconnect`"},
        {"zero price deviation", "[broker]\nbase_url = \"u\"\n[orders]\nmax_price_deviation_pct = 0.0\n",
         "`orders.max_price_deviation_pct` at line 4, column 27: expected a number above 0, found 0"},
        {"negative quote age", "[broker]\nbase_url = \"u\"\n[orders]\nmax_quote_age_s = -1\n",
         "`orders.max_quote_age_s`"},
        {"quote age not a number", "[broker]\nbase_url = \"u\"\n[orders]\nmax_quote_age_s = nan\n",
         "`orders.max_quote_age_s`"},
        {"orders that is not a table", "orders = 1\n[broker]\nbase_url = \"u\"\n", "`orders`"},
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

// The defaults are compared as a whole vector, so both their order and their offsets are pinned.
TEST(DefaultHotkeysTest, AreTheSixBindingsInOrder) {
    const std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05, std::nullopt},
        {"Alt+2", "limit_sell", 2.0, 0.05, std::nullopt},
        {"Shift+C", "close_half", std::nullopt, std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(default_hotkeys(), expected);
}

// Each name reads back to its own type. Matching is case-sensitive, and an empty name is no type.
TEST(BrokerTypeTest, NamesReadBackExactly) {
    for (const BrokerType type : {BrokerType::Dxtrade, BrokerType::Ibkr}) {
        EXPECT_EQ(parse_broker_type(broker_type_name(type)), type);
    }
    EXPECT_EQ(parse_broker_type("Dxtrade"), std::nullopt);
    EXPECT_EQ(parse_broker_type(""), std::nullopt);
}

}  // namespace
}  // namespace pelbrook
