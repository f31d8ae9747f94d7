#pragma once

#include <string>
#include <vector>

#include "core/src/types.hpp"

namespace pelbrook::tui {

struct App;

// Writes to the order journal the orders whose content changed since they were last written.
void journal_orders(App& app, const std::string& account, const std::vector<Order>& orders);

// Writes the orders a new connection found that the journal has not seen yet. What it already
// holds is left alone: a reconnect's snapshot re-reports them, with times of its own sighting.
void journal_first_sightings(App& app, const std::string& account, const std::vector<Order>& orders);

}  // namespace pelbrook::tui
