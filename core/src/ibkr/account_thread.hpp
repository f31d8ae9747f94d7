#pragma once

#include <string>

#include "core/src/broker.hpp"
#include "core/src/ibkr/handle.hpp"
#include "core/src/ibkr/read_problems.hpp"
#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

// The account thread's body; `pnl_updates` follow `account`. Sends fresh metrics on every P&L
// record of the current account;
// when the handle's account changes, confirms the switch and sends the new account's positions,
// open orders and metrics, and moves the P&L subscription to it. Also reports, once each,
// messages TWS sent that the client could not read. Returns on the shutdown flag, a closed
// connection or a failed send.
void follow_account(tws::Stream<tws::PnL> pnl_updates, std::string account, const IbkrHandle& handle,
                    ReadProblems& problems, const EventSender& sender);

}  // namespace pelbrook::ibkr
