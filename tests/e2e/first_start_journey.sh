#!/usr/bin/env bash
# A first start with no configuration at all: the program creates a commented one, opens the
# configuration editor, and after the broker is entered and saved it connects to the demo broker.
# The file keeps its comments and holds the entered server, and no login.
#   first_start_journey.sh /path/to/pelbrook-tui /path/to/pelbrook-sim
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")
sim_bin=$(realpath "$2")
# The default location under the test's HOME, whatever the caller's environment says.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME
export E2E_DEFAULT_CONFIG=1

start_sim
[[ -e "$config" ]] && fail "a configuration exists before the first start"

start_tui
wait_for " Configuration "
wait_for "New configuration at $config"
[[ "$(stat -c %a "$config")" == 600 ]] || fail "the new file's mode is $(stat -c %a "$config")"
[[ "$(stat -c %a "$(dirname "$config")")" == 700 ]] || fail "the new folder's mode is not 700"
head -n 1 "$config" | grep -q '^# ' || fail "the new file does not start with a comment"

# The editor starts on the broker choice: dxTrade, then URL, user name and password.
press Tab
type_text "$sim_dxtrade_url"
press Tab
type_text demo
press Tab
type_text demo
press Enter
wait_for "Config saved"
wait_gone " Configuration "

press c
wait_for "Connected to dxtrade"
grep -qxF "base_url = \"$sim_dxtrade_url\"" "$config" || fail "base_url not saved: $(cat "$config")"
grep -q '^# The configuration editor' "$config" || fail "the comments were lost: $(cat "$config")"
grep -q 'demo' "$config" && fail "the login is in the file: $(cat "$config")"
[[ "$(stat -c %a "$config")" == 600 ]] || fail "saving changed the mode to $(stat -c %a "$config")"

press q
expect_clean_exit
echo "e2e first start: pass"
