#!/usr/bin/env bash
# The real pelbrook-tui in tmux, keys in and screen out, with a throw-away HOME and a DXtrade
# broker on loopback that accepts the connection and never answers, then goes away (closed port).
#   tmux_session.sh /path/to/pelbrook-tui
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")

# The program moves the plain-text login of the configuration into the credential store at
# start; a user namespace of our own gives it private keyrings, away from the real user's.
if [[ -z "${PELBROOK_E2E_PRIVATE_KEYRING:-}" ]]; then
    exec env PELBROOK_E2E_PRIVATE_KEYRING=1 unshare -r "$0" "$@"
fi

work=$(mktemp -d)
broker_pid=
tmux_() { tmux -S "$work/tmux.sock" "$@"; }
cleanup() {
    tmux_ kill-server 2>/dev/null || true
    if [[ -n "$broker_pid" ]]; then kill "$broker_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux_ capture-pane -p -t e2e; }
fail() {
    echo "FAIL: $*" >&2
    echo "---- screen ----" >&2
    screen >&2 || true
    echo "---- program stderr ----" >&2
    cat "$work/stderr" >&2 2>/dev/null || true
    exit 1
}
# Waits until the screen shows `text`; the bound only stops a hung program from hanging the test.
wait_for() {
    local text=$1
    for _ in $(seq 300); do
        if screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    fail "the screen never showed: $text"
}
# Row `n` (1-based) of the screen, without trailing blanks.
row() { screen | sed -n "${1}p" | sed 's/ *$//'; }
expect_row() {
    local n=$1 expected=$2
    [[ "$(row "$n")" == "$expected" ]] || fail "row $n is '$(row "$n")', expected '$expected'"
}
expect_row_contains() {
    local n=$1 expected=$2
    [[ "$(row "$n")" == *"$expected"* ]] || fail "row $n is '$(row "$n")', expected it to hold '$expected'"
}

perl "$here/silent_broker.pl" "$work/port" &
broker_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
[[ -s "$work/port" ]] || fail "the silent broker did not start"
port=$(cat "$work/port")

home="$work/home"
mkdir -p "$home/.config/pelbrook"
config="$home/.config/pelbrook/config.toml"
cat > "$config" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "e2e-user"
password = "e2e-password"

[tui]
refresh_ms = 50
TOML

# Runs the program in the pane, then reports its exit status and whether the terminal settings
# came back, and keeps the pane open for the checks.
cat > "$work/run.sh" <<RUN
#!/usr/bin/env bash
before=\$(stty -g)
HOME="$home" "$bin" -c "$config" 2>"$work/stderr"
rc=\$?
after=\$(stty -g)
restored=no
[[ "\$before" == "\$after" ]] && restored=yes
printf 'E2E-DONE rc=%s tty-restored=%s\n' "\$rc" "\$restored"
exec sleep 600
RUN
chmod +x "$work/run.sh"

echo "set -g status off" > "$work/tmux.conf"
tmux_ -f "$work/tmux.conf" new-session -d -s e2e -x 100 -y 30 "$work/run.sh"

# The disconnected screen.
wait_for "press c to connect"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_row 2 "┌$(printf '─%.0s' $(seq 98))┐"
expect_row 3 "│  Equity --     BP --     Open P&L --$(printf ' %.0s' $(seq 61))│"
expect_row 6 "  navigate to a position or order — that symbol becomes active for hotkeys"
expect_row_contains 7 "Positions (0) — Tab:switch"
expect_row 30 " c:connect  Esc:config  q:quit"
screen | grep -qF "Orders (0)" || fail "no orders table"

# Connecting: the broker takes the connection and says nothing.
tmux_ send-keys -t e2e c
wait_for "Connecting to dxTrade…"
expect_row 1 " dxTrade   press c to connect   CONNECTING…"
expect_row_contains 30 " Connecting to dxTrade…   connecting…  q:quit"

# The broker goes away: the attempt fails and the program is ready to connect again.
kill "$broker_pid"
wait "$broker_pid" 2>/dev/null || true
broker_pid=
wait_for "Connection failed: "
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"

# Now nothing listens on the port at all.
tmux_ send-keys -t e2e d
wait_for " Not connected "
tmux_ send-keys -t e2e c
wait_for "Connection failed: "
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"

# A smaller window: the next frame fills exactly the new size.
tmux_ resize-window -t e2e -x 60 -y 20
wait_for "┌$(printf '─%.0s' $(seq 58))┐"
expect_row 2 "┌$(printf '─%.0s' $(seq 58))┐"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
expect_row_contains 20 " Connection failed: "
[[ "$(screen | wc -l)" -eq 20 ]] || fail "the pane is not 20 rows high"

# Quit: exit status 0, terminal settings, normal screen and cursor back, nothing left behind.
tmux_ send-keys -t e2e q
wait_for "E2E-DONE"
expect_row 1 "E2E-DONE rc=0 tty-restored=yes"
[[ -z "$(screen | sed 1d | tr -d ' \n')" ]] || fail "stray output on the normal screen"
[[ "$(tmux_ display-message -p -t e2e '#{alternate_on}')" == "0" ]] || fail "still on the alternate screen"
[[ "$(tmux_ display-message -p -t e2e '#{cursor_flag}')" == "1" ]] || fail "the cursor is still hidden"
echo "e2e: pass"
