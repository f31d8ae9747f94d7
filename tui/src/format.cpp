#include "tui/src/format.hpp"

#include <cmath>

#include <fmt/format.h>

namespace pelbrook::tui {

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    return ::fmt::format("{:.{}f}", value, decimals);
}

std::string fmt(std::optional<double> value) { return value ? fixed(*value, 2) : "--"; }

ColoredText fmt_colored(std::optional<double> value) {
    if (!value) return {"--", term::Color::DarkGray};
    return {fixed(*value, 2), *value >= 0.0 ? term::Color::Green : term::Color::Red};
}

std::string account_label(const Account& account) { return account.account_code.value_or(account.id); }

std::string account_badge(const Account& account) {
    return account.paper_money.value_or(false) ? "PAPER" : "LIVE";
}

}  // namespace pelbrook::tui
