/*
 * Builds the server's outgoing messages. Each encode function lays its record out as an ordered
 * list of text fields, and frame_fields turns the list into one frame. Numbers take three forms:
 * java_double where a decimal point is wanted, decimal for quantities and plain format_decimal
 * elsewhere. Absent optional doubles go as max_double. Positions are the protocol: a client
 * decodes by position, so adding, dropping or reordering any field shifts every field after it.
 */
#include "sim/tws/server_messages.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include "tws/src/wire.hpp"

namespace pelbrook::sim {

namespace {

// The text sent where a double has no value, as optional_double shows. max_int fills fixed integer
// slots of open orders.
const std::string max_double = "1.7976931348623157E308";
const std::string max_int = "2147483647";

// Java-style number text, as TWS writes it: "0.0", "150.25", "100.0".
std::string java_double(double value) {
    // Infinity is caught before format_decimal sees it. Any text without a point gets ".0", so
    // "100" becomes "100.0" while "150.25" stays.
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    auto text = tws::format_decimal(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Quantities travel as plain decimals: "100", "0.5".
std::string decimal(double value) { return tws::format_decimal(value); }

// An absent value goes out as max_double, not as an empty field.
std::string optional_double(const std::optional<double>& value) {
    return value ? java_double(*value) : max_double;
}

// The separator goes only between pieces. {"a","b"} with ";" gives "a;b", a single piece comes
// back alone, and an empty list gives an empty string.
std::string join(const std::vector<std::string>& pieces, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? separator : "") + pieces[i];
    return out;
}

}  // namespace

// Each field is followed by a NUL byte, the last one too, so {"53","1"} gives 53, NUL, 1, NUL
// before tws::frame_payload wraps it. An empty field still adds its NUL, which keeps later
// positions in place.
std::string frame_fields(const std::vector<std::string>& fields) {
    std::string payload;
    for (const auto& f : fields) {
        payload += f;
        payload += '\0';
    }
    return tws::frame_payload(payload);
}

// Unlike every other frame here, the hello starts with no message id: just the negotiated version
// and the connection time.
std::string encode_server_hello(int server_version, const std::string& connection_time) {
    return frame_fields({std::to_string(server_version), connection_time});
}

std::string encode_next_valid_id(int order_id) { return frame_fields({"9", "1", std::to_string(order_id)}); }

// Truncated to whole seconds of the system clock.
std::int64_t epoch_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string encode_current_time(std::int64_t epoch_seconds) {
    return frame_fields({"49", "1", std::to_string(epoch_seconds)});
}

std::string encode_managed_accounts(const std::string& accounts) {
    return frame_fields({"15", "1", accounts});
}

// The trailing empty field is part of the layout.
std::string encode_error(int id, int code, const std::string& message) {
    return frame_fields({"4", "2", std::to_string(id), std::to_string(code), message, ""});
}

// An absent quantity or limit price goes as an empty field, an absent aux price as "0.0" and an
// empty right as "?". The shares allocation joins perm id, account and quantity, so perm id 7,
// account "DU1" and quantity "100" give "7.0/DU1/100".
std::string encode_open_order(const tws::OpenOrder& oo) {
    const auto& c = oo.contract;
    const auto& o = oo.order;
    auto qty = o.total_quantity ? decimal(*o.total_quantity) : "";
    auto lmt = o.lmt_price ? tws::format_decimal(*o.lmt_price) : "";
    auto aux = o.aux_price ? java_double(*o.aux_price) : "0.0";
    auto shares_allocation = std::to_string(o.perm_id) + ".0/" + o.account + "/" + qty;
    std::vector<std::string> f = {
        "5", std::to_string(oo.order_id), std::to_string(c.con_id), c.symbol, c.sec_type,
        c.last_trade_date_or_contract_month, tws::format_decimal(c.strike), c.right.empty() ? "?" : c.right,
        c.multiplier, c.exchange, c.currency, c.local_symbol, c.trading_class, o.action, qty, o.order_type,
        lmt, aux, o.tif, o.oca_group, o.account, "", "0", o.order_ref, std::to_string(o.client_id),
        std::to_string(o.perm_id), o.outside_rth ? "1" : "0", "0", "0", o.good_after_time, shares_allocation,
        "", "", "", "", o.good_till_date, "", "", "", "0", "", "-1", "0", "", "", "", "", "", max_int, "0",
        "0", "0", "", "3", "0", "0", "", std::to_string(o.parent_id), "0", "", "0",
        // Delta-neutral order type "None" and its eight fields.
        "None", "", "0", "", "", "", "?", "0", "0", "", "0", "0",
        o.trail_stop_price ? tws::format_decimal(*o.trail_stop_price) : "", "", "", "", "", "0", "0", "0",
        max_int, max_int, "", "", "0", "", "IB", "0", "0", "", "0", "0", oo.state.status};
    // After the status come nine max_double fields, fixed text, the trigger price and a second
    // copy of the trail stop price. Unlike the first copy, which is empty when absent, this copy
    // goes as max_double.
    for (int i = 0; i < 9; ++i) f.push_back(max_double);
    for (const char* v : {"", "", "", "", "", "0", "0", "0", "None"}) f.emplace_back(v);
    f.push_back(max_double);                           // triggerPrice
    f.push_back(optional_double(o.trail_stop_price));  // trailStopPrice, second copy
    for (int i = 0; i < 4; ++i) f.push_back(max_double);
    for (const char* v : {"0", "", "", "", "0", "1", "0", "0", "0", "", "", "0", "", "", "", "", ""}) {
        f.emplace_back(v);
    }
    return frame_fields(f);
}

// Quantities go through decimal and prices through plain format_decimal, so a price is not forced
// to carry ".0" here.
std::string encode_order_status(const tws::OrderStatus& s) {
    return frame_fields({"3", std::to_string(s.order_id), s.status, decimal(s.filled), decimal(s.remaining),
                         tws::format_decimal(s.avg_fill_price), std::to_string(s.perm_id),
                         std::to_string(s.parent_id), tws::format_decimal(s.last_fill_price),
                         std::to_string(s.client_id), s.why_held, tws::format_decimal(s.mkt_cap_price)});
}

std::string encode_open_order_end() { return frame_fields({"53", "1"}); }

// Unlike contract data, the strike goes through java_double here, as does the average cost.
std::string encode_position(const tws::Position& p) {
    const auto& c = p.contract;
    return frame_fields({"61", "3", p.account, std::to_string(c.con_id), c.symbol, c.sec_type,
                         c.last_trade_date_or_contract_month, java_double(c.strike), c.right, c.multiplier,
                         c.exchange, c.currency, c.local_symbol, c.trading_class, decimal(p.position),
                         java_double(p.avg_cost)});
}

std::string encode_position_end() { return frame_fields({"62", "1"}); }

std::string encode_account_summary(int req_id, const tws::AccountSummaryRow& row) {
    return frame_fields({"63", "1", std::to_string(req_id), row.account, row.tag, row.value, row.currency});
}

std::string encode_account_summary_end(int req_id) {
    return frame_fields({"64", "1", std::to_string(req_id)});
}

// No version field follows the message id. Each absent P&L figure goes as max_double.
std::string encode_pnl(int req_id, const tws::PnL& pnl) {
    return frame_fields({"94", std::to_string(req_id), optional_double(pnl.daily_pnl),
                         optional_double(pnl.unrealized_pnl), optional_double(pnl.realized_pnl)});
}

// After the count, each description takes six fields, then its derivative types, then description
// and issuer id. A description with two derivative types therefore fills ten fields.
std::string encode_symbol_samples(int req_id, const std::vector<tws::ContractDescription>& descriptions) {
    std::vector<std::string> f = {"79", std::to_string(req_id), std::to_string(descriptions.size())};
    for (const auto& d : descriptions) {
        const auto& c = d.contract;
        for (const auto& v : {std::to_string(c.con_id), c.symbol, c.sec_type, c.primary_exchange, c.currency,
                              std::to_string(d.derivative_sec_types.size())}) {
            f.push_back(v);
        }
        for (const auto& t : d.derivative_sec_types) f.push_back(t);
        f.push_back(c.description);
        f.push_back(c.issuer_id);
    }
    return frame_fields(f);
}

std::string encode_contract_data(int req_id, const tws::ContractDetails& d) {
    const auto& c = d.contract;
    // Absent sizes go as empty fields here, not as max_double.
    auto opt_decimal = [](const std::optional<double>& v) { return v ? decimal(*v) : std::string(); };
    std::vector<std::string> f = {"10",
                                  std::to_string(req_id),
                                  c.symbol,
                                  c.sec_type,
                                  c.last_trade_date_or_contract_month,
                                  tws::format_decimal(c.strike),
                                  c.right,
                                  c.exchange,
                                  c.currency,
                                  c.local_symbol,
                                  d.market_name,
                                  c.trading_class,
                                  std::to_string(c.con_id),
                                  tws::format_decimal(d.min_tick),
                                  c.multiplier,
                                  d.order_types,
                                  d.valid_exchanges,
                                  std::to_string(d.price_magnifier),
                                  std::to_string(d.under_con_id),
                                  d.long_name,
                                  c.primary_exchange,
                                  d.contract_month,
                                  d.industry,
                                  d.category,
                                  d.subcategory,
                                  d.time_zone_id,
                                  join(d.trading_hours, ";"),
                                  join(d.liquid_hours, ";"),
                                  "",
                                  "",
                                  std::to_string(d.sec_id_list.size())};
    // The count sent just before tells the client how many tag/value pairs follow, at two fields
    // each.
    for (const auto& [tag, value] : d.sec_id_list) {
        f.push_back(tag);
        f.push_back(value);
    }
    // The fixed text slots between the market rule ids and the stock type are part of the layout.
    for (const auto& v :
         {std::string("1"), std::string(), std::string(), d.market_rule_ids, std::string(), d.stock_type,
          opt_decimal(d.min_size), opt_decimal(d.size_increment), opt_decimal(d.suggested_size_increment)}) {
        f.push_back(v);
    }
    return frame_fields(f);
}

std::string encode_contract_data_end(int req_id) { return frame_fields({"52", "1", std::to_string(req_id)}); }

// Strike uses java_double, while price and average price use plain format_decimal.
std::string encode_execution(const tws::Execution& e) {
    const auto& c = e.contract;
    return frame_fields({"11",
                         std::to_string(e.req_id),
                         std::to_string(e.order_id),
                         std::to_string(c.con_id),
                         c.symbol,
                         c.sec_type,
                         c.last_trade_date_or_contract_month,
                         java_double(c.strike),
                         c.right,
                         c.multiplier,
                         c.exchange,
                         c.currency,
                         c.local_symbol,
                         c.trading_class,
                         e.exec_id,
                         e.time,
                         e.account,
                         e.exchange,
                         e.side,
                         decimal(e.shares),
                         tws::format_decimal(e.price),
                         std::to_string(e.perm_id),
                         std::to_string(e.client_id),
                         "0",
                         decimal(e.cum_qty),
                         tws::format_decimal(e.avg_price),
                         e.order_ref,
                         "",
                         "",
                         "",
                         "1",
                         "0"});
}

// An absent realized P&L goes as max_double, and the field after it is always max_double.
std::string encode_commission_report(const tws::CommissionReport& r) {
    return frame_fields({"59", "1", r.exec_id, java_double(r.commission), r.currency,
                         optional_double(r.realized_pnl), max_double, "0"});
}

// Any negative price, -0.5 as much as -1, goes as exactly "-1", so a no-price tick reads the same
// whatever negative value the quote held.
std::string encode_tick_price(int ticker_id, int tick_type, double price, double size) {
    return frame_fields({"1", "6", std::to_string(ticker_id), std::to_string(tick_type),
                         price < 0 ? "-1" : java_double(price), decimal(size), "0"});
}

// The minimum tick uses java_double, so a tick of 1 goes as "1.0".
std::string encode_tick_req_params(int ticker_id, double min_tick) {
    return frame_fields({"81", std::to_string(ticker_id), java_double(min_tick), "", "3"});
}

std::string encode_market_data_type(int ticker_id, int type) {
    return frame_fields({"58", "1", std::to_string(ticker_id), std::to_string(type)});
}

}  // namespace pelbrook::sim
