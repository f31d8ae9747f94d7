#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/types.hpp"
#include "term/src/style.hpp"

namespace pelbrook::tui {

// `value` with `decimals` digits after the point, rounded to nearest; "NaN", "inf" and "-inf"
// for the values that are not finite.
std::string fixed(double value, int decimals);

// A quantity as people write it: whole amounts without a fraction ("100", "-19"), others with
// the digits they need ("2.5", "0.001").
std::string quantity_text(double quantity);

// Two decimals, or "--" when absent.
std::string fmt(std::optional<double> value);

// A value's text and the colour it is drawn in.
struct ColoredText {
    std::string text;
    term::Color color;

    bool operator==(const ColoredText&) const = default;
};

// Two decimals in Green when zero or more, Red otherwise (also for NaN); "--" in DarkGray when
// absent.
ColoredText fmt_colored(std::optional<double> value);

// How an account is named on screen: its code, or its id when it has none.
std::string account_label(const Account& account);
// "PAPER" for a known paper account, "LIVE" otherwise (also when unknown).
std::string account_badge(const Account& account);

}  // namespace pelbrook::tui
