/*
 * Builds the client's outgoing messages as framed strings ready to send. Every encoder except the
 * handshake chains fields into a MessageWriter in a fixed order, starting with the message id from
 * outgoing and usually a version number. Each one returns whatever frame() yields, so a writer
 * failure reaches the caller as a Result error. The handshake alone writes a raw API prefix before
 * a framed version range. The order and market data encoders refuse some contracts and orders
 * before writing anything, and fill each field this client does not set with an empty value, false
 * or 0, so that every field keeps the position the server reads it from.
 */
#include <string>

#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

namespace tws {

namespace {

// Writes only the message id and a version; for example encode_req_positions yields a frame
// holding 61 then 1.
Result<std::string> simple(int msg_id, int version) {
    return MessageWriter().add(msg_id).add(version).frame();
}

// Order types whose PlaceOrder layout carries extra blocks this encoder does not write.
bool needs_extra_order_blocks(std::string_view order_type) {
    // These are exact, case-sensitive matches, covering both spellings of the bench peg.
    // encode_place_order fails on any of them rather than send an order without its extra blocks.
    return order_type == "PEG BENCH" || order_type == "PEGBENCH" || order_type == "PEG BEST" ||
           order_type == "PEG MID";
}

}  // namespace

std::string encode_handshake(int min_version, int max_version) {
    // With min 100 and max 150 the range is v100..150; when both are 100 it is just v100.
    std::string range = "v" + std::to_string(min_version);
    if (max_version != min_version) range += ".." + std::to_string(max_version);
    // The length argument keeps the trailing NUL byte; built from the literal alone, the string
    // would stop at the NUL and hold only API. The prefix is not framed, only the range after it.
    std::string out("API\0", 4);
    out += frame_payload(range);
    return out;
}

Result<std::string> encode_start_api(int client_id, std::string_view optional_capabilities) {
    // Version 2, then the client id and the capabilities, which default to empty and are still
    // sent as an empty field.
    return MessageWriter().add(outgoing::start_api).add(2).add(client_id).add(optional_capabilities).frame();
}

Result<std::string> encode_req_managed_accounts() { return simple(outgoing::req_managed_accounts, 1); }

Result<std::string> encode_req_ids() { return MessageWriter().add(outgoing::req_ids).add(1).add(1).frame(); }

Result<std::string> encode_req_current_time() { return simple(outgoing::req_current_time, 1); }

Result<std::string> encode_req_positions() { return simple(outgoing::req_positions, 1); }

Result<std::string> encode_cancel_positions() { return simple(outgoing::cancel_positions, 1); }

Result<std::string> encode_req_account_summary(int req_id, std::string_view group, std::string_view tags) {
    return MessageWriter().add(outgoing::req_account_summary).add(1).add(req_id).add(group).add(tags).frame();
}

Result<std::string> encode_cancel_account_summary(int req_id) {
    return MessageWriter().add(outgoing::cancel_account_summary).add(1).add(req_id).frame();
}

Result<std::string> encode_req_all_open_orders() { return simple(outgoing::req_all_open_orders, 1); }

Result<std::string> encode_req_pnl(int req_id, std::string_view account, std::string_view model_code) {
    // Unlike most encoders here, no version follows the message id, and the request id comes
    // directly after it. The same holds for cancel_pnl and req_matching_symbols.
    return MessageWriter().add(outgoing::req_pnl).add(req_id).add(account).add(model_code).frame();
}

Result<std::string> encode_cancel_pnl(int req_id) {
    return MessageWriter().add(outgoing::cancel_pnl).add(req_id).frame();
}

Result<std::string> encode_req_matching_symbols(int req_id, std::string_view pattern) {
    return MessageWriter().add(outgoing::req_matching_symbols).add(req_id).add(pattern).frame();
}

Result<std::string> encode_req_contract_data(int req_id, const Contract& c) {
    MessageWriter w;
    // Contract fields go in the same order as in encode_req_mkt_data. The contract's description
    // is not sent, and issuer_id is written only here, after the unset security id pair.
    w.add(outgoing::req_contract_data).add(8).add(req_id).add(c.con_id).add(c.symbol).add(c.sec_type);
    w.add(c.last_trade_date_or_contract_month).add(c.strike).add(c.right).add(c.multiplier);
    w.add(c.exchange).add(c.primary_exchange).add(c.currency).add(c.local_symbol).add(c.trading_class);
    w.add(false);               // includeExpired
    w.add_empty().add_empty();  // secIdType, secId
    w.add(c.issuer_id);
    return w.frame();
}

Result<std::string> encode_cancel_order(int order_id, std::string_view manual_cancel_time) {
    // An empty cancel time is still written as an empty field, so the field count stays the same.
    return MessageWriter().add(outgoing::cancel_order).add(1).add(order_id).add(manual_cancel_time).frame();
}

Result<std::string> encode_place_order(int order_id, const Contract& c, const Order& o) {
    if (c.sec_type == "BAG") return fail("combination orders are not supported");
    if (needs_extra_order_blocks(o.order_type))
        return fail("order type " + o.order_type + " is not supported");
    // Only an unset quantity is refused: the check tests whether the optional holds a value, so a
    // quantity of 0 passes and is sent.
    if (!o.total_quantity) return fail("order has no quantity");

    MessageWriter w;
    // There is no version field: the order id argument follows the message id, and the order's own
    // order_id, client_id and perm_id are not written.
    w.add(outgoing::place_order).add(order_id);
    // Contract.
    w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month).add(c.strike);
    w.add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange).add(c.currency);
    w.add(c.local_symbol).add(c.trading_class);
    w.add_empty().add_empty();  // secIdType, secId
    // Main order fields.
    w.add(o.action).add(*o.total_quantity).add(o.order_type).add(o.lmt_price).add(o.aux_price);
    w.add(o.tif).add(o.oca_group).add(o.account);
    w.add_empty();  // openClose
    w.add(0);       // origin: customer
    w.add(o.order_ref).add(o.transmit).add(o.parent_id);
    w.add(false).add(false).add(0).add(0);  // blockOrder, sweepToFill, displaySize, triggerMethod
    w.add(o.outside_rth).add(false);        // outsideRth, hidden
    w.add_empty();                          // sharesAllocation
    w.add(0.0);                             // discretionaryAmt
    w.add(o.good_after_time).add(o.good_till_date);
    w.add_empty().add_empty().add_empty().add_empty();  // faGroup, faMethod, faPercentage, modelCode
    w.add(0).add_empty();                               // shortSaleSlot, designatedLocation
    w.add(-1).add(0);                                   // exemptCode, ocaType
    w.add_empty().add_empty();                          // rule80A, settlingFirm
    w.add(false).add_empty().add_empty();               // allOrNone, minQty, percentOffset
    w.add(false).add(false).add_empty();                // eTradeOnly, firmQuoteOnly, nbboPriceCap
    w.add(0);                                           // auctionStrategy
    // These are five empty fields, in order startingPrice through stockRangeUpper; a different
    // count would shift every later field the server reads.
    for (int i = 0; i < 5; ++i) w.add_empty();          // startingPrice .. stockRangeUpper
    w.add(false);                                       // overridePercentageConstraints
    w.add_empty().add_empty();                          // volatility, volatilityType
    w.add_empty().add_empty();                          // deltaNeutralOrderType, deltaNeutralAuxPrice
    w.add(false).add_empty();                           // continuousUpdate, referencePriceType
    w.add(o.trail_stop_price).add(o.trailing_percent);
    w.add_empty().add_empty().add_empty();            // scale init/subs level size, price increment
    w.add_empty().add_empty().add_empty();            // scaleTable, activeStartTime, activeStopTime
    w.add_empty();                                    // hedgeType
    w.add(false).add_empty().add_empty().add(false);  // optOutSmartRouting, clearing acct/intent, notHeld
    w.add(false);                                     // deltaNeutralContractPresent
    w.add_empty().add_empty();                        // algoStrategy, algoId
    w.add(false).add_empty().add(false);              // whatIf, orderMiscOptions, solicited
    w.add(false).add(false);                          // randomizeSize, randomizePrice
    // A condition count of 0 means no condition entries come before adjustedOrderType.
    w.add(0).add_empty();                             // conditionsCount, adjustedOrderType
    for (int i = 0; i < 5; ++i) w.add_empty();        // triggerPrice .. adjustedTrailingAmount
    w.add(0);                                         // adjustableTrailingUnit
    w.add_empty().add_empty().add_empty();            // extOperator, softDollarTier name/value
    w.add_empty();                                    // cashQty
    for (int i = 0; i < 4; ++i) w.add_empty();        // mifid2 decision maker/algo, execution trader/algo
    w.add(false).add(false).add(
        false);  // dontUseAutoPriceForHedge, isOmsContainer, discretionaryUpToLimitPrice
    w.add_empty().add_empty().add_empty();  // usePriceMgmtAlgo, duration, postToAts
    w.add(false);                           // autoCancelParent
    w.add_empty().add_empty();              // advancedErrorOverride, manualOrderTime
    // Every field from the contract on is positional, so adding, dropping or reordering one
    // misaligns all the fields that follow.
    return w.frame();
}

