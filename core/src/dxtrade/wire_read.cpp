#include "core/src/dxtrade/wire_read.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace pelbrook::dxtrade {

using nlohmann::json;

namespace {

// Reads members of one object; the first failure is kept and spoils the record.
class Members {
public:
    explicit Members(const json& object) : object_(object) {}

    const std::optional<Error>& error() const { return error_; }

    const json* present(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    std::optional<std::string> text(const char* key) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) return wrong(key, "string", *v);
        return v->get<std::string>();
    }

    std::optional<double> number(const char* key) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (!v->is_number()) return wrong(key, "number", *v);
        return v->get<double>();
    }

    std::optional<std::int64_t> integer(const char* key) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail_with(fmt::format("{}: integer {} out of range", key, v->dump()));
            }
            return static_cast<std::int64_t>(u);
        }
        if (v->is_number_integer()) return v->get<std::int64_t>();
        return wrong(key, "64-bit integer", *v);
    }

    std::optional<bool> flag(const char* key) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return wrong(key, "boolean", *v);
        return v->get<bool>();
    }

    std::optional<std::vector<std::string>> texts(const char* key) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        return text_list(key, *v);
    }

    // A list that may be missing (empty) but not null.
    std::vector<std::string> texts_or_empty(const char* key) {
        auto it = object_.find(key);
        if (it == object_.end()) return {};
        return text_list(key, *it).value_or(std::vector<std::string>{});
    }

    template <typename Record>
    std::optional<Record> record(const char* key, Result<Record> (*read)(const json&)) {
        const json* v = present(key);
        if (!v) return std::nullopt;
        auto r = read(*v);
        if (!r) return fail_with(fmt::format("{}: {}", key, r.error().message()));
        return std::move(*r);
    }

    // A list of records that may be missing (empty) but not null.
    template <typename Record>
    std::vector<Record> records_or_empty(const char* key, Result<Record> (*read)(const json&)) {
        auto it = object_.find(key);
        if (it == object_.end()) return {};
        auto r = read_array(*it, read);
        if (!r) {
            const std::string& why = r.error().message();
            fail_with(why.starts_with("[") ? fmt::format("{}{}", key, why) : fmt::format("{}: {}", key, why));
            return {};
        }
        return std::move(*r);
    }

    std::nullopt_t missing(const char* key) { return fail_with(fmt::format("missing field `{}`", key)); }

private:
    std::optional<std::vector<std::string>> text_list(const char* key, const json& v) {
        if (!v.is_array()) return wrong(key, "array", v);
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            if (!item.is_string()) return wrong(key, "array of strings", item);
            out.push_back(item.get<std::string>());
        }
        return out;
    }

    std::nullopt_t wrong(const char* key, const char* expected, const json& got) {
        return fail_with(fmt::format("{}: type must be {}, but is {}", key, expected, got.type_name()));
    }
    std::nullopt_t fail_with(std::string message) {
        if (!error_) error_ = Error::json(std::move(message));
        return std::nullopt;
    }

    const json& object_;
    std::optional<Error> error_;
};

Result<void> expect_object(const json& value) {
    if (!value.is_object()) {
        return fail(Error::json(fmt::format("type must be object, but is {}", value.type_name())));
    }
    return {};
}

template <typename Record>
Result<Record> finish(const Members& m, Record record) {
    if (m.error()) return fail(*m.error());
    return record;
}

}  // namespace

Result<DxTradeAccount> read_dxtrade_account(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    Members m(value);
    DxTradeAccount a;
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
    Members m(value);
    AccountsBody b;
    b.current_account = m.record<DxTradeAccount>("currentAccount", read_dxtrade_account);
    b.available_accounts = m.records_or_empty<DxTradeAccount>("availableAccounts", read_dxtrade_account);
    return finish(m, std::move(b));
}

Result<AccountMetricsBody> read_account_metrics_body(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    Members m(value);
    AccountMetricsBody b;
    b.all_metrics = m.record<AccountMetrics>("allMetrics", read_account_metrics);
    return finish(m, std::move(b));
}

Result<ShortLocateDestinationsBody> read_short_locate_destinations_body(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    Members m(value);
    ShortLocateDestinationsBody b;
    b.destination_codes = m.texts_or_empty("destinationCodes");
    return finish(m, std::move(b));
}

Result<QuoteWire> read_quote_wire(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    Members m(value);
    QuoteWire q;
    q.symbol = m.text("symbol");
    q.bid = m.number("bid");
    q.ask = m.number("ask");
    q.mark_price = m.number("markPrice");
    q.date = m.integer("date");
    return finish(m, std::move(q));
}

Result<TradeWire> read_trade_wire(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    Members m(value);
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
    Members m(value);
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
