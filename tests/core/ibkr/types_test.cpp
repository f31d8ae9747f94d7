/*
 * Checks the conversions that turn tws records, plain account codes and summary maps into the
 * program's Account, Order, Position, AccountMetrics, Instrument and SymbolSuggest values. Most
 * tests run a table of cases in a loop and stream the input into the failure message, so a failing
 * row names itself. The helpers open_order and details each build one baseline record, and a case
 * changes only a single field of it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/src/ibkr/types.hpp"

namespace pelbrook::ibkr {
namespace {

// Only an exact, case-sensitive "DU" at the start marks paper money, and "DU" alone counts.
// "du1234567", "XDU1" and "" do not. The code fills both id and account_code, and the currency is
// USD in every case.
TEST(AccountFromIbkr, PaperFlagFollowsTheDuPrefixExactly) {
    struct Case {
        std::string code;
        bool paper;
    };
    for (const auto& c : {Case{"DU1234567", true}, Case{"DU", true}, Case{"U1234567", false},
                          Case{"du1234567", false}, Case{"XDU1", false}, Case{"", false}}) {
        auto account = account_from_ibkr(c.code);
        EXPECT_EQ(account.id, c.code);
        EXPECT_EQ(account.account_code, c.code);
        EXPECT_EQ(account.currency, "USD");
        EXPECT_EQ(account.paper_money, c.paper) << c.code;
        EXPECT_EQ(account.cash_type, std::nullopt);
        EXPECT_EQ(account.trade_asset_types, std::nullopt);
    }
}

// Known words map onto PENDING, WORKING, FILLED, CANCELLED or REJECTED. Matching is
// case-sensitive, so "submitted" misses Submitted. Any other word is upper-cased whole with
// Unicode rules, so "Straße" grows to "STRASSE" and "état" keeps its accent as "ÉTAT".
TEST(NormalizeOrderStatus, MapsTwsWordsAndUpperCasesTheRest) {
    struct Case {
        std::string tws;
        std::string status;
    };
    for (const auto& c : {
             Case{"ApiPending", "PENDING"},
             Case{"PendingSubmit", "PENDING"},
             Case{"PreSubmitted", "PENDING"},
             Case{"Submitted", "WORKING"},
             Case{"Filled", "FILLED"},
             Case{"Cancelled", "CANCELLED"},
             Case{"ApiCancelled", "CANCELLED"},
             Case{"Inactive", "REJECTED"},
             Case{"PendingCancel", "PENDINGCANCEL"},
             Case{"submitted", "SUBMITTED"},
             Case{"", ""},
             Case{"Straße", "STRASSE"},
             Case{"état", "ÉTAT"},
             Case{"ordre annulé", "ORDRE ANNULÉ"},
         }) {
        EXPECT_EQ(normalize_order_status(c.tws), c.status) << c.tws;
    }
}

// Baseline order: id 17, 100 AAPL with both a limit and an aux price, account DU123, state
// PreSubmitted. Callers choose only the type, action and time in force.
tws::OpenOrder open_order(std::string type, std::string action, std::string tif) {
    tws::OpenOrder o;
    o.order_id = 17;
    o.contract.symbol = "AAPL";
    o.contract.con_id = 265598;
    o.order.action = std::move(action);
    o.order.total_quantity = 100;
    o.order.order_type = std::move(type);
    o.order.lmt_price = 150.25;
    o.order.aux_price = 149.0;
    o.order.tif = std::move(tif);
    o.order.account = "DU123";
    o.state.status = "PreSubmitted";
    return o;
}

// MKT, LMT, STP and STP LMT get names, and other types such as TRAIL and REL pass through
// unchanged. Only the exact word BUY gives BUY, so SSHORT, SLONG and "buy" all become SELL. DAY,
// GTC, IOC and GTD are kept, and every other word, including lower-case "gtc", falls back to DAY.
// tif always equals timeInForce.
TEST(OrderFromIbkr, TypeSideAndTimeInForce) {
    struct Case {
        std::string type, action, tif;
        std::string want_type, want_side, want_tif;
    };
    for (const auto& c : {
             Case{"MKT", "BUY", "DAY", "MARKET", "BUY", "DAY"},
             Case{"LMT", "SELL", "GTC", "LIMIT", "SELL", "GTC"},
             Case{"STP", "SSHORT", "IOC", "STOP", "SELL", "IOC"},
             Case{"STP LMT", "SLONG", "GTD", "STOP_LIMIT", "SELL", "GTD"},
             Case{"TRAIL", "BUY", "OPG", "TRAIL", "BUY", "DAY"},
             Case{"REL", "buy", "FOK", "REL", "SELL", "DAY"},
             Case{"LMT", "BUY", "DTC", "LIMIT", "BUY", "DAY"},
             Case{"LMT", "BUY", "AUC", "LIMIT", "BUY", "DAY"},
             Case{"LMT", "BUY", "gtc", "LIMIT", "BUY", "DAY"},
         }) {
        auto order = order_from_ibkr(open_order(c.type, c.action, c.tif), std::nullopt);
        EXPECT_EQ(order.type, c.want_type) << c.type;
        EXPECT_EQ(order.side, c.want_side) << c.action;
        EXPECT_EQ(order.tif, c.want_tif) << c.tif;
        EXPECT_EQ(order.timeInForce, c.want_tif) << c.tif;
    }
}

// Without a status record, the state's PreSubmitted gives PENDING and orderChainId repeats the
// order id as text. The fill fields stay empty. The baseline's aux price of 149.0 appears nowhere
// in the expected Order.
TEST(OrderFromIbkr, WithoutStatusRecordUsesTheOrderStateAndNoFills) {
    auto order = order_from_ibkr(open_order("STP LMT", "BUY", "DAY"), std::nullopt);
    Order want;
    want.account = "DU123";
    want.orderId = "17";
    want.orderChainId = "17";
    want.type = "STOP_LIMIT";
    want.instrument = "AAPL";
    want.status = "PENDING";
    want.side = "BUY";
    want.tif = "DAY";
    want.timeInForce = "DAY";
    want.quantity = 100;
    want.limitPrice = 150.25;
    EXPECT_EQ(order, want);
}

// A status record overrides the order state and supplies the filled and remaining quantities. The
// average fill price is kept only when it is positive, so 150.1 stays while 0 and -1 give none.
TEST(OrderFromIbkr, StatusRecordGivesStatusAndFillFigures) {
    struct Case {
        double avg_fill;
        std::optional<double> want_average;
    };
    for (const auto& c : {Case{0, std::nullopt}, Case{150.1, 150.1}, Case{-1, std::nullopt}}) {
        tws::OrderStatus status;
        status.order_id = 17;
        status.status = "Submitted";
        status.filled = 40;
        status.remaining = 60;
        status.avg_fill_price = c.avg_fill;
        auto order = order_from_ibkr(open_order("LMT", "BUY", "DAY"), status);
        EXPECT_EQ(order.status, "WORKING");
        EXPECT_EQ(order.filledQuantity, 40.0);
        EXPECT_EQ(order.remainingQuantity, 60.0);
        EXPECT_EQ(order.averagePrice, c.want_average) << c.avg_fill;
    }
}

// A reset lmt_price gives no limitPrice, and an empty account stays an empty string.
TEST(OrderFromIbkr, OrderWithoutLimitPriceHasNone) {
    auto open = open_order("MKT", "BUY", "DAY");
    open.order.lmt_price.reset();
    open.order.account.clear();
    auto order = order_from_ibkr(open, std::nullopt);
    EXPECT_EQ(order.limitPrice, std::nullopt);
    EXPECT_EQ(order.account, "");
}

// Cost is the average price of one unit, cost basis what the whole position cost (signed like
// the quantity, as on DXtrade): TWS's average cost already includes the contract's multiplier.
TEST(PositionFromIbkr, KeysCostAndSign) {
    struct Case {
        double quantity, avg_cost;
        std::string multiplier;
        double want_cost, want_basis;
    };
    // Worked rows: -100 at 20 gives a basis of -2000, which takes the quantity's sign. With
    // multiplier "100", an avg_cost of 500 divides down to a unit cost of 5, while the basis stays
    // 2 × 500 = 1000.
    for (const auto& c : {Case{100, 150.5, "", 150.5, 15050}, Case{-100, 20, "", 20, -2000},
                          Case{0.5, 10, "", 10, 5}, Case{2, 500, "100", 5, 1000}}) {
        tws::Position row;
        row.account = "U1";
        row.contract.con_id = 42;
        row.contract.symbol = "XYZ";
        row.contract.multiplier = c.multiplier;
        row.position = c.quantity;
        row.avg_cost = c.avg_cost;
        auto p = position_from_ibkr(row);
        // uid joins the account and con_id with a dash, and the key pairs the con_id text with the
        // symbol.
        EXPECT_EQ(p.uid, "U1-42");
        EXPECT_EQ(p.accountId, "U1");
        EXPECT_EQ(p.positionKey, (PositionKey{"42", "XYZ"}));
        EXPECT_EQ(p.quantity, c.quantity);
        EXPECT_EQ(p.cost, c.want_cost) << c.quantity;
        EXPECT_EQ(p.costBasis, c.want_basis) << c.quantity;
        EXPECT_EQ(p.symbol, "XYZ");
        EXPECT_EQ(p.openCost, std::nullopt);
        EXPECT_EQ(p.time, std::nullopt);
    }
}

// A tag that is absent leaves its field empty rather than zero. SettledCash and Cushion are given,
// yet their values 10 and 11 appear in no field of the result.
TEST(MetricsFromSummary, EachMetricPresentExactlyWhenItsTagIs) {
    std::map<std::string, double> values = {
        {"AvailableFunds", 1}, {"UnrealizedPnL", 2},  {"EquityWithLoanValue", 3},
        {"InitMarginReq", 4},  {"MaintMarginReq", 5}, {"NetLiquidation", 6},
        {"TotalCashValue", 7}, {"BuyingPower", 8},    {"RealizedPnL", 9},
        {"SettledCash", 10},   {"Cushion", 11},
    };
    AccountMetrics want{1, 2, 3, 4, 5, 6, 7, 8, std::nullopt, 9, std::nullopt, std::nullopt};
    EXPECT_EQ(metrics_from_summary(values), want);
    EXPECT_EQ(metrics_from_summary({{"NetLiquidation", 6}}), (AccountMetrics{.netLiquidation = 6}));
    EXPECT_EQ(metrics_from_summary({}), AccountMetrics{});
}

TEST(SecurityTypeName, KnownCodesAndEscapedOthers) {
    struct Case {
        std::string code;
        std::string name;
    };
    for (const auto& c : {
             Case{"STK", "Stock"},
             Case{"OPT", "Option"},
             Case{"FUT", "Future"},
             Case{"IND", "Index"},
             Case{"FOP", "FuturesOption"},
             Case{"CASH", "ForexPair"},
             Case{"BAG", "Spread"},
             Case{"WAR", "Warrant"},
             Case{"BOND", "Bond"},
             Case{"CMDTY", "Commodity"},
             Case{"NEWS", "News"},
             Case{"FUND", "MutualFund"},
             Case{"CRYPTO", "Crypto"},
             Case{"CFD", "CFD"},
             Case{"XYZ", "Other(\"XYZ\")"},
             Case{"stk", "Other(\"stk\")"},
             Case{"", "Other(\"\")"},
             Case{"A\"B", "Other(\"A\\\"B\")"},
             Case{"A\\B", "Other(\"A\\\\B\")"},
             Case{"A\nB\tC", "Other(\"A\\nB\\tC\")"},
             Case{std::string("A\x01", 2), "Other(\"A\\u{1}\")"},
             Case{"IOPT", "Other(\"IOPT\")"},
         }) {
        EXPECT_EQ(security_type_name(c.code), c.name) << c.code;
    }
}

tws::ContractDetails details() {
    tws::ContractDetails d;
    d.contract.con_id = 265598;
    d.contract.symbol = "ES";
    d.contract.sec_type = "FUT";
    d.contract.currency = "USD";
    d.contract.multiplier = "50";
    d.long_name = "E-mini S&P 500";
    d.min_tick = 0.25;
    d.trading_hours = {"20250102:1700-20250103:1600", "20250104:CLOSED"};
    return d;
}

// con_id becomes the text id, and long_name stands in for the contract's empty description. FUT is
// named Future, the multiplier text is parsed as a number, and the sessions are joined with "; ".
TEST(InstrumentFromIbkr, FirstRecordFields) {
    auto i = instrument_from_ibkr(details());
    EXPECT_EQ(i.id, "265598");
    EXPECT_EQ(i.symbol, "ES");
    EXPECT_EQ(i.description, "E-mini S&P 500");
    EXPECT_EQ(i.type, "Future");
    EXPECT_EQ(i.currency, "USD");
    EXPECT_EQ(i.priceIncrement, 0.25);
    EXPECT_EQ(i.multiplier, 50.0);
    EXPECT_EQ(i.tradingHours, "20250102:1700-20250103:1600; 20250104:CLOSED");
    EXPECT_EQ(i.subtype, std::nullopt);
    EXPECT_EQ(i.lotSize, std::nullopt);
    EXPECT_EQ(i.open, std::nullopt);
}

// A zero tick, an empty or non-numeric multiplier and an empty session list each give nullopt, not
// zero or an empty string. The contract's description beats long_name, and with neither the
// description is empty.
TEST(InstrumentFromIbkr, EdgeValues) {
    struct Case {
        std::string name;
        std::function<void(tws::ContractDetails&)> change;
        std::function<void(const Instrument&)> check;
    };
    std::vector<Case> cases = {
        {"zero tick", [](auto& d) { d.min_tick = 0; },
         [](const auto& i) { EXPECT_EQ(i.priceIncrement, std::nullopt); }},
        {"empty multiplier", [](auto& d) { d.contract.multiplier = ""; },
         [](const auto& i) { EXPECT_EQ(i.multiplier, std::nullopt); }},
        {"word multiplier", [](auto& d) { d.contract.multiplier = "fifty"; },
         [](const auto& i) { EXPECT_EQ(i.multiplier, std::nullopt); }},
        {"fractional multiplier", [](auto& d) { d.contract.multiplier = "0.1"; },
         [](const auto& i) { EXPECT_EQ(i.multiplier, 0.1); }},
        {"no hours", [](auto& d) { d.trading_hours.clear(); },
         [](const auto& i) { EXPECT_EQ(i.tradingHours, std::nullopt); }},
        {"description wins", [](auto& d) { d.contract.description = "S&P future"; },
         [](const auto& i) { EXPECT_EQ(i.description, "S&P future"); }},
        {"no names", [](auto& d) { d.long_name.clear(); },
         [](const auto& i) { EXPECT_EQ(i.description, ""); }},
        {"unknown type", [](auto& d) { d.contract.sec_type = "XYZ"; },
         [](const auto& i) { EXPECT_EQ(i.type, "Other(\"XYZ\")"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one change never leaks into the next.
        auto d = details();
        c.change(d);
        c.check(instrument_from_ibkr(d));
    }
}

// The description is copied only when it is non-empty, and the type uses the same names as
// security_type_name.
TEST(SymbolSuggestFromIbkr, DescriptionOnlyWhenGiven) {
    tws::ContractDescription d;
    d.contract.con_id = 38708077;
    d.contract.symbol = "AAPL";
    d.contract.sec_type = "STK";
    d.contract.description = "APPLE INC";
    EXPECT_EQ(symbol_suggest_from_ibkr(d), (SymbolSuggest{"38708077", "AAPL", "APPLE INC", "Stock"}));
    d.contract.description.clear();
    d.contract.sec_type = "CFD";
    EXPECT_EQ(symbol_suggest_from_ibkr(d), (SymbolSuggest{"38708077", "AAPL", std::nullopt, "CFD"}));
}

}  // namespace
}  // namespace pelbrook::ibkr
