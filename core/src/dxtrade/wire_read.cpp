/*
 * Turns parsed JSON into the DXtrade wire records. Each reader first requires an object, then
 * reads named members through a JsonFields, which gathers problems as it goes, and passes the
 * filled record and m to finish for the result. Lists of records go through read_array, whose
 * element errors carry an "[index]" prefix that records_or_empty joins onto the member name.
 */
#include "core/src/dxtrade/wire_read.hpp"

#include "core/src/json_fields.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace pelbrook::dxtrade {

using nlohmann::json;

namespace {

// A list of records that may be missing (empty) but not null.
template <typename Record>
std::vector<Record> records_or_empty(JsonFields& m, std::string_view key, Result<Record> (*read)(const json&)) {
    // When m.member yields no value, the list is empty and nothing is recorded against m.
    const json* list = m.member(key);
    if (!list) return {};
    auto r = read_array(*list, read);
    if (!r) {
        const std::string& why = r.error().message();
        // read_array's element messages begin with the index, so they join with no separator: a
        // bad third account reads "availableAccounts[2]: ...". Any other message, such as "type
        // must be array, but is ...", gets "availableAccounts: " in front. The refusal stays with
        // m for finish.
        m.refuse(why.starts_with("[") ? fmt::format("{}{}", key, why) : fmt::format("{}: {}", key, why));
        return {};
    }
    return std::move(*r);
}

}  // namespace

Result<DxTradeAccount> read_dxtrade_account(const json& value) {
    // A non-object fails at once with the check's error, before any member is read.
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    DxTradeAccount a;
    // The id is taken straight from the object, so a null, number or string id is kept as sent;
    // only its absence is reported to m.
    if (auto id = value.find("id"); id != value.end()) {
        a.id = *id;
    } else {
        m.missing("id");
    }
    a.account_code = m.text("accountCode");
    a.paper_money = m.flag("paperMoney");
    a.cash_type = m.text("cashType");
    a.trade_asset_types = m.texts("tradeAssetTypes");
    a.currency = m.text("currency");
    return finish(m, std::move(a));
}

Result<AccountsBody> read_accounts_body(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    AccountsBody b;
    b.current_account = m.record<DxTradeAccount>("currentAccount", read_dxtrade_account);
    // records_or_empty turns an absent list into an empty vector rather than a missing member.
    b.available_accounts = records_or_empty<DxTradeAccount>(m, "availableAccounts", read_dxtrade_account);
    return finish(m, std::move(b));
}

Result<AccountMetricsBody> read_account_metrics_body(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    AccountMetricsBody b;
    b.all_metrics = m.record<AccountMetrics>("allMetrics", read_account_metrics);
    return finish(m, std::move(b));
}

Result<ShortLocateDestinationsBody> read_short_locate_destinations_body(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    ShortLocateDestinationsBody b;
    b.destination_codes = m.texts_or_empty("destinationCodes");
    return finish(m, std::move(b));
}

Result<QuoteWire> read_quote_wire(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    QuoteWire q;
    q.symbol = m.text("symbol");
    q.bid = m.number("bid");
    q.ask = m.number("ask");
    q.mark_price = m.number("markPrice");
    // Times and counts go through m.integer and prices through m.number, matching the int64 and
    // double fields.
    q.date = m.integer("date");
    return finish(m, std::move(q));
}

Result<TradeWire> read_trade_wire(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    TradeWire t;
    t.symbol = m.text("symbol");
    t.last = m.number("last");
    t.volume = m.integer("volume");
    t.quantity = m.integer("quantity");
    t.time = m.integer("time");
    t.last_direction = m.integer("lastDirection");
    return finish(m, std::move(t));
}

Result<SummaryWire> read_summary_wire(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields m(value);
    SummaryWire s;
    s.symbol = m.text("symbol");
    s.day_high = m.number("dayHigh");
    s.day_low = m.number("dayLow");
    s.day_open = m.number("dayOpen");
    s.day_close_price = m.number("dayClosePrice");
    s.prev_day_close = m.number("prevDayClose");
    s.open_interest = m.integer("openInterest");
    s.quantity = m.integer("quantity");
    return finish(m, std::move(s));
}

}  // namespace pelbrook::dxtrade
