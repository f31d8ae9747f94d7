#!/usr/bin/env bash
# A trader's session with the DXtrade broker of pelbrook-sim, keys in and screen out: connect,
# read the account, trade with hotkeys and the order dialog, cancel, switch accounts, refresh,
# disconnect and quit; then the order journal holds what happened.
#   dxtrade_journey.sh /path/to/pelbrook-tui /path/to/pelbrook-sim
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")
sim_bin=$(realpath "$2")
# shellcheck source=tests/e2e/journey.sh
source "$here/journey.sh"

start_journey dxtrade

step "disconnected"
wait_for "press c to connect"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_row 30 " c:connect  Esc:config  ?:help  q:quit"

step "connect: the paper account, its figures, positions and working order"
press c
wait_row 1 " dxtrade   DU1000001  PAPER  (3 accounts — a:switch)   CONNECTED"
wait_status "Connected to dxtrade"
# Cash 100000; AAPL +100 at the bid 190.00, MSFT -20 at the ask 415.20.
wait_row 3 "$(boxed "  Equity 110696.00     BP 194088.00     Open P&L 331.00")"
expect_row 4 "$(boxed "  Day RPL 0.00     Margin 13652.00")"
expect_row 6 "  navigate to a position or order — that symbol becomes active for hotkeys"
expect_table " Positions (2) — Tab:switch " \
    "AAPL 100 187.25 190.00 18725.00 19000.00 +275.00" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00"
expect_table " Orders (1) " \
    "1001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss"

step "select a position: its quote appears"
press j
wait_quote "  AAPL  Bid 190.00  Ask 190.10  Last 189.51  │  !:buy 10  C:close half"
press j
wait_quote "  MSFT  Bid 415.00  Ask 415.20  Last 415.12  │  !:buy 10  C:close half"
press k
wait_quote "  AAPL  Bid 190.00  Ask 190.10  Last 189.51  │  !:buy 10  C:close half"

step "buy hotkey: a limit at the ask + 0.05 fills at the ask"
press '!'
wait_status 'Order 1003 filled 10 @ 190.10'
# AAPL: 110 at (100 × 187.25 + 10 × 190.10) / 110; cash 100000 − 1901.
wait_table " Positions (2) — Tab:switch " \
    "AAPL 110 187.51 190.00 20626.00 20900.00 +274.00" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00"
wait_row 3 "$(boxed "  Equity 110695.00     BP 192186.00     Open P&L 330.00")"
expect_row 4 "$(boxed "  Day RPL 0.00     Margin 14602.00")"
wait_table " Orders (2) " \
    "1003 AAPL BUY LIMIT 10 190.15 190.10 FILLED hh:mm:ss" \
    "1001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss"

step "close half: a limit sell of 55 at the bid"
press C
wait_status 'Order 1004 filled 55 @ 190.00'
# 55 × (190.00 − 187.509…) realised; this session's opening fill (10 at 190.10) is matched first.
wait_table " Positions (2) — Tab:switch " \
    "AAPL 55 187.51 190.00 10313.00 10450.00 +137.00" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00"
wait_row 4 "$(boxed "  Day RPL 137.00     Margin 9377.00")"
expect_row 3 "$(boxed "  Equity 110695.00     BP 202636.00     Open P&L 193.00")"
wait_table " Orders (3) " \
    "1003 AAPL BUY LIMIT 10 190.15 190.10 FILLED hh:mm:ss" \
    "1004 AAPL SELL LIMIT 55 190.00 190.00 -1.00 FILLED hh:mm:ss" \
    "1001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss"

step "cancel the working order"
press Tab
wait_for " Orders (3) — Tab:switch "
select_row " Orders (" "MSFT +BUY +LIMIT +10 +300\.00"
wait_quote "  MSFT  Bid 415.00  Ask 415.20  Last 415.12  │  !:buy 10  C:close half"
press x
wait_status "Order 1001 cancelled"
wait_table " Orders (3) — Tab:switch " \
    "1003 AAPL BUY LIMIT 10 190.15 190.10 FILLED hh:mm:ss" \
    "1004 AAPL SELL LIMIT 55 190.00 190.00 -1.00 FILLED hh:mm:ss" \
    "1001 MSFT BUY LIMIT 10 300.00 -- CANCELLED hh:mm:ss"

step "order dialog: NVDA ×5, limit at the ask, GTC"
press b
wait_for " Order Entry "
press BTab
press BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
wait_for "  Symbol ▌"
type_text nvda
press Tab
wait_for "NVDA  Bid 120.00  Ask 120.10"
type_text 5
press Tab
# An emptied price fills itself from the quote again, at the key that empties it.
clear_until_refilled "Price 120.10"
press Tab Tab Tab Space
wait_for "  Symbol NVDA           Qty 5          Price 120.10"
press Enter
wait_for '  Order 1005 filled'
press Escape
wait_gone " Order Entry "
wait_table " Positions (3) " \
    "AAPL 55 187.51 190.00 10313.00 10450.00 +137.00" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00" \
    "NVDA 5 120.10 120.00 600.50 600.00 -0.50"
