#include <string>

#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

// OpenOrder is the longest message and the easiest to misread: its layout differs from
// PlaceOrder, and several blocks appear only when an earlier field says so. The reads below
// follow the wire order exactly; skipped fields are named so the walk can be checked.

namespace tws {

namespace {

constexpr int max_list_count = 1000;

bool count_ok(FieldReader& r, int count, const char* what) {
    if (count < 0 || count > max_list_count) {
        r.set_error(std::string(what) + " count " + std::to_string(count) + " out of range");
        return false;
    }
    return true;
}

void read_contract(FieldReader& r, OpenOrder& out) {
    auto& c = out.contract;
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
}

void read_order_head(FieldReader& r, Order& o) {
    o.action = r.str();
    o.total_quantity = r.decimal();
    o.order_type = r.str();
    o.lmt_price = r.opt_dbl();
    o.aux_price = r.opt_dbl();
    o.tif = r.str();
    o.oca_group = r.str();
    o.account = r.str();
    r.skip();  // openClose
    r.i32();   // origin
    o.order_ref = r.str();
    o.client_id = r.i32();
    o.perm_id = r.i64();
    o.outside_rth = r.boolean();
    r.boolean();  // hidden
    r.dbl();      // discretionaryAmt
    o.good_after_time = r.str();
    r.skip();   // sharesAllocation (deprecated)
    r.skip(4);  // faGroup, faMethod, faPercentage, modelCode
    o.good_till_date = r.str();
    r.skip();                                 // rule80A
    r.opt_dbl();                              // percentOffset
    r.skip();                                 // settlingFirm
    r.i32();                                  // shortSaleSlot
    r.skip();                                 // designatedLocation
    r.i32();                                  // exemptCode
    r.i32();                                  // auctionStrategy
    for (int i = 0; i < 5; ++i) r.opt_dbl();  // startingPrice .. stockRangeUpper
    r.opt_i32();                              // displaySize
    r.boolean();                              // blockOrder
    r.boolean();                              // sweepToFill
    r.boolean();                              // allOrNone
    r.opt_i32();                              // minQty
    r.i32();                                  // ocaType
    r.boolean();                              // eTradeOnly
    r.boolean();                              // firmQuoteOnly
    r.opt_dbl();                              // nbboPriceCap
    o.parent_id = r.i32();
    r.i32();  // triggerMethod
}

void read_volatility_and_combo(FieldReader& r, Order& o) {
    r.opt_dbl();  // volatility
    r.i32();      // volatilityType
    auto delta_neutral_type = r.str();
    r.opt_dbl();  // deltaNeutralAuxPrice
    // "None" is not empty: the eight fields follow for every ordinary order.
    if (!delta_neutral_type.empty()) {
        r.i32();      // deltaNeutralConId
        r.skip(4);    // settlingFirm, clearingAccount, clearingIntent, openClose
        r.boolean();  // shortSale
        r.i32();      // shortSaleSlot
        r.skip();     // designatedLocation
    }
    r.boolean();  // continuousUpdate
    r.i32();      // referencePriceType
    o.trail_stop_price = r.opt_dbl();
    o.trailing_percent = r.opt_dbl();
    r.opt_dbl();  // basisPoints
    r.opt_i32();  // basisPointsType
    r.skip();     // comboLegsDescrip
    auto legs = r.i32();
    if (count_ok(r, legs, "comboLegs")) {
        for (int i = 0; r.ok() && i < legs; ++i) {
            r.i32(), r.i32(), r.skip(3), r.i32(), r.skip(), r.i32();
        }
    }
    auto leg_prices = r.i32();
    if (count_ok(r, leg_prices, "orderComboLegs")) {
        for (int i = 0; r.ok() && i < leg_prices; ++i) r.opt_dbl();
    }
    auto routing_params = r.i32();
    if (count_ok(r, routing_params, "smartComboRoutingParams")) r.skip(2 * routing_params);
}

void read_scale_hedge_algo(FieldReader& r) {
    r.opt_i32();  // scaleInitLevelSize
    r.opt_i32();  // scaleSubsLevelSize
    auto increment = r.opt_dbl();
    if (increment && *increment > 0) {
        r.opt_dbl();  // scalePriceAdjustValue
        r.opt_i32();  // scalePriceAdjustInterval
        r.opt_dbl();  // scaleProfitOffset
        r.boolean();  // scaleAutoReset
        r.opt_i32();  // scaleInitPosition
        r.opt_i32();  // scaleInitFillQty
        r.boolean();  // scaleRandomPercent
    }
    if (!r.str().empty()) r.skip();  // hedgeType, hedgeParam
    r.boolean();                     // optOutSmartRouting
    r.skip(2);                       // clearingAccount, clearingIntent
    r.boolean();                     // notHeld
    if (r.boolean()) {               // deltaNeutralContractPresent
        r.i32();
        r.dbl();
        r.dbl();
    }
    if (!r.str().empty()) {  // algoStrategy
        auto params = r.i32();
        if (count_ok(r, params, "algoParams")) r.skip(2 * params);
    }
    r.boolean();  // solicited
    r.boolean();  // whatIf
}

void read_order_state(FieldReader& r, OpenOrder& out) {
    out.state.status = r.str();
    r.skip(9);    // margin before / change / after, as text
    r.opt_dbl();  // commission
    r.opt_dbl();  // minCommission
    r.opt_dbl();  // maxCommission
    r.skip();     // commissionCurrency
    out.state.warning_text = r.str();
    r.boolean();  // randomizeSize
    r.boolean();  // randomizePrice
}

void read_condition(FieldReader& r) {
    auto type = r.i32();
    r.skip();  // conjunction
    switch (type) {
        case 1: r.boolean(), r.skip(), r.i32(), r.skip(), r.i32(); break;  // price
        case 3: r.boolean(), r.skip(); break;                              // time
        case 4: r.boolean(), r.skip(); break;                              // margin
        case 5: r.skip(3); break;                                          // execution
        case 6:                                                            // volume
        case 7: r.boolean(), r.skip(), r.i32(), r.skip(); break;           // percent change
        default: r.set_error("unknown order condition type " + std::to_string(type));
    }
}

void read_tail(FieldReader& r, Order& o) {
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        r.i32();      // referenceContractId
        r.boolean();  // isPeggedChangeAmountDecrease
        r.dbl();      // peggedChangeAmount
        r.dbl();      // referenceChangeAmount
        r.skip();     // referenceExchangeId
    }
    auto conditions = r.i32();
    if (count_ok(r, conditions, "conditions") && conditions > 0) {
        for (int i = 0; r.ok() && i < conditions; ++i) read_condition(r);
        r.boolean();  // conditionsIgnoreRth
        r.boolean();  // conditionsCancelOrder
    }
    r.skip();     // adjustedOrderType
    r.opt_dbl();  // triggerPrice
    // The second trailStopPrice is the one reference clients keep.
    if (auto trail = r.opt_dbl()) o.trail_stop_price = trail;
    for (int i = 0; i < 4; ++i) r.opt_dbl();  // lmtPriceOffset .. adjustedTrailingAmount
    r.i32();                                  // adjustableTrailingUnit
    r.skip(3);                                // softDollarTier name, value, displayName
    r.opt_dbl();                              // cashQty
    r.boolean();                              // dontUseAutoPriceForHedge
    r.boolean();                              // isOmsContainer
    r.boolean();                              // discretionaryUpToLimitPrice
    r.boolean();                              // usePriceMgmtAlgo
    r.opt_i32();                              // duration
    r.opt_i32();                              // postToAts
    r.boolean();                              // autoCancelParent
    r.opt_i32();                              // minTradeQty
    r.opt_i32();                              // minCompeteSize
    r.opt_dbl();                              // competeAgainstBestOffset
    r.opt_dbl();                              // midOffsetAtWhole
    r.opt_dbl();                              // midOffsetAtHalf
}

}  // namespace

Result<OpenOrder> decode_open_order(std::string_view payload) {
    FieldReader r(payload);
    if (r.i32() != incoming::open_order) return fail("not an OpenOrder message");
    OpenOrder out;
    out.order_id = r.i32();
    read_contract(r, out);
    out.order.order_id = out.order_id;
    read_order_head(r, out.order);
    read_volatility_and_combo(r, out.order);
    read_scale_hedge_algo(r);
    read_order_state(r, out);
    read_tail(r, out.order);
    if (!r.ok()) return fail("OpenOrder (id " + std::to_string(incoming::open_order) + "): " + *r.error());
    return out;
}

}  // namespace tws
