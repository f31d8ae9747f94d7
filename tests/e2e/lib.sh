# Shared harness of the end-to-end journeys: the real pelbrook-tui in tmux, keys in and screen
# out, with a throw-away HOME and private keyrings, optionally against pelbrook-sim.
#
# Source it first thing, before touching the arguments:
#   source "$(dirname "$0")/lib.sh"
#   bin=$(realpath "$1")        # pelbrook-tui, for start_tui
#   sim_bin=$(realpath "$2")    # pelbrook-sim, for start_sim
#
# Variables it provides: work (scratch directory, removed on exit), home (the program's HOME),
# config (its configuration file), journal (its order journal), and after start_sim:
# sim_dxtrade_url, sim_tws_host, sim_tws_port.
# shellcheck shell=bash

set -euo pipefail

# The program moves a plain-text login of the configuration into the kernel keyring at start; a
# user namespace of our own gives it private keyrings, away from the real user's.
# Where namespaces are not allowed the journey is skipped (77, see tests/e2e/CMakeLists.txt) with
# one line saying why.
if [[ -z "${PELBROOK_E2E_PRIVATE_KEYRING:-}" ]]; then
    if ! why=$(unshare -r true 2>&1); then
        echo "SKIPPED: this journey needs private keyrings, but user namespaces are not allowed here (unshare -r: ${why:-refused})"
        exit 77
    fi
    exec env PELBROOK_E2E_PRIVATE_KEYRING=1 unshare -r "$0" "$@"
fi

work=$(mktemp -d)
home="$work/home"
config="$home/.config/pelbrook/config.toml"
journal="$home/.local/share/pelbrook/orders.db"
mkdir -p "$home"

e2e_session=e2e
bin=
sim_bin=
e2e_bg_pids=()
sim_pid=
sim_fd=
sim_dxtrade_url=
sim_tws_host=
sim_tws_port=

tmux_() { tmux -S "$work/tmux.sock" "$@"; }

# Background processes the test started; the exit trap stops whichever are still running.
track_bg() { e2e_bg_pids+=("$1"); }

e2e_cleanup() {
    tmux_ kill-server 2>/dev/null || true
    local pid
    # A simulator a test left stopped (SIGSTOP) acts on SIGTERM only once it runs again.
    for pid in "${e2e_bg_pids[@]}"; do kill -TERM "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null || true; done
    for pid in "${e2e_bg_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap e2e_cleanup EXIT

screen() { tmux_ capture-pane -p -t "$e2e_session"; }

fail() {
    echo "FAIL: $*" >&2
    echo "---- screen ----" >&2
    screen >&2 || true
    echo "---- program stderr ----" >&2
    cat "$work/stderr" >&2 2>/dev/null || true
    if [[ -e "$work/sim.err" ]]; then
        echo "---- pelbrook-sim stderr ----" >&2
        cat "$work/sim.err" >&2 || true
    fi
    exit 1
}

# How long a wait may last before the program counts as hung, in seconds.
e2e_wait_limit=${E2E_WAIT_LIMIT:-30}

# Waits until the screen shows `text`; gives up at once when the program has ended instead.
wait_for() {
    local text=$1 deadline=$((SECONDS + e2e_wait_limit)) now
    while ((SECONDS < deadline)); do
        now=$(screen)
        if grep -qF -- "$text" <<<"$now"; then return 0; fi
        if grep -q '^E2E-DONE ' <<<"$now"; then fail "the program ended before the screen showed: $text"; fi
        sleep 0.1
    done
    fail "the screen never showed: $text"
}

# Waits until the screen shows a match of the extended regular expression `pattern`.
wait_for_match() {
    local pattern=$1 deadline=$((SECONDS + e2e_wait_limit))
    while ((SECONDS < deadline)); do
        if screen | grep -qE -- "$pattern"; then return 0; fi
        sleep 0.1
    done
    fail "the screen never showed a match of: $pattern"
}

# Waits until the screen no longer shows `text`.
wait_gone() {
    local text=$1 deadline=$((SECONDS + e2e_wait_limit))
    while ((SECONDS < deadline)); do
        if ! screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    fail "the screen still shows: $text"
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

# Key names as tmux knows them (Enter, Escape, Tab, Up, C-c, M-1, …) or single characters.
press() { tmux_ send-keys -t "$e2e_session" "$@"; }

# Types `text` literally, character by character.
type_text() { tmux_ send-keys -t "$e2e_session" -l -- "$1"; }

# Writes the configuration file from standard input.
write_config() {
    mkdir -p "$(dirname "$config")"
    cat > "$config"
}

# A configuration pointing at the running pelbrook-sim: `dxtrade` (login demo/demo in the file,
# which the program moves to the keyring) or `ibkr`; any further text is appended as more TOML.
write_sim_config() {
    local kind=$1 extra=${2:-}
    case $kind in
    dxtrade)
        write_config <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$sim_dxtrade_url"
username = "demo"
password = "demo"

[account]
allow_live = false

[tui]
refresh_ms = 50
$extra
TOML
        ;;
    ibkr)
        write_config <<TOML
[broker]
broker_type = "ibkr"
base_url = "https://unused.example"
gateway_address = "$sim_tws_host:$sim_tws_port"

[account]
allow_live = false

[tui]
refresh_ms = 50
$extra
TOML
        ;;
    *) fail "write_sim_config: unknown broker '$kind'" ;;
    esac
}