# NVDA +5 bought at 120.10 and valued at the bid 120.00.
wait_row 3 "$(boxed "  Equity 110694.50     BP 202035.00     Open P&L 192.50")"
expect_row 4 "$(boxed "  Day RPL 137.00     Margin 9677.00")"
wait_table " Orders (4) — Tab:switch " \
    "1003 AAPL BUY LIMIT 10 190.15 190.10 FILLED hh:mm:ss" \
    "1004 AAPL SELL LIMIT 55 190.00 190.00 -1.00 FILLED hh:mm:ss" \
    "1001 MSFT BUY LIMIT 10 300.00 -- CANCELLED hh:mm:ss" \
    "1005 NVDA BUY LIMIT 5 120.10 120.10 FILLED hh:mm:ss"

step "switch account: the other paper account"
press a
wait_for " Switch Account "
expect_row_contains 12 "┌ Switch Account ────────────────────────────────┐"
expect_row_contains 13 "│● DU1000001 · DU1000001 · PAPER                 │"
expect_row_contains 14 "│  DU1000002 · DU1000002 · PAPER                 │"
expect_row_contains 15 "│  U2000001 · U2000001 · LIVE                    │"
expect_row_contains 17 "│ ↑↓:select  Enter:switch  Esc:cancel            │"
press j
press Enter
wait_status "Switching to DU1000002"
wait_row 1 " dxtrade   DU1000002  PAPER  (3 accounts — a:switch)   CONNECTED"
# Cash 50000; TSLA +50 at the bid 240.00.
wait_row 3 "$(boxed "  Equity 62000.00     BP 112000.00     Open P&L 95.00")"
wait_table " Positions (1) " \
    "TSLA 50 238.10 240.00 11905.00 12000.00 +95.00"
wait_table " Orders (1) — Tab:switch " \
    "1002 TSLA SELL LIMIT 10 320.00 -- WORKING hh:mm:ss"
# Whether the emptied table kept a selected row until the new account's order came depends on
# timing; selecting it makes TSLA the active symbol either way.
select_row " Orders (" "TSLA +SELL"
wait_quote "  TSLA  Bid 240.00  Ask 240.30  Last 242.33  │  !:buy 10  C:close half"

step "switch account: the live account is refused"
press a
wait_for " Switch Account "
press j
press Enter
wait_status "Blocked: U2000001 is a live account (enable allow_live to trade live)"
expect_row_contains 12 "┌ Switch Account "
press Escape
wait_gone " Switch Account "

step "refresh"
press r
wait_status "Refreshed"
# This broker's positions come only by push: the refresh's own list is empty, and the orders
# come back through the day's order history.
wait_table " Positions (0) "
wait_table " Orders (1) — Tab:switch " \
    "1002 TSLA SELL LIMIT 10 320.00 -- WORKING hh:mm:ss"
expect_row 3 "$(boxed "  Equity 62000.00     BP 112000.00     Open P&L 95.00")"

step "a quote moves: the position is pushed again and revalued"
set_quotes "TSLA 241.00 241.30"
wait_quote "  TSLA  Bid 241.00  Ask 241.30  Last 242.33  │  !:buy 10  C:close half"
wait_table " Positions (1) " \
    "TSLA 50 238.10 241.00 11905.00 12050.00 +145.00"
wait_row 3 "$(boxed "  Equity 62050.00     BP 112050.00     Open P&L 145.00")"
expect_row 4 "$(boxed "  Day RPL 0.00     Margin 6025.00")"

step "disconnect"
press d
wait_status "Disconnected"
wait_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_table " Positions (0) " 
expect_table " Orders (0) — Tab:switch "

step "quit; the simulator ends cleanly too"
press q
expect_clean_exit
stop_sim

step "journal: the latest row of every order"
expect_journal "
    SELECT account_id, order_id, order_chain_id, instrument, side, order_type, status, final_status,
           quantity, round(limit_price, 2), round(average_price, 2), filled_quantity, tif,
           issue_time IS NOT NULL, transaction_time IS NOT NULL, json_extract(raw_json, '$.orderId')
    FROM orders AS o
    WHERE version = (SELECT max(version) FROM orders WHERE order_id = o.order_id)
    ORDER BY CAST(order_id AS INTEGER)" \
    "DU1000001|1001|1001|MSFT|BUY|LIMIT|CANCELLED|1|10.0|300.0||0.0|DAY|1|1|1001" \
    "DU1000002|1002|1002|TSLA|SELL|LIMIT|WORKING|0|-10.0|320.0||0.0|GTC|1|1|1002" \
    "DU1000001|1003|1003|AAPL|BUY|LIMIT|FILLED|1|10.0|190.15|190.1|10.0|DAY|1|1|1003" \
    "DU1000001|1004|1004|AAPL|SELL|LIMIT|FILLED|1|-55.0|190.0|190.0|55.0|DAY|1|1|1004" \
    "DU1000001|1005|1005|NVDA|BUY|LIMIT|FILLED|1|5.0|120.1|120.1|5.0|GTC|1|1|1005"

step "journal: every version of every order, once"
expect_journal "
    SELECT account_id, order_id, version, status FROM orders
    ORDER BY CAST(order_id AS INTEGER), version" \
    "DU1000001|1001|1|WORKING" \
    "DU1000001|1001|2|CANCELLED" \
    "DU1000002|1002|1|WORKING" \
    "DU1000001|1003|2|FILLED" \
    "DU1000001|1004|2|FILLED" \
    "DU1000001|1005|2|FILLED"
step "done"
