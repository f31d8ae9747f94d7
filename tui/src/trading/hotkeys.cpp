/*
 * Turns a hotkey into an order on the active symbol. execute_hotkey picks one of four paths from
 * the hotkey's action: a limit buy or sell, a half close, or a whole close. Each path either hands
 * a command to execute or writes the reason to app.status and returns. Limit and half-close orders
 * get their quantity snapped to the instrument's grid and their price from hotkey_price, and are
 * sent as day limit orders. Positions are found by symbol in app.state.positions.
 */
#include "tui/src/trading/hotkeys.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/pricing.hpp"

namespace pelbrook::tui {

namespace {

// Returns the first position whose symbol matches, as a pointer into app.state.positions; callers
// read it at once and keep nothing.
const Position* position_for(const App& app, std::string_view symbol) {
    for (const auto& position : app.state.positions) {
        if (position.symbol == symbol) return &position;
    }
    return nullptr;
}

// Every hotkey order is a day limit order; account, position effect and instrument id stay unset
// so nothing here overrides them.
OrderRequest limit_request(std::string symbol, Side side, Decimal quantity, Decimal price) {
    return OrderRequest{.symbol = std::move(symbol),
                        .side = side,
                        .kind = OrderKind::Limit,
                        .quantity = quantity,
                        .limit_price = price,
                        .tif = TimeInForce::Day,
                        .account = std::nullopt,
                        .position_effect = std::nullopt,
                        .instrument_id = std::nullopt};
}

void limit_order(App& app, const Hotkey& hotkey, const std::string& symbol, Side side,
                 std::chrono::steady_clock::time_point now) {
    // The configured quantity is snapped to the symbol's grid; one the grid rejects, or one that
    // comes out at zero or fewer units, is refused instead of sent.
    const auto quantity = quantity_on_grid(hotkey.quantity, grid_for(app, symbol));
    if (!quantity || quantity->units <= 0) {
        app.status = fmt::format("Hotkey {}: quantity {} is not a tradable amount of {}", hotkey.key_text,
                                 hotkey.quantity, symbol);
        return;
    }
    // Both offsets are passed on, and hotkey_price lets a tick offset, when set, replace the plain
    // price offset.
    const auto price = hotkey_price(app, symbol, side, {hotkey.price_offset, hotkey.offset_ticks}, now);
    if (!price) {
        app.status = price.error();
        return;
    }
    execute(app, PlaceOrder{.request = limit_request(symbol, side, *quantity, *price),
                            .origin = side == Side::Buy ? "Buy" : "Sell",
                            .from_dialog = false});
}

void close_half(App& app, const std::string& symbol, std::chrono::steady_clock::time_point now) {
    const Position* position = position_for(app, symbol);
    // A missing position or one without a quantity counts as zero held; a negative holding is
    // closed by buying, a positive one by selling.
    const double held = position ? position->quantity.value_or(0.0) : 0.0;
    if (!std::isfinite(held) || held == 0.0) {
        app.status = fmt::format("No position in {}", symbol);
        return;
    }
    // Half the absolute holding is put on the grid, so -10 held gives 5; if the grid leaves no
    // units, the position is reported as too small to halve.
    const auto half = quantity_on_grid(std::fabs(held) / 2.0, grid_for(app, symbol));
    if (!half || half->units == 0) {
        app.status = fmt::format("Position in {} is too small to halve", symbol);
        return;
    }
    const Side side = held < 0 ? Side::Buy : Side::Sell;
    // No offset is used, so the order is priced at the ask when buying back or the bid when
    // selling, then rounded onto the grid.
    const auto price = hotkey_price(app, symbol, side, {}, now);
    if (!price) {
        app.status = price.error();
        return;
    }
    execute(app, PlaceOrder{.request = limit_request(symbol, side, *half, *price), .origin = "Close ½", .from_dialog = false});
}

void close_whole_position(App& app, const std::string& symbol) {
    const Position* position = position_for(app, symbol);
    // A whole close needs no quote or grid: the position record itself goes into the ClosePosition
    // command.
    if (!position || position->quantity.value_or(0.0) == 0.0) {
        app.status = fmt::format("No position in {}", symbol);
        return;
    }
    execute(app, ClosePosition{.position = *position, .symbol = symbol});
}

}  // namespace

void execute_hotkey(App& app, const Hotkey& hotkey, std::chrono::steady_clock::time_point now) {
    // Every hotkey acts on the active symbol, so none runs without one.
    if (!app.active_symbol) {
        app.status = "No active symbol — navigate to a position or order first";
        return;
    }
    const std::string symbol = *app.active_symbol;
    switch (hotkey.action) {
        case HotkeyAction::LimitBuy: limit_order(app, hotkey, symbol, Side::Buy, now); break;
        case HotkeyAction::LimitSell: limit_order(app, hotkey, symbol, Side::Sell, now); break;
        case HotkeyAction::CloseHalf: close_half(app, symbol, now); break;
        case HotkeyAction::ClosePosition: close_whole_position(app, symbol); break;
    }
}

// Prefers uid over the key's positionCode; an empty string means neither is present.
std::string position_code(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode)
        return *position.positionKey->positionCode;
    return {};
}

std::int64_t quantity_as_integer(double quantity) {
    // NaN fails every comparison and has no integer value, so it is mapped to 0 first.
    if (std::isnan(quantity)) return 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (quantity >= 9223372036854775808.0) return highest;
    // The minimum, -2^63, is exactly a double, so anything at or below it saturates; between the
    // bounds the cast truncates toward zero, so -2.7 becomes -2.
    if (quantity <= static_cast<double>(lowest)) return lowest;
    return static_cast<std::int64_t>(quantity);
}

}  // namespace pelbrook::tui
