/*
 * Prices and checks orders against the symbol's live quote and its instrument grid. hotkey_price
 * starts from the ask for a buy or the bid for a sell, falling back to the last trade. It refuses
 * a quote that is stale or looks wrong, adds the price or tick offset, and keeps the result within
 * the configured percentage of that reference before rounding it onto the price grid.
 * check_typed_price runs the same sanity and distance checks on a price the user typed. Every
 * refusal is worded for the status line.
 */
#include "tui/src/trading/pricing.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/text/format.hpp"

namespace pelbrook::tui {

namespace {

// Beyond this a figure is no price of any real instrument, and not exactly writable on a fine grid.
constexpr double largest_price = 1e12;

// Zero, negative, infinite and NaN prices fail, and so does any price of 1e12 or more.
bool sane(double price) { return std::isfinite(price) && price > 0.0 && price < largest_price; }

// A linear scan in which the first instrument with a matching symbol wins; a null result is passed
// to grid_of as it is.
const Instrument* instrument_named(const App& app, std::string_view symbol) {
    for (const auto& instrument : app.state.instruments) {
        if (instrument.symbol && *instrument.symbol == symbol) return &instrument;
    }
    return nullptr;
}

const PriceQuote* quote_of(const App& app, std::string_view symbol) {
    const auto found = app.state.quotes.find(std::string(symbol));
    return found == app.state.quotes.end() ? nullptr : &found->second;
}

// The quote's price for `side`: the ask for a buy, the bid for a sell, else the last trade.
std::optional<double> reference_price(const PriceQuote& quote, Side side) {
    const auto side_price = side == Side::Buy ? quote.ask : quote.bid;
    // An ask or bid that is present wins even if its value is unusable; only an absent one falls
    // back to last, which may itself be absent.
    return side_price ? side_price : quote.last;
}

std::string quote_words(const App& app, std::string_view symbol, const PriceQuote& quote) {
    std::string words;
    auto add = [&](const char* label, std::optional<double> value) {
        if (!value) return;
        if (!words.empty()) words += ' ';
        // A NaN, infinite or huge figure is written with {:g} instead of the grid's decimals, so a
        // bad quote still shows its real numbers in the message.
        words += fmt::format("{} {}", label, std::isfinite(*value) && std::fabs(*value) < largest_price
                                                  ? price_text(app, symbol, value)
                                                  : fmt::format("{:g}", *value));
    };
    add("bid", quote.bid);
    add("ask", quote.ask);
    add("last", quote.last);
    return words;
}

// A quote whose prices cannot all be real, or whose spread is wider than the allowed distance.
bool looks_wrong(const PriceQuote& quote, double max_deviation_pct) {
    for (const auto& price : {quote.bid, quote.ask, quote.last}) {
        // Any present price that fails sane marks the whole quote wrong; absent prices are not
        // checked.
        if (price && !sane(*price)) return true;
    }
    if (quote.bid && quote.ask) {
        if (*quote.ask < *quote.bid) return true;
        const double mid = (*quote.ask + *quote.bid) / 2.0;
        // The spread is taken as a percentage of the mid: bid 99 and ask 101 give mid 100 and a 2
        // % spread, which is refused when the limit is below 2.
        if ((*quote.ask - *quote.bid) / mid * 100.0 > max_deviation_pct) return true;
    }
    return false;
}

std::expected<void, std::string> within_distance(const App& app, std::string_view symbol, double price,
                                                 double reference) {
    const double limit = app.config.orders.max_price_deviation_pct;
    // Distance is measured against the reference, not the order price, so 105 against 100 is 5 %.
    // Both callers pass only a reference that passed sane, so the divisor is positive.
    const double distance = std::fabs(price - reference) / reference * 100.0;
    if (distance <= limit) return {};
    return std::unexpected(fmt::format("Price {} is {:.1f} % from the quote {} (limit {:g} %)",
                                       price_text(app, symbol, price), distance,
                                       price_text(app, symbol, reference), limit));
}

}  // namespace

InstrumentGrid grid_for(const App& app, std::string_view symbol) { return grid_of(instrument_named(app, symbol)); }

std::string price_text(const App& app, std::string_view symbol, std::optional<double> price) {
    if (!price) return "--";
    return fixed(*price, grid_for(app, symbol).price_decimals);
}

std::expected<Decimal, std::string> hotkey_price(const App& app, std::string_view symbol, Side side,
                                                 PriceOffset offset,
                                                 std::chrono::steady_clock::time_point now) {
    const PriceQuote* quote = quote_of(app, symbol);
    const auto base = quote ? reference_price(*quote, side) : std::nullopt;
    if (!base) return std::unexpected(fmt::format("No quote for {} — press r", symbol));
    // A symbol with no recorded arrival time skips the age check; only a recorded quote older than
    // max_quote_age_s is refused.
    if (const auto seen = app.quote_seen.find(std::string(symbol)); seen != app.quote_seen.end()) {
        const double age = std::chrono::duration<double>(now - seen->second).count();
        if (age > app.config.orders.max_quote_age_s) {
            // The age is floored, so 12.9 s old is shown as 12 s.
            return std::unexpected(fmt::format("Quote for {} is {:.0f} s old — press r", symbol, std::floor(age)));
        }
    }
    // Checked after the age, so a stale quote is reported as stale even when its prices are also
    // wrong.
    if (looks_wrong(*quote, app.config.orders.max_price_deviation_pct)) {
        return std::unexpected(
            fmt::format("Quote for {} looks wrong ({}) — not trading on it", symbol, quote_words(app, symbol, *quote)));
    }
    const InstrumentGrid grid = grid_for(app, symbol);
    double price = *base + offset.price.value_or(0.0);
    if (offset.ticks) {
        if (!grid.price_step) {
            return std::unexpected(fmt::format("No price step known for {} — offset_ticks cannot be used", symbol));
        }
        // Ticks replace the price offset rather than add to it: base 100, step 0.05 and -2 ticks
        // give 99.90, whatever the price offset is.
        price = *base + static_cast<double>(*offset.ticks) * grid.price_step->to_double();
    }
    if (!sane(price)) return std::unexpected(fmt::format("Price for {} would be {:g} — not sent", symbol, price));
    if (auto near = within_distance(app, symbol, price, *base); !near) return std::unexpected(near.error());
    // Buys round up and sells round down; for example, a buy at 100.023 on a 0.05 step would
    // become 100.05.
    const auto on_grid = price_on_grid(price, grid, side == Side::Buy ? Rounding::Up : Rounding::Down);
    if (!on_grid || on_grid->units <= 0) {
        return std::unexpected(fmt::format("Price for {} would be {:g} — not sent", symbol, price));
    }
    return *on_grid;
}

std::expected<void, std::string> check_typed_price(const App& app, std::string_view symbol, Side side,
                                                   double price) {
    if (!sane(price)) return std::unexpected("Enter valid price");
    const PriceQuote* quote = quote_of(app, symbol);
    const auto reference = quote ? reference_price(*quote, side) : std::nullopt;
    // Without a usable quote, a typed price passes on sanity alone; the quote's age and spread are
    // not checked on this path.
    if (!reference || !sane(*reference)) return {};
    return within_distance(app, symbol, price, *reference);
}

}  // namespace pelbrook::tui
