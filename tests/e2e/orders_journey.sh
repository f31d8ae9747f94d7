#!/usr/bin/env bash
# Orders a trader can trust, against the DXtrade broker of pelbrook-sim: a currency pair in its
# own decimals with a hotkey price on its tick grid, a market order that asks first, a refusal
# that says why, and a screen that keeps answering keys (and quits at once) while the server
# sits on an order request.
#   orders_journey.sh /path/to/pelbrook-tui /path/to/pelbrook-sim
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")
sim_bin=$(realpath "$2")
# shellcheck source=tests/e2e/journey.sh
source "$here/journey.sh"

start_sim --scripted
set_quotes "AAPL 190.00 190.10" "MSFT 415.00 415.20" "EURUSD 1.08561 1.08573"
# The buy hotkey's offset is in ticks, so it means the same on a share and on a currency pair.
write_sim_config dxtrade '
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 10
offset_ticks = 2'
export E2E_COLS=100 E2E_ROWS=30
start_tui

step "connect"
wait_for "press c to connect"
press c
wait_row 1 " dxtrade   DU1000001  PAPER  (3 accounts — a:switch)   CONNECTED"

step "order dialog: EURUSD quoted in five decimals, bought at the ask"
press b
wait_for " Order Entry "
type_text eurusd
press Tab
wait_for "  EURUSD  Bid 1.08561  Ask 1.08573"
wait_for "Price 1.08573"
type_text 1000
press Enter
wait_status "Order 1003 filled 1000 @ 1.08573"

step "a market order from the dialog asks before it is sent"
press Tab Tab Tab Space
press Enter
wait_for " Send BUY 1000 EURUSD MKT at market? "
press n
wait_gone " Confirm "
wait_status "Not sent"

step "a refused order shows the broker's reason"
press Escape
wait_gone " Order Entry "
press b
wait_for " Order Entry "
type_text aapl
press Tab
wait_for "Price 190.10"
type_text 100000
press Enter
wait_status "Rejected: Insufficient funds: the order needs 9505000.00, 96989.60 is available"
press Escape
wait_gone " Order Entry "

step "buy hotkey on EURUSD: the ask + 2 ticks, on the pair's grid"
wait_table " Positions (3) — Tab:switch " \
    "AAPL 100 187.25 190.00 18725.00 19000.00 +275.00" \
    "MSFT -20 418.00 415.20 -8360.00 -8304.00 +56.00" \
    "EURUSD 1000 1.08573 1.08561 1085.73 1085.61 -0.12"
select_row " Positions (" "^EURUSD "
wait_quote "  EURUSD  Bid 1.08561  Ask 1.08573  Last 1.08573  │  !:buy 10"
press '!'
wait_status "Order 1005 filled 10 @ 1.08573"
wait_table " Orders (4) " \
    "1001 MSFT BUY LIMIT 10 300.00 -- WORKING hh:mm:ss" \
    "1005 EURUSD BUY LIMIT 10 1.08575 1.08573 FILLED hh:mm:ss" \
    "1004 AAPL BUY LIMIT 100000 190.10 -- REJECTED hh:mm:ss" \
    "1003 EURUSD BUY LIMIT 1000 1.08573 1.08573 FILLED hh:mm:ss"

step "the server holds the next order unanswered: keys still move the highlight"
sim_cmd hold
press '!'
wait_status "Sending BUY 10 EURUSD LMT 1.08575…"
press k
wait_quote "  MSFT  Bid 415.00  Ask 415.20  Last 415.12  │  !:buy 10"
press k
wait_quote "  AAPL  Bid 190.00  Ask 190.10  Last 189.51  │  !:buy 10"

step "q quits at once, with the request still unanswered"
pressed=$EPOCHREALTIME
press q
expect_clean_exit
elapsed_ms=$(((${EPOCHREALTIME/./} - ${pressed/./}) / 1000))
((elapsed_ms <= 2000)) || fail "quitting took ${elapsed_ms} ms with the request held"
sim_cmd release
stop_sim
step "done"
