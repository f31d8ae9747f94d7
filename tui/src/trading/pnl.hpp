#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/src/types.hpp"

namespace pelbrook::tui {

// Realised profit and loss per closing order key, matched first-in-first-out against the
// session's opening fills of the same instrument. `newest_first` is the orders table's order;
// matching runs oldest first over it.
std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& newest_first);

}  // namespace pelbrook::tui
