#pragma once

#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

// Connects to the configured broker (the DXtrade or the IBKR connector). A connector that is not
// part of this build answers with a Config error saying so.
ConnectResult connect_configured_broker(const Config& config);

// Starts a connect attempt on a detached thread that runs `app.connector` on a copy of the
// configuration and sends the result back over `connect_rx`.
void start_connect(App& app);

// Takes the attempt's result if it has arrived: a session is handed over, an error or a thread
// that died without answering ends the attempt. Returns at once when nothing has arrived.
void take_connect_result(App& app);

// Makes `session` the current connection: its state, its handle once the streamer has started,
// and a new order journal.
void hand_over_session(App& app, BrokerSession session);

// Ends the connection (or the attempt) and resets the front end to its unconnected state.
void do_disconnect(App& app);

}  // namespace pelbrook::tui
