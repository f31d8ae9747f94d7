#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/ibkr/order_pairing.hpp"
#include "core/src/types.hpp"
#include "tws/src/client.hpp"

// The one-shot reads of an account's picture, shared by connect, the live threads and the handle.
namespace pelbrook::ibkr {

// How long one read of an answer waits before looking again; the client's own time limit ends a
// silent answer, so this only bounds a single wait.
inline constexpr std::chrono::milliseconds read_slice{1000};

// The 30 tags every account summary request names, in this order.
inline constexpr std::string_view ACCOUNT_SUMMARY_TAGS =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:"
    "ALL";

// What a read collected, and why it stopped short when TWS did not give the whole answer (the
// request could not be sent, the connection closed, or the answer's time limit passed).
template <typename T>
struct Fetched {
    std::vector<T> items;
    std::optional<std::string> failure;
};

// Metrics of `account` from one summary exchange; absent when no usable row arrived.
std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account);

// Non-zero positions of `account`, in arrival order. Never fails: a failure shortens the list.
std::vector<Position> fetch_positions(tws::Client& client, const std::string& account);
Fetched<Position> read_positions(tws::Client& client, const std::string& account);

// Open orders of `account`, each with the status record of its key seen before it. Never fails.
std::vector<Order> fetch_open_orders(tws::Client& client, const std::string& account,
                                     OrderSightings& sightings);
Fetched<Order> read_open_orders(tws::Client& client, const std::string& account, OrderSightings& sightings);

}  // namespace pelbrook::ibkr
