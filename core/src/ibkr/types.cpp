/*
 * Converts TWS records into the program's account, order, position, metrics, instrument and
 * suggestion types, and turns TWS codes into its names. Order type, time in force, status and
 * security type each map a fixed set of codes. Other values are handled per field: an order type
 * passes unchanged, a time in force falls back to DAY, a status is upper-cased, and a security
 * type becomes Other with its code quoted. Upper-casing and quoting walk the text one UTF-8
 * sequence at a time through decode_utf8, so invalid bytes are kept or escaped one by one.
 */
#include "core/src/ibkr/types.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <charconv>
#include <cstdint>
#include <utility>

#include "tws/src/utf8.hpp"

namespace pelbrook::ibkr {

namespace {

// Only these four codes are renamed; any other type, such as "TRAIL", passes unchanged.
std::string order_type_name(const std::string& type) {
    if (type == "MKT") return "MARKET";
    if (type == "LMT") return "LIMIT";
    if (type == "STP") return "STOP";
    if (type == "STP LMT") return "STOP_LIMIT";
    return type;
}

std::string time_in_force(const std::string& tif) {
    // Anything else, an empty field included, becomes DAY.
    if (tif == "GTC" || tif == "IOC" || tif == "GTD") return tif;
    return "DAY";
}

// Decodes one UTF-8 sequence at `i`; invalid bytes come back as themselves (flagged).
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i, bool& valid) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. Any other byte, a stray continuation byte included, gives 0 and is invalid.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    // A sequence cut off by the end of the text is invalid. Only its first byte is consumed, so
    // the caller goes on with the next byte.
    valid = length > 0 && i + length <= text.size();
    if (!valid) return {byte, 1};
    // The mask keeps the payload bits of the lead byte; for two bytes, 0x7F >> 2 is 0x1F. Example:
    // bytes 0xC3 0xA9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9, with length 2.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            valid = false;
            return {byte, 1};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

// Upper-case mappings that turn one character into several.
const char* special_upper(char32_t code) {
    // These code points are checked before towupper, which can return only one character for one.
    // Each case returns a UTF-8 literal holding the whole result, and nullptr means the one-to-one
    // mapping applies.
    switch (code) {
        case 0x00DF: return "SS";
        case 0x0149: return "\u02BCN";
        case 0x01F0: return "J\u030C";
        case 0x0390: return "\u0399\u0308\u0301";
        case 0x03B0: return "\u03A5\u0308\u0301";
        case 0x0587: return "\u0535\u0552";
        case 0x1E96: return "H\u0331";
        case 0x1E97: return "T\u0308";
        case 0x1E98: return "W\u030A";
        case 0x1E99: return "Y\u030A";
        case 0xFB00: return "FF";
        case 0xFB01: return "FI";
        case 0xFB02: return "FL";
        case 0xFB03: return "FFI";
        case 0xFB04: return "FFL";
        case 0xFB05:
        case 0xFB06: return "ST";
        default: return nullptr;
    }
}

// Full upper-case mapping of UTF-8 text; bytes that are not UTF-8 pass unchanged.
std::string to_upper(std::string_view text) {
    // The locale is created once for all calls. If newlocale fails it is null, and characters
    // above ASCII are then copied unchanged, while ASCII letters are still raised by hand below.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool valid = false;
        auto [code, length] = decode_utf8(text, i, valid);
        // An invalid byte is copied as it is with length 1, so text that is not UTF-8 passes
        // through byte for byte.
        if (!valid) {
            out += text[i];
        } else if (auto* several = special_upper(code)) {
            out += several;
        } else if (code < 0x80) {
            // ASCII is handled without the locale: 'a' (97) becomes 'A' (65) by subtracting 32.
            out += static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
        } else {
            tws::append_utf8(
                out, utf8 ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), utf8)) : code);
        }
        i += length;
    }
    return out;
}

// The code between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        bool valid = false;
        auto [code, length] = decode_utf8(text, i, valid);
        if (!valid) {
            // An invalid byte is written as two hex digits: byte 0xFF becomes \xff.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code == 0) {
            out += "\\0";
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
        } else {
            // Every other sequence is copied as its original bytes, so valid UTF-8 stays readable
            // inside the quotes.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out + "\"";
}

std::optional<double> parse_number(std::string_view text) {
    // One leading '+' is removed because from_chars does not accept it. "+" alone then becomes
    // empty and gives none, while "+100" gives 100.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> lookup(const std::map<std::string, double>& values, const char* tag) {
    auto it = values.find(tag);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

}  // namespace

Account account_from_ibkr(const std::string& code) {
    Account account;
    account.id = code;
    account.account_code = code;
    account.currency = "USD";
    // The paper flag comes only from the "DU" prefix of the code, and the currency is always USD.
    account.paper_money = code.starts_with("DU");
    return account;
}

