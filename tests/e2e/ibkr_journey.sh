#!/usr/bin/env bash
# A trader's session over the TWS protocol with pelbrook-sim, keys in and screen out: connect,
# read the account, cancel, trade with the order dialog, switch accounts, refresh, disconnect
# (the connection really closes) and quit; then the order journal holds what happened.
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

step "connect: the paper account, its figures, positions and the login's working orders"
press c
wait_row 1 " ibkr   DU1000001  PAPER  (3 accounts — a:switch)   CONNECTED"
wait_status "Connected to ibkr"
wait_row 3 "$(boxed "  Equity 110696.00     BP 194088.00     Open P&L 331.00")"
expect_row 4 "$(boxed "  Day RPL 0.00     Margin 13652.00")"
expect_row 6 "  navigate to a position or order — that symbol becomes active for hotkeys"
# TWS positions: cost is quantity × average cost, the cost basis the average cost.
expect_table " Positions (2) — Tab:switch " \
    "AAPL                       100            18725.00            187.25                x:close" \
    "MSFT                       -20            8360.00             418.00                x:close"
expect_table " Orders (2) " \
    "1001    MSFT     BUY   LIMIT  10     300.00   --                WORKING    --" \
    "1002    TSLA     SELL  LIMIT  10     320.00   --                WORKING    --"

step "hotkeys need a quote, which this broker does not stream"
press j j
wait_row 6 "  MSFT  no quote  │  S-!:buy×10  S-C:½close"
press '!'
wait_status "No quote for MSFT — press r"
press C
wait_row 30 " No quote for MSFT — press r   ↑↓/jk:select  Tab:focus  Enter:details  b:buy  s:sell  x:close/cancel"

step "cancel the working order"
press Tab
wait_for " Orders (2) — Tab:switch "
select_row " Orders (" "MSFT +BUY +LIMIT +10 +300\.00"
press x
wait_status "Order 1001 cancelled"
wait_table " Orders (2) — Tab:switch " \
    "1001    MSFT     BUY   LIMIT  10     300.00   --                CANCELLED  --" \
    "1002    TSLA     SELL  LIMIT  10     320.00   --                WORKING    --        x:cancel"

step "order dialog: AAPL ×10 at a limit above the ask fills at the ask"
press b
wait_for " Order Entry "
press BTab
press BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
wait_for "  Symbol ▌"
type_text aapl
press Tab
wait_for "  AAPL    no quote yet"
type_text 10
press Tab
type_text 190.5
wait_for "  Symbol AAPL           Qty 10         Price 190.5▌"
press Enter
wait_for " submitted"
sent=$(screen | grep -oE 'Order [0-9]+ submitted' | head -1)
order_id=${sent//[^0-9]/}
[[ -n "$order_id" ]] || fail "no order id in the dialog's message"
press Escape
wait_gone " Order Entry "
wait_table " Orders (3) — Tab:switch " \
    "$(printf '%-8s' "$order_id")AAPL     BUY   LIMIT  10     190.50   190.10            FILLED     --" \
    "1001    MSFT     BUY   LIMIT  10     300.00   --                CANCELLED  --" \
    "1002    TSLA     SELL  LIMIT  10     320.00   --                WORKING    --        x:cancel"
# Positions are polled every ten seconds.
wait_table " Positions (2) " \
    "AAPL                       110            20626.00            187.51" \
    "MSFT                       -20            8360.00             418.00"

step "switch account: the other paper account"
press a
wait_for " Switch Account "
expect_row_contains 13 "│● DU1000001 · DU1000001 · PAPER                 │"
expect_row_contains 14 "│  DU1000002 · DU1000002 · PAPER                 │"
expect_row_contains 15 "│  U2000001 · U2000001 · LIVE                    │"
press j
press Enter
wait_status "Switching to DU1000002"
# TWS confirms no switch: the header keeps the account of the connection, and the orders of the
# previous account are gone from the table.
expect_row 1 " ibkr   DU1000001  PAPER  (3 accounts — a:switch)   CONNECTED"
expect_table " Orders (0) — Tab:switch "

step "switch account: the live account is refused"
press a
wait_for " Switch Account "
# The switcher opens on the current account, still the one of the connection.
expect_row_contains 13 "│● DU1000001 · DU1000001 · PAPER                 │"
press j j
press Enter
wait_status "Blocked: U2000001 is a live account (enable allow_live to trade live)"
expect_row_contains 12 "┌ Switch Account "
press Escape
wait_gone " Switch Account "

step "switch back, then refresh: the account's positions and the login's working orders"
press a
wait_for " Switch Account "
press Enter
wait_status "Switching to DU1000001"
press r
wait_status "Refreshed"
wait_table " Positions (2) " \
    "AAPL                       110            20626.00            187.51" \
    "MSFT                       -20            8360.00             418.00"
wait_table " Orders (1) — Tab:switch " \
    "1002    TSLA     SELL  LIMIT  10     320.00   --                WORKING    --        x:cancel"
# The order stream sees the answer too, and its report of the working order carries fill figures;
# wait for it before the connection closes.
expect_journal "SELECT DISTINCT status, filled_quantity FROM orders WHERE order_id = '1002'
                ORDER BY filled_quantity IS NULL" \
    "WORKING|0.0" \
    "WORKING|"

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

step "journal: every state of every order as TWS reported it"
# TWS orders carry no version, so each report is a row of its own; an open-order record that
# comes before its first status has no fill figures.
expect_journal "
    SELECT DISTINCT account_id, order_id, order_chain_id, version IS NULL, instrument, side, order_type,
           status, final_status IS NULL, quantity, limit_price, average_price, filled_quantity, tif
    FROM orders
    ORDER BY CAST(order_id AS INTEGER), status, filled_quantity IS NULL, average_price IS NULL" \
    "DU1000001|1001|1001|1|MSFT|BUY|LIMIT|CANCELLED|1|10.0|300.0||0.0|DAY" \
    "DU1000001|1001|1001|1|MSFT|BUY|LIMIT|PENDINGCANCEL|1|10.0|300.0||0.0|DAY" \
    "DU1000001|1002|1002|1|TSLA|SELL|LIMIT|WORKING|1|10.0|320.0||0.0|GTC" \
    "DU1000001|1002|1002|1|TSLA|SELL|LIMIT|WORKING|1|10.0|320.0|||GTC" \
    "DU1000001|$order_id|$order_id|1|AAPL|BUY|LIMIT|FILLED|1|10.0|190.5|190.1|10.0|DAY" \
    "DU1000001|$order_id|$order_id|1|AAPL|BUY|LIMIT|PENDING|1|10.0|190.5||0.0|DAY" \
    "DU1000001|$order_id|$order_id|1|AAPL|BUY|LIMIT|PENDING|1|10.0|190.5|||DAY" \
    "DU1000001|$order_id|$order_id|1|AAPL|BUY|LIMIT|WORKING|1|10.0|190.5||0.0|DAY"
step "done"
