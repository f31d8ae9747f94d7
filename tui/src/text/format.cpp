/*
 * Turns numbers and account fields into the text the screen shows. Prices and amounts use a fixed
 * number of decimals and show "--" when absent; quantities drop a fraction that is zero.
 * fmt_colored also picks the colour.
 */
#include "tui/src/text/format.hpp"

#include <cmath>

#include <fmt/format.h>

namespace pelbrook::tui {

std::string fixed(double value, int decimals) {
    // NaN gets one fixed spelling; infinities go on to fmt.
    if (std::isnan(value)) return "NaN";
    return ::fmt::format("{:.{}f}", value, decimals);
}

std::string quantity_text(double quantity) {
    if (!std::isfinite(quantity)) return fixed(quantity, 0);
    // Whole values below 1e15 print without a point, so 100.0 gives "100". Others take nine
    // decimals, and the trailing zeros are trimmed, so 2.5 gives "2.500000000", then "2.5".
    if (quantity == std::trunc(quantity) && std::fabs(quantity) < 1e15) return ::fmt::format("{:.0f}", quantity);
    // Nine decimals hide a double's binary noise and keep every real lot size.
    std::string text = ::fmt::format("{:.9f}", quantity);
    while (text.back() == '0') text.pop_back();
    return text;
}

std::string fmt(std::optional<double> value) { return value ? fixed(*value, 2) : "--"; }

ColoredText fmt_colored(std::optional<double> value) {
    if (!value) return {"--", term::Color::DarkGray};
    // NaN fails the >= test and so is drawn in Red.
    return {fixed(*value, 2), *value >= 0.0 ? term::Color::Green : term::Color::Red};
}

std::string account_label(const Account& account) { return account.account_code.value_or(account.id); }

std::string account_badge(const Account& account) {
    // An unknown paper flag counts as false, so the badge is "LIVE".
    return account.paper_money.value_or(false) ? "PAPER" : "LIVE";
}

}  // namespace pelbrook::tui