std::string normalize_order_status(std::string_view status) {
    if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
    if (status == "Submitted") return "WORKING";
    if (status == "Filled") return "FILLED";
    if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
    if (status == "Inactive") return "REJECTED";
    // Codes not listed are upper-cased in full, so "PendingCancel" becomes "PENDINGCANCEL".
    return to_upper(status);
}

Order order_from_ibkr(const tws::OpenOrder& open, const std::optional<tws::OrderStatus>& status) {
    const auto& o = open.order;
    Order order;
    order.account = o.account;
    order.orderId = std::to_string(open.order_id);
    order.orderChainId = order.orderId;
    order.type = order_type_name(o.order_type);
    order.instrument = open.contract.symbol;
    // The status record, when given, wins over the state carried by the open-order record.
    order.status = normalize_order_status(status ? status->status : open.state.status);
    // Any action other than "BUY", an empty one included, is taken as a sale.
    order.side = o.action == "BUY" ? "BUY" : "SELL";
    order.tif = time_in_force(o.tif);
    order.timeInForce = order.tif;
    order.quantity = o.total_quantity;
    order.limitPrice = o.lmt_price;
    if (status) {
        // An average price of 0 or less is left unset. Filled and remaining quantities are copied
        // whenever a status is given.
        if (status->avg_fill_price > 0) order.averagePrice = status->avg_fill_price;
        order.filledQuantity = status->filled;
        order.remainingQuantity = status->remaining;
    }
    return order;
}

Position position_from_ibkr(const tws::Position& row) {
    // The uid joins account and contract id with a dash: account "A" with con_id 42 gives "A-42".
    auto con_id = std::to_string(row.contract.con_id);
    Position position;
    position.uid = row.account + "-" + con_id;
    position.accountId = row.account;
    position.positionKey = PositionKey{con_id, row.contract.symbol};
    position.quantity = row.position;
    // TWS's average cost already includes the contract's multiplier: per unit it is divided back out.
    const double multiplier = parse_number(row.contract.multiplier).value_or(1.0);
    position.cost = multiplier > 0 ? row.avg_cost / multiplier : row.avg_cost;
    // The cost basis keeps the multiplier: 3 at avg_cost 250 gives 750, and a short position gives
    // a negative basis.
    position.costBasis = row.position * row.avg_cost;
    position.symbol = row.contract.symbol;
    return position;
}

AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
    // Each tag missing from the map leaves its field empty rather than zero.
    AccountMetrics m;
    m.availableFunds = lookup(values, "AvailableFunds");
    m.openPl = lookup(values, "UnrealizedPnL");
    m.equity = lookup(values, "EquityWithLoanValue");
    m.initialMargin = lookup(values, "InitMarginReq");
    m.maintenanceMargin = lookup(values, "MaintMarginReq");
    m.netLiquidation = lookup(values, "NetLiquidation");
    m.cashWithoutLoan = lookup(values, "TotalCashValue");
    m.stockBuyingPower = lookup(values, "BuyingPower");
    m.dayClosedPl = lookup(values, "RealizedPnL");
    return m;
}

Instrument instrument_from_ibkr(const tws::ContractDetails& details) {
    const auto& c = details.contract;
    Instrument instrument;
    instrument.id = std::to_string(c.con_id);
    instrument.symbol = c.symbol;
    // The contract's description is preferred; the long name from the details fills in when it is
    // empty.
    instrument.description = c.description.empty() ? details.long_name : c.description;
    instrument.type = security_type_name(c.sec_type);
    instrument.currency = c.currency;
    // A minimum tick of 0, a negative one or NaN leaves priceIncrement unset.
    if (details.min_tick > 0) instrument.priceIncrement = details.min_tick;
    instrument.multiplier = parse_number(c.multiplier);
    if (!details.trading_hours.empty()) {
        std::string joined;
        // Sessions are joined with "; ", so {"a", "b"} gives "a; b". With no sessions,
        // tradingHours stays unset.
        for (const auto& hours : details.trading_hours) joined += (joined.empty() ? "" : "; ") + hours;
        instrument.tradingHours = joined;
    }
    return instrument;
}

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& description) {
    const auto& c = description.contract;
    SymbolSuggest suggest;
    suggest.id = std::to_string(c.con_id);
    suggest.symbol = c.symbol;
    if (!c.description.empty()) suggest.description = c.description;
    suggest.security_type = security_type_name(c.sec_type);
    return suggest;
}

std::string security_type_name(std::string_view code) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"STK", "Stock"},         {"OPT", "Option"},      {"FUT", "Future"}, {"IND", "Index"},
        {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"}, {"WAR", "Warrant"},
        {"BOND", "Bond"},         {"CMDTY", "Commodity"}, {"NEWS", "News"},  {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"},     {"CFD", "CFD"},
    };
    // A linear search over the fourteen known codes. An unknown code such as "XYZ" gives
    // Other("XYZ"), quoted so that odd bytes and control characters stay visible.
    for (const auto& [tws_code, name] : names) {
        if (code == tws_code) return std::string(name);
    }
    return "Other(" + quoted(code) + ")";
}

}  // namespace pelbrook::ibkr
