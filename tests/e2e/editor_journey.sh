#!/usr/bin/env bash
# The configuration editor end to end: starting from a bare IBKR configuration, switch to dxTrade,
# type the server and the login, save, quit; the file is rewritten without the login, the login
# is in the kernel keyring, and the next start shows it back.
#   editor_journey.sh /path/to/pelbrook-tui
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
bin=$(realpath "$1")

url="https://dx.example.test/api"
username="alice"
password="s3cr et!"
stars=$(printf '*%.0s' $(seq ${#password}))

write_config <<TOML
[broker]
broker_type = "ibkr"
base_url = ""
gateway_address = "127.0.0.1:4002"
TOML

# The editor's row starting with `label`, from the label to the popup's right border.
editor_row() {
    local line
    line=$(screen | grep -F -- "│  $1" | head -n 1)
    line="$1${line#*"│  $1"}"
    line=${line%%│*}
    printf '%s' "${line%"${line##*[! ]}"}"
}

keyring_read username >/dev/null && fail "the keyring holds a login before the test stored one"

start_tui
wait_for "press c to connect"
expect_row 1 " IBKR   press c to connect   DISCONNECTED"

# The editor opens on the broker choice with the file's IBKR settings.
press Escape
wait_for " Configuration "
[[ "$(editor_row Gateway)" == "Gateway   127.0.0.1:4002" ]] || fail "gateway row: '$(editor_row Gateway)'"

# dxTrade: an empty URL is refused and the editor stays open.
press Space
wait_for "│  URL "
press Enter
wait_for "URL is required"

press Tab
type_text "$url"
press Tab
type_text "$username"
press Tab
type_text "$password"
wait_for "$stars▌"
[[ "$(editor_row URL)" == "URL       $url" ]] || fail "URL row: '$(editor_row URL)'"
[[ "$(editor_row Username)" == "Username  $username" ]] || fail "username row: '$(editor_row Username)'"
screen | grep -qF -- "$password" && fail "the password is shown in the clear"

press Enter
wait_for "Config saved"
wait_gone " Configuration "
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
press q
expect_clean_exit

# The file, edited in place: the new broker settings, no login; the IBKR gateway stays for a
# switch back.
grep -qx 'broker_type = "dxtrade"' "$config" || fail "broker_type not saved: $(cat "$config")"
grep -qxF "base_url = \"$url\"" "$config" || fail "base_url not saved: $(cat "$config")"
grep -qx 'gateway_address = "127.0.0.1:4002"' "$config" || fail "the gateway was dropped: $(cat "$config")"
for key in username password; do
    grep -q "^$key *=" "$config" && fail "the saved file holds $key: $(cat "$config")"
done
grep -qF -- "$password" "$config" && fail "the password is in the saved file"

# The keyring holds the login exactly as typed.
[[ "$(keyring_read username)" == "$username" ]] || fail "keyring user name: '$(keyring_read username || true)'"
[[ "$(keyring_read password)" == "$password" ]] || fail "keyring password differs"

# The next start reads the login back from the keyring into the editor.
start_tui
wait_for "press c to connect"
expect_row 1 " dxTrade   press c to connect   DISCONNECTED"
press Escape
wait_for " Configuration "
[[ "$(editor_row Username)" == "Username  $username" ]] || fail "username row after restart: '$(editor_row Username)'"
[[ "$(editor_row Password)" == "Password  $stars" ]] || fail "password row after restart: '$(editor_row Password)'"
press Escape
wait_gone " Configuration "
press q
expect_clean_exit
echo "e2e editor: pass"