# Runs `$bin -c $config [args]` (without `-c` when E2E_DEFAULT_CONFIG=1, so the program uses its
# default path under $home) in a tmux pane of `E2E_COLS`x`E2E_ROWS` (default 100x30). When
# the program ends the pane shows `E2E-DONE rc=N tty-restored=yes|no` on its first row and stays
# open for the checks; the program's standard error goes to $work/stderr. A later call replaces
# the pane of an earlier one.
start_tui() {
    tmux_ kill-session -t "$e2e_session" 2>/dev/null || true
    local args=
    [[ "${E2E_DEFAULT_CONFIG:-}" == 1 ]] || printf -v args ' -c %q' "$config"
    (($# == 0)) || printf -v args '%s %q' "$args" "$@"
    cat > "$work/run.sh" <<RUN
#!/usr/bin/env bash
before=\$(stty -g)
HOME=$(printf '%q' "$home") $(printf '%q' "$bin")$args 2>$(printf '%q' "$work/stderr")
rc=\$?
after=\$(stty -g)
restored=no
[[ "\$before" == "\$after" ]] && restored=yes
printf 'E2E-DONE rc=%s tty-restored=%s\n' "\$rc" "\$restored"
exec sleep 600
RUN
    chmod +x "$work/run.sh"
    echo "set -g status off" > "$work/tmux.conf"
    tmux_ -f "$work/tmux.conf" new-session -d -s "$e2e_session" \
        -x "${E2E_COLS:-100}" -y "${E2E_ROWS:-30}" "$work/run.sh"
}

# After a quit key: the program ended with status 0, gave back the terminal settings, the normal
# screen and the cursor, and left nothing on the normal screen.
expect_clean_exit() {
    wait_for "E2E-DONE"
    expect_row 1 "E2E-DONE rc=0 tty-restored=yes"
    [[ -z "$(screen | sed 1d | tr -d ' \n')" ]] || fail "stray output on the normal screen"
    [[ "$(tmux_ display-message -p -t "$e2e_session" '#{alternate_on}')" == "0" ]] ||
        fail "still on the alternate screen"
    [[ "$(tmux_ display-message -p -t "$e2e_session" '#{cursor_flag}')" == "1" ]] ||
        fail "the cursor is still hidden"
}

# Starts `$sim_bin [args]` in the background and waits for its `ready` line; sets
# sim_dxtrade_url, sim_tws_host and sim_tws_port from the addresses it prints. Its standard input
# is a FIFO held open by this shell, for sim_cmd.
start_sim() {
    [[ -z "$sim_pid" ]] || fail "start_sim: pelbrook-sim is already running"
    mkfifo "$work/sim.in"
    # Read-write: opening does not wait for the reader, and the simulator never sees end of input.
    exec {sim_fd}<>"$work/sim.in"
    "$sim_bin" "$@" < "$work/sim.in" > "$work/sim.out" 2> "$work/sim.err" &
    sim_pid=$!
    track_bg "$sim_pid"
    local deadline=$((SECONDS + e2e_wait_limit))
    until grep -qsx ready "$work/sim.out"; do
        kill -0 "$sim_pid" 2>/dev/null || fail "pelbrook-sim ended before it was ready"
        ((SECONDS < deadline)) || fail "pelbrook-sim never printed ready"
        sleep 0.05
    done
    sim_dxtrade_url=$(sed -n 's/^dxtrade //p' "$work/sim.out")
    local tws
    tws=$(sed -n 's/^tws //p' "$work/sim.out")
    sim_tws_host=${tws%:*}
    sim_tws_port=${tws##*:}
}

# Sends one command line (`quote SYMBOL BID ASK`, `step`) to a simulator started with --scripted.
sim_cmd() {
    [[ -n "$sim_pid" ]] || fail "sim_cmd: pelbrook-sim is not running"
    printf '%s\n' "$1" >&"$sim_fd"
}

# Stops pelbrook-sim with SIGTERM and expects it to end with status 0.
stop_sim() {
    [[ -n "$sim_pid" ]] || return 0
    local pid=$sim_pid rc=0
    sim_pid=
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || rc=$?
    exec {sim_fd}>&-
    ((rc == 0)) || fail "pelbrook-sim ended with status $rc on SIGTERM"
}

# Rows of a query against the program's order journal, fields separated by `|`.
journal_rows() {
    [[ -e "$journal" ]] || fail "no order journal at $journal"
    sqlite3 -batch -separator '|' -cmd '.timeout 5000' "$journal" "$1"
}

# The value the program stored in the kernel keyring for `name` (username or password): the
# persistent keyring when the kernel has one, else the user keyring. Returns 1 when absent.
# Only a possessor may read the keys, so the reader runs in a session keyring of its own with
# both keyrings linked in.
keyring_read() {
    # shellcheck disable=SC2016
    keyctl session - sh -c '
        keyctl get_persistent @s >/dev/null 2>&1
        keyctl link @u @s
        key=$(keyctl search @s user "$1") && exec keyctl pipe "$key"' sh "pelbrook:$1" 2>/dev/null
}
