#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tws/src/records.hpp"

// The server side of the TWS wire format at version 178, framed and ready to send.
namespace pelbrook::sim {

std::string frame_fields(const std::vector<std::string>& fields);

std::string encode_server_hello(int server_version, const std::string& connection_time);
std::string encode_next_valid_id(int order_id);
// The answer to RequestCurrentTime: the server's clock in seconds since the epoch.
std::string encode_current_time(std::int64_t epoch_seconds);
// This machine's clock, in seconds since the epoch, for answering RequestCurrentTime.
std::int64_t epoch_seconds_now();
std::string encode_managed_accounts(const std::string& accounts);
std::string encode_error(int id, int code, const std::string& message);
std::string encode_open_order(const tws::OpenOrder& order);
std::string encode_order_status(const tws::OrderStatus& status);
std::string encode_open_order_end();
std::string encode_position(const tws::Position& position);
std::string encode_position_end();
std::string encode_account_summary(int req_id, const tws::AccountSummaryRow& row);
std::string encode_account_summary_end(int req_id);
std::string encode_pnl(int req_id, const tws::PnL& pnl);
std::string encode_symbol_samples(int req_id, const std::vector<tws::ContractDescription>& descriptions);
std::string encode_contract_data(int req_id, const tws::ContractDetails& details);
std::string encode_contract_data_end(int req_id);
std::string encode_execution(const tws::Execution& execution);
std::string encode_commission_report(const tws::CommissionReport& report);
// A price below zero goes out as -1: no price now.
std::string encode_tick_price(int ticker_id, int tick_type, double price, double size);
std::string encode_tick_req_params(int ticker_id, double min_tick);
std::string encode_market_data_type(int ticker_id, int type);

}  // namespace pelbrook::sim
