#!/usr/bin/env bash
# The real pelbrook-tui in tmux, keys in and screen out, with a throw-away HOME and a DXtrade
# broker on loopback that accepts the connection and never answers, then goes away (closed port).
#   tmux_session.sh /path/to/pelbrook-tui
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")

perl "$here/silent_broker.pl" "$work/port" &
broker_pid=$!
track_bg "$broker_pid"
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
[[ -s "$work/port" ]] || fail "the silent broker did not start"
port=$(cat "$work/port")

write_config <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "e2e-user"
password = "e2e-password"

[tui]
refresh_ms = 50

[keys]
config = "F2"
disconnect = "D"

[[hotkeys]]
key = "F5"
action = "limit_buy"
quantity = 3
TOML

start_tui

# The disconnected screen.
wait_for "press c to connect"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_row 2 "┌$(printf '─%.0s' $(seq 98))┐"
expect_row 3 "│  Equity --     BP --     Open P&L --$(printf ' %.0s' $(seq 61))│"
expect_row 6 "  navigate to a position or order — that symbol becomes active for hotkeys"
expect_row_contains 7 "Positions (0) — Tab:switch"
expect_row 30 " c:connect  F2:config  ?:help  q:quit"
screen | grep -qF "Orders (0)" || fail "no orders table"

# The help: every screen's keys and the configured hotkey; Esc closes it, and q closes it
# without quitting.
press '?'
wait_for "Hotkeys (trade the active symbol)"
screen | grep -qE "│ +F5 +buy 3 at the ask" || fail "the help does not show the F5 hotkey"
screen | grep -qF "Order dialog" || fail "the help does not show the order dialog's keys"
press Escape
wait_gone "Hotkeys (trade the active symbol)"
expect_row 30 " c:connect  F2:config  ?:help  q:quit"
press F1
wait_for "Hotkeys (trade the active symbol)"
press q
wait_gone "Hotkeys (trade the active symbol)"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"

# The configuration moved the editor from Esc to F2.
press Escape
sleep 0.5
screen | grep -qF " Configuration " && fail "Esc still opens the editor"
press F2
wait_for " Configuration "
press Escape
wait_gone " Configuration "

# Connecting: the broker takes the connection and says nothing.
press c
wait_for "Connecting to dxTrade…"
expect_row 1 " dxTrade    CONNECTING…"
expect_row_contains 30 " Connecting to dxTrade…   connecting…  ?:help  q:quit"

# The broker goes away: the attempt fails and the program is ready to connect again.
kill "$broker_pid"
wait "$broker_pid" 2>/dev/null || true
wait_for "Connection failed: "
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"

# Now nothing listens on the port at all.
press D
wait_for " Not connected "
press c
wait_for "Connection failed: "
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"

# A smaller window: the next frame fills exactly the new size.
tmux_ resize-window -t "$e2e_session" -x 60 -y 20
wait_for "┌$(printf '─%.0s' $(seq 58))┐"
expect_row 2 "┌$(printf '─%.0s' $(seq 58))┐"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_row_contains 20 " Connection failed: "
[[ "$(screen | wc -l)" -eq 20 ]] || fail "the pane is not 20 rows high"

# Quit: exit status 0, terminal settings, normal screen and cursor back, nothing left behind.
press q
expect_clean_exit
echo "e2e: pass"
