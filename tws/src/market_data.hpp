#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Live quotes over the session: the ticks TWS streams for one market data line (ticker id).

namespace tws {

// What RequestMarketDataType asks for and MarketDataType reports per ticker.
enum class DataType { Live = 1, Frozen = 2, Delayed = 3, DelayedFrozen = 4 };

// The tick types this client names; live and delayed spellings map to the same field.
enum class TickField {
    Bid,
    Ask,
    Last,
    High,
    Low,
    Close,
    Open,
    BidSize,
    AskSize,
    LastSize,
    Volume,
    LastTimestamp,
    Halted
};

std::optional<TickField> tick_field(int tick_type);
// Delayed tick types (66 and up) carry 15-20 minute old data.
bool is_delayed_tick(int tick_type);

struct TickAttribs {
    bool can_auto_execute = false;
    bool past_limit = false;
    bool pre_open = false;
    bool operator==(const TickAttribs&) const = default;
};

// TickPrice (1): a price and the size that goes with it.
struct TickPrice {
    std::int32_t ticker_id = 0;
    int tick_type = 0;
    // -1 on the wire: no price now (no bid outside trading hours, say).
    std::optional<double> price;
    std::optional<double> size;
    TickAttribs attribs;
    bool operator==(const TickPrice&) const = default;
};

// TickSize (2).
struct TickSize {
    std::int32_t ticker_id = 0;
    int tick_type = 0;
    std::optional<double> size;
    bool operator==(const TickSize&) const = default;
};

// TickString (46), e.g. the last trade's time in epoch seconds.
struct TickString {
    std::int32_t ticker_id = 0;
    int tick_type = 0;
    std::string value;
    bool operator==(const TickString&) const = default;
};

// TickGeneric (45), e.g. halted: 0 trading, 1 or 2 halted.
struct TickGeneric {
    std::int32_t ticker_id = 0;
    int tick_type = 0;
    double value = 0;
    bool operator==(const TickGeneric&) const = default;
};

// TickReqParams (81): sent once after the request; min_tick is the price increment.
struct TickReqParams {
    std::int32_t ticker_id = 0;
    double min_tick = 0;
    std::string bbo_exchange;
    std::int32_t snapshot_permissions = 0;
    bool operator==(const TickReqParams&) const = default;
};

// MarketDataType (58): the kind of data the ticker delivers from now on (see DataType).
struct MarketDataType {
    std::int32_t ticker_id = 0;
    std::int32_t type = 0;
    bool operator==(const MarketDataType&) const = default;
};

// An ErrMsg code on a ticker after which ticks still come (delayed, or only in part). Every
// other failure code refuses the line: no ticks will come.
bool is_market_data_warning(int code);

}  // namespace tws
