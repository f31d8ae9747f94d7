#!/usr/bin/env bash
# A trader's session over the TWS protocol with pelbrook-sim, keys in and screen out: connect,
# read the account, trade with the hotkeys on streamed quotes, close a position, cancel, switch
# accounts (the screen follows), refresh, disconnect (the connection really closes) and quit;
# then the order journal holds what happened.
#   ibkr_journey.sh /path/to/pelbrook-tui /path/to/pelbrook-sim
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")
sim_bin=$(realpath "$2")
# shellcheck source=tests/e2e/journey.sh
source "$here/journey.sh"

start_journey ibkr

# Established TCP connections to or from the simulator's TWS port.
tws_connections() {
    ss -Htn state established state close-wait "( sport = :$sim_tws_port or dport = :$sim_tws_port )"
}

step "disconnected"
wait_for "press c to connect"
expect_row 1 " IBKR   press c to connect   DISCONNECTED"

step "connect: the paper account, its figures, positions and working order"
press c
wait_row 1 " ibkr   DU1000001  PAPER  (3 accounts — a:switch)   CONNECTED"
wait_status "Connected to ibkr"
wait_row 3 "$(boxed "  Equity 110696.00     BP 194088.00     Open P&L 331.00")"
expect_row 4 "$(boxed "  Day RPL 0.00     Margin 13652.00")"
expect_row 6 "  navigate to a position or order — that symbol becomes active for hotkeys"
# Cost is the average price per unit, Cost Basis the whole position's, as on DXtrade. TWS
# streams quotes for one symbol, the one on screen: no other position is valued at an old price.
wait_table " Positions (2) — Tab:switch " \
    "AAPL 100 187.25 -- 18725.00 -- --" \
    "MSFT -20 418.00 -- -8360.00 -- --"
# Only the current account's orders: DU1000002's working TSLA order is not listed here. The
# demo's working order was placed by no client of this session: it is known by its permId.
expect_table " Orders (1) " \
    "perm:1000001001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss"

step "select a position: its quote streams in and values it"
press j
wait_quote "  AAPL  Bid 190.00  Ask 190.10  Last 189.51  │  !:buy 10  C:close half"
wait_table " Positions (2) — Tab:switch " \
    "AAPL 100 187.25 190.00 18725.00 19000.00 +275.00" \
    "MSFT -20 418.00 -- -8360.00 -- --"

step "buy hotkey: a limit at the ask + 0.05 fills at the ask"
press '!'
wait_status "Order 1000000 filled 10 @ 190.10"
wait_table " Positions (2) — Tab:switch " \
    "AAPL 110 187.51 190.00 20626.00 20900.00 +274.00" \
    "MSFT -20 418.00 -- -8360.00 -- --"

step "close half: a limit sell of 55 at the bid"
press C
wait_status "Order 1000001 filled 55 @ 190.00"
wait_table " Positions (2) — Tab:switch " \
    "AAPL 55 187.51 190.00 10313.00 10450.00 +137.00" \
    "MSFT -20 418.00 -- -8360.00 -- --"

step "x on a position: asks, then closes it at market"
press j
wait_quote "  MSFT  Bid 415.00  Ask 415.20  Last 415.12  │  !:buy 10  C:close half"
wait_table " Positions (2) — Tab:switch " \
    "AAPL 55 187.51 -- 10313.00 -- --" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00"
press x
wait_for " Close -20 MSFT at market? "
press y
wait_gone " Confirm "
wait_status "Order 1000002 filled 20 @ 415.20"
wait_table " Positions (1) — Tab:switch " \
    "AAPL 55 187.51 -- 10313.00 -- --"

step "an order placed elsewhere is not cancelled from here"
press Tab
wait_for " Orders (4) — Tab:switch "
select_row " Orders (" "MSFT +BUY +LIMIT +10 +300\.00"
press x
wait_for " Cancel error: config error: Order perm:1000001001 was not placed by this session"
expect_table " Orders (4) — Tab:switch " \
    "perm:1000001001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss" \
    "1000000 AAPL BUY LIMIT 10 190.15 190.10 FILLED hh:mm:ss" \
    "1000001 AAPL SELL LIMIT 55 190.00 190.00 FILLED hh:mm:ss" \
    "1000002 MSFT BUY MARKET 20 -- 415.20 FILLED hh:mm:ss"

step "switch account: the other paper account, and only its figures, positions and orders"
press a
wait_for " Switch Account "
expect_row_contains 13 "│● DU1000001 · DU1000001 · PAPER                 │"
expect_row_contains 14 "│  DU1000002 · DU1000002 · PAPER                 │"
expect_row_contains 15 "│  U2000001 · U2000001 · LIVE                    │"
press j
press Enter
wait_status "Switching to DU1000002"
wait_row 1 " ibkr   DU1000002  PAPER  (3 accounts — a:switch)   CONNECTED"
wait_row 3 "$(boxed "  Equity 62000.00     BP 112000.00     Open P&L 95.00")"
wait_table " Positions (1) " \
    "TSLA 50 238.10 -- 11905.00 -- --"
wait_table " Orders (1) — Tab:switch " \
    "perm:1000001002 TSLA SELL LIMIT 10 320.00 -- WORKING hh:mm:ss"

step "switch account: the live account is refused"
press a
wait_for " Switch Account "
expect_row_contains 14 "│● DU1000002 · DU1000002 · PAPER                 │"
press j
press Enter
wait_status "Blocked: U2000001 is a live account (enable allow_live to trade live)"
expect_row_contains 12 "┌ Switch Account "
press Escape
wait_gone " Switch Account "

step "refresh keeps the account's own lists"
press r
wait_status "Refreshed"
wait_table " Positions (1) " \
    "TSLA 50 238.10 -- 11905.00 -- --"
wait_table " Orders (1) — Tab:switch " \
    "perm:1000001002 TSLA SELL LIMIT 10 320.00 -- WORKING hh:mm:ss"
wait_row 1 " ibkr   DU1000002  PAPER  (3 accounts — a:switch)   CONNECTED"

step "disconnect: the TWS connection closes on both ends"
[[ -n "$(tws_connections)" ]] || fail "no connection to the simulator's TWS port while connected"
press d
wait_status "Disconnected"
wait_row 1 " IBKR   press c to connect   DISCONNECTED"
deadline=$((SECONDS + e2e_wait_limit))
while [[ -n "$(tws_connections)" ]]; do
    ((SECONDS < deadline)) || fail "still connected to the TWS port: $(tws_connections)"
    sleep 0.1
done

step "quit; the simulator ends cleanly too"
press q
expect_clean_exit
stop_sim

step "journal: every order's states as TWS reported them, under its own account"
expect_journal "
    SELECT DISTINCT account_id, order_id, instrument, side, order_type, status
    FROM orders
    WHERE status = 'FILLED' OR order_id LIKE 'perm:%'
    ORDER BY order_id LIKE 'perm:%' DESC, order_id, status" \
    "DU1000001|perm:1000001001|MSFT|BUY|LIMIT|WORKING" \
    "DU1000002|perm:1000001002|TSLA|SELL|LIMIT|WORKING" \
    "DU1000001|1000000|AAPL|BUY|LIMIT|FILLED" \
    "DU1000001|1000001|AAPL|SELL|LIMIT|FILLED" \
    "DU1000001|1000002|MSFT|BUY|MARKET|FILLED"
step "done"