Result<std::string> encode_req_market_data_type(int type) {
    return MessageWriter().add(outgoing::req_market_data_type).add(1).add(type).frame();
}

Result<std::string> encode_req_mkt_data(int ticker_id, const Contract& c) {
    // A combination would need its legs before the delta-neutral flag.
    if (c.sec_type == "BAG") return fail("market data for combinations is not supported");
    MessageWriter w;
    // Version 11, then the ticker id that the ticks will carry, then the contract in the same
    // order as in encode_req_contract_data.
    w.add(outgoing::req_mkt_data).add(11).add(ticker_id).add(c.con_id).add(c.symbol).add(c.sec_type);
    w.add(c.last_trade_date_or_contract_month).add(c.strike).add(c.right).add(c.multiplier);
    w.add(c.exchange).add(c.primary_exchange).add(c.currency).add(c.local_symbol).add(c.trading_class);
    w.add(false);             // deltaNeutralContract present
    w.add_empty();            // genericTickList: the default ticks
    w.add(false).add(false);  // snapshot, regulatorySnapshot
    w.add_empty();            // mktDataOptions
    return w.frame();
}

Result<std::string> encode_cancel_mkt_data(int ticker_id) {
    return MessageWriter().add(outgoing::cancel_mkt_data).add(1).add(ticker_id).frame();
}

}  // namespace tws
