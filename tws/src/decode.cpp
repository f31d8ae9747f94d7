/*
 * Turns TWS/Gateway message payloads into the Incoming variant. decode_message reads the message
 * id and passes OpenOrder, with the whole payload, to decode_open_order. Every other id goes to
 * read_body, which switches to a per-message reader. A FieldReader keeps its first error, so the
 * readers read every field without checking, and the caller tests r.ok() once at the end and
 * throws away the partial result on failure. read_message_address uses the routing_field table to
 * get at least the message id and routing id out of a payload that failed to decode, so only that
 * request fails. The code helpers sort error codes into informational, connectivity and
 * order-failure groups.
 */
#include <string>

#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

namespace tws {

namespace {

// Empty pieces are dropped: "a,,b," gives ["a","b"] and "" gives an empty vector. The <= test lets
// a final piece with no trailing separator be taken.
std::vector<std::string> split_nonempty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

OrderStatus read_order_status(FieldReader& r) {
    OrderStatus s;
    s.order_id = r.i32();
    s.status = r.str();
    // A missing decimal becomes 0 rather than failing the message.
    s.filled = r.decimal().value_or(0);
    s.remaining = r.decimal().value_or(0);
    s.avg_fill_price = r.dbl();
    s.perm_id = r.i64();
    s.parent_id = r.i32();
    s.last_fill_price = r.dbl();
    s.client_id = r.i32();
    s.why_held = r.str();
    s.mkt_cap_price = r.dbl();
    return s;
}

ErrorNotice read_error(FieldReader& r) {
    ErrorNotice e;
    r.skip();  // version
    e.id = r.i32();
    e.code = r.i32();
    e.message = unescape_unicode(r.str());
    // The reject JSON came with later servers; an older notice simply ends before it.
    if (!r.at_end()) e.advanced_order_reject_json = r.str();
    return e;
}

ContractData read_contract_data(FieldReader& r) {
    ContractData out;
    out.req_id = r.i32();
    auto& d = out.details;
    auto& c = d.contract;
    c.symbol = r.str();
    c.sec_type = r.str();
    c.last_trade_date_or_contract_month = r.str();
    c.strike = r.dbl();
    c.right = r.str();
    c.exchange = r.str();
    c.currency = r.str();
    c.local_symbol = r.str();
    d.market_name = r.str();
    c.trading_class = r.str();
    c.con_id = r.i32();
    d.min_tick = r.dbl();
    c.multiplier = r.str();
    d.order_types = r.str();
    d.valid_exchanges = r.str();
    d.price_magnifier = r.i32();
    d.under_con_id = r.i32();
    d.long_name = unescape_unicode(r.str());
    c.primary_exchange = r.str();
    d.contract_month = r.str();
    d.industry = r.str();
    d.category = r.str();
    d.subcategory = r.str();
    d.time_zone_id = r.str();
    d.trading_hours = split_nonempty(r.str(), ';');
    d.liquid_hours = split_nonempty(r.str(), ';');
    r.skip();  // evRule
    r.dbl();   // evMultiplier
    auto sec_ids = r.i32();
    // A negative count or one above 1000 sets the reader error. The loop below then stops at once,
    // and decode_message fails the whole message.
    if (sec_ids < 0 || static_cast<std::size_t>(sec_ids) > 1000) r.set_error("secIdList count out of range");
    for (int i = 0; r.ok() && i < sec_ids; ++i) {
        std::string tag(r.str());
        // The tag is read into its own string first, because the order in which function arguments
        // are evaluated is unspecified and the two reads must happen in wire order.
        d.sec_id_list.emplace_back(std::move(tag), std::string(r.str()));
    }
    r.i32();    // aggGroup
    r.skip(2);  // underSymbol, underSecType
    d.market_rule_ids = r.str();
    r.skip();  // realExpirationDate
    d.stock_type = r.str();
    d.min_size = r.decimal();
    d.size_increment = r.decimal();
    d.suggested_size_increment = r.decimal();
    return out;
}

Execution read_execution(FieldReader& r) {
    Execution e;
    e.req_id = r.i32();
    e.order_id = r.i32();
    auto& c = e.contract;
    c.con_id = r.i32();
    c.symbol = r.str();
    c.sec_type = r.str();
    c.last_trade_date_or_contract_month = r.str();
    c.strike = r.dbl();
    c.right = r.str();
    c.multiplier = r.str();
    c.exchange = r.str();
    c.currency = r.str();
    c.local_symbol = r.str();
    c.trading_class = r.str();
    e.exec_id = r.str();
    e.time = r.str();
    e.account = r.str();
    e.exchange = r.str();
    e.side = r.str();
    e.shares = r.decimal().value_or(0);
    e.price = r.dbl();
    e.perm_id = r.i64();
    e.client_id = r.i32();
    r.i32();  // liquidation
    e.cum_qty = r.decimal().value_or(0);
    e.avg_price = r.dbl();
    e.order_ref = r.str();
    r.skip();     // evRule
    r.dbl();      // evMultiplier
    r.skip();     // modelCode
    r.i32();      // lastLiquidity
    r.boolean();  // pendingPriceRevision
    return e;
}

Position read_position(FieldReader& r) {
    Position p;
    r.skip();  // version
    p.account = r.str();
    auto& c = p.contract;
    c.con_id = r.i32();
    c.symbol = r.str();
    c.sec_type = r.str();
    c.last_trade_date_or_contract_month = r.str();
    c.strike = r.dbl();
    c.right = r.str();
    c.multiplier = r.str();
    c.exchange = r.str();
    c.currency = r.str();
    c.local_symbol = r.str();
    c.trading_class = r.str();
    p.position = r.decimal().value_or(0);
    p.avg_cost = r.dbl();
    return p;
}

SymbolSamples read_symbol_samples(FieldReader& r) {
    SymbolSamples s;
    s.req_id = r.i32();
    auto count = r.i32();
    // Counts are bounded before looping so a corrupt count cannot drive a huge loop. The
    // derivative count below is bounded the same way at 1000.
    if (count < 0 || count > 10000) r.set_error("SymbolSamples count out of range");
    for (int i = 0; r.ok() && i < count; ++i) {
        ContractDescription d;
        d.contract.con_id = r.i32();
        d.contract.symbol = r.str();
        d.contract.sec_type = r.str();
        d.contract.primary_exchange = r.str();
        d.contract.currency = r.str();
        auto derivatives = r.i32();
        if (derivatives < 0 || derivatives > 1000) r.set_error("derivative count out of range");
        for (int j = 0; r.ok() && j < derivatives; ++j) d.derivative_sec_types.emplace_back(r.str());
        d.contract.description = unescape_unicode(r.str());
        d.contract.issuer_id = r.str();
        // A description whose fields ran into an error is not kept, though the whole message fails
        // anyway.
        if (r.ok()) s.descriptions.push_back(std::move(d));
    }
    return s;
}

CommissionReport read_commission(FieldReader& r) {
    CommissionReport c;
    r.skip();  // version
    c.exec_id = r.str();
    c.commission = r.dbl();
    c.currency = r.str();
    c.realized_pnl = r.opt_dbl();
    r.opt_dbl();  // yield
    r.i32();      // yieldRedemptionDate
    return c;
}

PnL read_pnl(FieldReader& r) {
    PnL p;
    p.req_id = r.i32();
    p.daily_pnl = r.opt_dbl();
    p.unrealized_pnl = r.opt_dbl();
    p.realized_pnl = r.opt_dbl();
    return p;
}

TickPrice read_tick_price(FieldReader& r) {
    TickPrice t;
    r.skip();  // version
    t.ticker_id = r.i32();
    t.tick_type = r.i32();
    auto price = r.dbl();
    // A price of -1 leaves t.price at its default instead of storing the sentinel.
    if (price != -1) t.price = price;
    t.size = r.decimal();
    auto mask = r.i32();
    // Bits 1, 2 and 4 of the mask fill the three attribute flags in order; higher bits are
    // ignored.
    t.attribs = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
    return t;
}

TickSize read_tick_size(FieldReader& r) {
    TickSize t;
    r.skip();  // version
    t.ticker_id = r.i32();
    t.tick_type = r.i32();
    t.size = r.decimal();
    return t;
}

TickString read_tick_string(FieldReader& r) {
    TickString t;
    r.skip();  // version
    t.ticker_id = r.i32();
    t.tick_type = r.i32();
    t.value = r.str();
    return t;
}

TickGeneric read_tick_generic(FieldReader& r) {
    TickGeneric t;
    r.skip();  // version
    t.ticker_id = r.i32();
    t.tick_type = r.i32();
    t.value = r.dbl();
    return t;
}

TickReqParams read_tick_req_params(FieldReader& r) {
    TickReqParams t;
    t.ticker_id = r.i32();
    t.min_tick = r.dbl();
    t.bbo_exchange = r.str();
    t.snapshot_permissions = r.i32();
    return t;
}

// Where the request, ticker or order id sits in each message routed by one.
std::optional<int> routing_field(int msg_id) {
    // Positions are counted after the message id, so 1 is the field right after it. For messages
    // that carry a version field first, the id is at 2.
    switch (msg_id) {
        case incoming::order_status:
        case incoming::open_order:
        case incoming::contract_data:
        case incoming::symbol_samples:
        case incoming::tick_req_params:
        case incoming::pnl: return 1;
        case incoming::err_msg:
        case incoming::contract_data_end:
        case incoming::account_summary:
        case incoming::account_summary_end:
        case incoming::tick_price:
        case incoming::tick_size:
        case incoming::tick_string:
        case incoming::tick_generic:
        case incoming::market_data_type: return 2;
        default: return std::nullopt;
    }
}

// An id with no case becomes UnknownMessage and is not an error, so decode_message does not fail
// it.
Incoming read_body(int msg_id, FieldReader& r) {
    switch (msg_id) {
        case incoming::order_status: return read_order_status(r);
        case incoming::err_msg: return read_error(r);
        // The skipped field is the version, as in the other one-line cases below.
        case incoming::next_valid_id: r.skip(); return NextValidId{r.i32()};
        case incoming::contract_data: return read_contract_data(r);
        case incoming::execution_data: return read_execution(r);
        case incoming::managed_accounts: r.skip(); return ManagedAccounts{split_nonempty(r.str(), ',')};
        case incoming::contract_data_end: r.skip(); return ContractDataEnd{r.i32()};
        case incoming::open_order_end: return OpenOrderEnd{};
        case incoming::commission_report: return read_commission(r);
        case incoming::position: return read_position(r);
        case incoming::position_end: return PositionEnd{};
        case incoming::account_summary: {
            r.skip();  // version
            AccountSummaryRow row;
            row.req_id = r.i32();
            row.account = r.str();
            row.tag = r.str();
            row.value = r.str();
            row.currency = r.str();
            return row;
        }
        case incoming::account_summary_end: r.skip(); return AccountSummaryEnd{r.i32()};
        case incoming::symbol_samples: return read_symbol_samples(r);
        case incoming::pnl: return read_pnl(r);
        case incoming::tick_price: return read_tick_price(r);
        case incoming::tick_size: return read_tick_size(r);
        case incoming::tick_string: return read_tick_string(r);
        case incoming::tick_generic: return read_tick_generic(r);
        case incoming::tick_req_params: return read_tick_req_params(r);
        // Both integers are read in the field order of the wire.
        case incoming::market_data_type: r.skip(); return MarketDataType{r.i32(), r.i32()};
        case incoming::current_time: r.skip(); return CurrentTime{r.i64()};
        default: return UnknownMessage{msg_id};
    }
}

}  // namespace

// Unknown ids get the same fallback, "message", that drop_undecodable uses when no id can be read.
const char* incoming_message_name(int msg_id) {
    switch (msg_id) {
        case incoming::tick_price: return "TickPrice";
        case incoming::tick_size: return "TickSize";
        case incoming::order_status: return "OrderStatus";
        case incoming::err_msg: return "ErrMsg";
        case incoming::open_order: return "OpenOrder";
        case incoming::next_valid_id: return "NextValidId";
        case incoming::contract_data: return "ContractData";
        case incoming::execution_data: return "ExecutionData";
        case incoming::managed_accounts: return "ManagedAccounts";
        case incoming::tick_generic: return "TickGeneric";
        case incoming::tick_string: return "TickString";
        case incoming::contract_data_end: return "ContractDataEnd";
        case incoming::open_order_end: return "OpenOrderEnd";
        case incoming::market_data_type: return "MarketDataType";
        case incoming::commission_report: return "CommissionReport";
        case incoming::position: return "Position";
        case incoming::position_end: return "PositionEnd";
        case incoming::account_summary: return "AccountSummary";
        case incoming::account_summary_end: return "AccountSummaryEnd";
        case incoming::symbol_samples: return "SymbolSamples";
        case incoming::tick_req_params: return "TickReqParams";
        case incoming::pnl: return "PnL";
        case incoming::current_time: return "CurrentTime";
        default: return "message";
    }
}

MessageAddress read_message_address(std::string_view payload) {
    MessageAddress address;
    FieldReader r(payload);
    auto msg_id = r.i32();
    // An unreadable message id leaves both parts of the address empty.
    if (!r.ok()) return address;
    address.msg_id = msg_id;
    auto field = routing_field(msg_id);
    if (!field) return address;
    // For ErrMsg, field 2 means skipping one field, the version, and reading the id that follows.
    r.skip(*field - 1);
    auto id = r.i32();
    // The routing id is kept only when it parses; the message id is kept either way.
    if (r.ok()) address.routing_id = id;
    return address;
}

// Connectivity codes count as informational too, so reports_order_failure excludes them.
bool is_informational(int code) { return (code >= 2100 && code <= 2199) || is_connectivity(code); }

// Any code outside 202, 399 and the informational set counts as an order failure.
bool reports_order_failure(int code) { return code != 202 && code != 399 && !is_informational(code); }

bool is_connectivity(int code) { return code == 1100 || code == 1101 || code == 1102 || code == 1300; }

Result<Incoming> decode_message(std::string_view payload) {
    FieldReader r(payload);
    auto msg_id = r.i32();
    if (!r.ok()) return fail("bad message id: " + *r.error());
    if (msg_id == incoming::open_order) {
        // decode_open_order reads the id from the start of the payload again, so it gets the
        // payload itself and not this reader.
        auto order = decode_open_order(payload);
        if (!order) return std::unexpected(order.error());
        return *order;
    }
    Incoming message = read_body(msg_id, r);
    if (!r.ok()) {
        // The message name and numeric id are put before the reader's error, so the failure says
        // which message broke.
        return fail(std::string(incoming_message_name(msg_id)) + " (id " + std::to_string(msg_id) + "): " + *r.error());
    }
    return message;
}

// The handshake answer has no message id: it is just the server version and the connection time.
Result<ServerHello> decode_server_hello(std::string_view payload) {
    FieldReader r(payload);
    ServerHello hello;
    hello.server_version = r.i32();
    hello.connection_time = r.str();
    if (!r.ok()) return fail("bad handshake answer: " + *r.error());
    return hello;
}

}  // namespace tws
