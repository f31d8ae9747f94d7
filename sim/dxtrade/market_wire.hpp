#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/market/market.hpp"

// The market's records in the shapes of the DXtrade web API and its push messages.
namespace pelbrook::sim::dxwire {

nlohmann::json account(const market::SimAccount& account);
nlohmann::json metrics(const market::AccountFigures& figures);
nlohmann::json instrument(const market::SimInstrument& instrument);
nlohmann::json position(const market::MarketPosition& position, std::int64_t instrument_id);
nlohmann::json order(const market::MarketOrder& order);
nlohmann::json quote(const market::SimInstrument& instrument);
// One element of a symbol-suggestion answer.
nlohmann::json suggestion(const market::SimInstrument& instrument);
// The short answer to a placed order or a cancel.
nlohmann::json order_answer(const market::MarketOrder& order);

// The position code the API uses for a position: "{account}:{symbol}".
std::string position_code(const std::string& account, const std::string& symbol);

// Push envelopes (compact JSON) of the message types the front sends.
std::string accounts_message(const std::vector<market::SimAccount>& accounts,
                             const market::SimAccount& current);
std::string account_switched_message(const std::string& account);
std::string metrics_message(const std::string& account, const market::AccountFigures& figures);
std::string positions_message(const std::string& account,
                              const std::vector<market::MarketPosition>& positions,
                              const std::vector<market::SimInstrument>& instruments);
std::string orders_message(const std::string& account, const std::vector<market::MarketOrder>& orders);
std::string instruments_message(const std::vector<market::SimInstrument>& instruments);
std::string quotes_message(const std::vector<market::SimInstrument>& instruments);

}  // namespace pelbrook::sim::dxwire
