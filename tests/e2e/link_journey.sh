#!/usr/bin/env bash
# The broker going away and coming back, keys in and screen out: the simulator drops every
# connection and refuses new ones for a while; the header leaves CONNECTED, trading is refused,
# a position bought meanwhile shows once the terminal is back by itself, and the journal holds no
# repeated rows. Then the simulator falls silent (SIGSTOP) with its sockets open and recovers
# (SIGCONT): the terminal notices and comes back by itself.
#   link_journey.sh dxtrade|ibkr /path/to/pelbrook-tui /path/to/pelbrook-sim
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
broker=$1
bin=$(realpath "$2")
sim_bin=$(realpath "$3")
# shellcheck source=tests/e2e/journey.sh
source "$here/journey.sh"

start_journey "$broker"

expect_header() { row 1 | grep -qF -- "$1" || fail "the header is '$(row 1)', expected it to show '$1'"; }

# Waits until the header shows `text`, or fails after `limit` seconds.
wait_header() {
    local text=$1 limit=${2:-$e2e_wait_limit} deadline
    deadline=$((SECONDS + limit))
    while ((SECONDS < deadline)); do
        row 1 | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    fail "the header is '$(row 1)', expected it to show '$text'"
}

# Presses `key` until the screen shows `text`. A failed reconnect attempt puts its own message
# on the status line, and on a slow machine it can replace a refusal before the screen is read.
press_until() {
    local key=$1 text=$2 deadline=$((SECONDS + e2e_wait_limit))
    while ((SECONDS < deadline)); do
        press "$key"
        sleep 0.5
        screen | grep -qF -- "$text" && return 0
    done
    fail "the screen never showed: $text"
}

# The table that has the focus (its title carries "Tab:switch").
focused_table() { screen | grep -oE "┌ (Positions|Orders) \([0-9]+\) — Tab:switch" | sed -E 's/┌ ([A-Za-z]+).*/\1/'; }
wait_focus() {
    local deadline=$((SECONDS + e2e_wait_limit))
    until [[ "$(focused_table)" == "$1" ]]; do
        ((SECONDS < deadline)) || fail "the focus is on '$(focused_table)', expected '$1'"
        sleep 0.1
    done
}

step "connected"
wait_for "press c to connect"
press c
wait_header " CONNECTED"
wait_for "MSFT"

step "the simulator drops every connection: the header leaves CONNECTED, trading is refused"
# Refused until the journey lets it back ("drop 0"), so that however slow the machine, the
# link is still down while the refusals are checked.
sim_cmd "drop 600"
wait_header "RECONNECTING"
sim_cmd "buy DU1000001 NVDA 3"
press_until '!' "Not connected — reconnecting"
press_until x "Not connected — reconnecting"

step "it accepts again: CONNECTED by itself, with the position bought meanwhile"
sim_cmd "drop 0"
wait_header " CONNECTED" 60
wait_for "NVDA"
expect_header " CONNECTED"

step "a silent server (SIGSTOP): the header leaves CONNECTED, keys keep working, it recovers"
# DXtrade's push channel goes quiet and the terminal reconnects; TWS keeps its socket open and
# stops answering the current-time probe, so the data turns stale.
if [[ "$broker" == dxtrade ]]; then
    silent_header="RECONNECTING" silent_limit=60 refusal="Not connected — reconnecting"
else
    silent_header="STALE (TWS not answering)" silent_limit=20 refusal="Data stale — trading paused: TWS not answering"
fi
wait_focus Positions
kill -STOP "$sim_pid"
wait_header "$silent_header" "$silent_limit"
press Tab
wait_focus Orders
press_until x "$refusal"
press Tab
wait_focus Positions
kill -CONT "$sim_pid"
wait_header " CONNECTED" 60

step "quit at once; the journal has no repeated rows"
press q
expect_clean_exit
# The DXtrade push channel repeats every order after each reconnect: the journal has them once.
[[ "$broker" != dxtrade ]] || expect_journal "SELECT count(*) > 0 FROM orders WHERE instrument = 'MSFT'" 1
expect_journal "SELECT account_id, order_id, status, count(*) FROM orders
                GROUP BY account_id, order_id, order_chain_id, version, status, quantity, limit_price,
                         average_price
                HAVING count(*) > 1" ""
step "done"
