# What the broker journeys share beyond lib.sh: settling screens, table rows picked by their
# text, step timing. Sourced after lib.sh.
# shellcheck shell=bash

# Character counts (padding, widths) are taken in characters, not bytes.
export LC_ALL=C.UTF-8

journey_started=$SECONDS
# Names the step that runs next, with the seconds spent so far, for the test log.
step() { printf '[%3ds] %s\n' "$((SECONDS - journey_started))" "$1"; }

# Waits until row `n` reads exactly `expected` (trailing blanks dropped).
wait_row() {
    local n=$1 expected=$2 deadline=$((SECONDS + e2e_wait_limit))
    while ((SECONDS < deadline)); do
        [[ "$(row "$n")" == "$expected" ]] && return 0
        sleep 0.1
    done
    fail "row $n is '$(row "$n")', expected '$expected'"
}

# Waits until the quote line (row 6) reads `expected`. The sparkline and its change, and the
# quote's age, which appear as time passes, are left out of the comparison.
wait_quote() {
    local expected=$1 deadline=$((SECONDS + e2e_wait_limit)) shown
    while ((SECONDS < deadline)); do
        shown=$(row 6 | sed -E 's/(▁|▂|▃|▄|▅|▆|▇|█)+ [+-]?[0-9.]+  //; s/  \([0-9]+ s old\)//')
        [[ "$shown" == "$expected" ]] && return 0
        sleep 0.1
    done
    fail "the quote line is '$(row 6)', expected '$expected' (besides its sparkline)"
}

# Sets quotes on a simulator in scripted mode, one "SYMBOL BID ASK" per argument.
set_quotes() {
    local quote
    for quote in "$@"; do sim_cmd "quote $quote"; done
}

# Both journeys' start: the simulator in scripted mode, so quotes stand still and every figure
# on the screen is known in advance; a configuration for `broker` with a buy hotkey (price
# offset) and the close-half hotkey; the program in a 100×30 pane.
start_journey() {
    local broker=$1
    start_sim --scripted
    set_quotes "AAPL 190.00 190.10" "MSFT 415.00 415.20" "TSLA 240.00 240.30" "NVDA 120.00 120.10"
    write_sim_config "$broker" '
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 10
price_offset = 0.05

[[hotkeys]]
key = "Shift+C"
action = "close_half"'
    export E2E_COLS=100 E2E_ROWS=30
    start_tui
}

# The rows of the table whose top border begins with "┌" and `title` (" Positions (" or
# " Orders ("), header excluded, borders and trailing blanks dropped, one per line.
table_rows() {
    screen |
        awk -v top="┌$1" '
            index($0, top) == 1 { inside = 1; header = 1; next }
            inside && header { header = 0; next }
            inside && index($0, "└") { exit }
            inside { print }' |
        sed -e 's/^│//' -e 's/│$//' -e 's/ *$//'
}

# The filled rows of a table, times of day masked as hh:mm:ss, cells one blank apart (columns
# are as wide as their widest cell, which the unit tests check), sorted: order rows that share a
# time stamp have no fixed order among themselves.
table_contents() {
    table_rows "$1" | sed -E -e '/^$/d' -e 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' -e 's/ +/ /g' | sort
}

# The expected rows as table_contents gives them.
table_expected() {
    printf '%s\n' "$@" | sed -E -e '/^$/d' -e 's/ +/ /g' | sort
}

# Checks that the table titled exactly `title` holds exactly the given rows (in any order; a
# time of day written hh:mm:ss; cells one blank apart).
expect_table() {
    local title=$1
    shift
    local expected actual
    expected=$(table_expected "$@")
    actual=$(table_contents "$title─")
    [[ "$actual" == "$expected" ]] ||
        fail "table '$title' holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
}

# Waits until the table titled exactly `title` holds exactly the given rows.
wait_table() {
    local title=$1 deadline=$((SECONDS + e2e_wait_limit))
    shift
    local expected
    expected=$(table_expected "$@")
    while ((SECONDS < deadline)); do
        [[ "$(table_contents "$title─")" == "$expected" ]] && return 0
        sleep 0.1
    done
    expect_table "$title" "$@"
}

# Waits until the status line shows `text` (then the key help).
wait_status() {
    local text=$1 n=${E2E_ROWS:-30} deadline=$((SECONDS + e2e_wait_limit))
    while ((SECONDS < deadline)); do
        [[ "$(row "$n")" == " $text   "[^\ ]* ]] && return 0
        sleep 0.1
    done
    fail "the status line is '$(row "$n")', expected the status '$text'"
}

# Waits until the journal query `sql` gives exactly the given rows, in order (the journal is
# written by a thread of its own).
expect_journal() {
    local sql=$1 deadline=$((SECONDS + e2e_wait_limit)) expected actual
    shift
    expected=$(printf '%s\n' "$@")
    while :; do
        actual=$(journal_rows "$sql")
        [[ "$actual" == "$expected" ]] && return 0
        ((SECONDS < deadline)) || break
        sleep 0.1
    done
    fail "the journal gives:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
}

# The 0-based index of the highlighted row of a table, or nothing when no row is highlighted:
# the row with a blue background (tmux writes it as an SGR of its own or inside a longer one).
highlighted_row() {
    local first
    first=$(screen | awk -v top="┌$1" 'index($0, top) == 1 { print NR + 2; exit }')
    [[ -n "$first" ]] || return 0
    tmux_ capture-pane -p -e -t "$e2e_session" |
        awk -v first="$first" 'NR >= first && index($0, "└") { exit }
                               NR >= first && /\033\[44m|\033\[[0-9;]*;44m/ { print NR - first; exit }'
}

# Moves the selection of the focused table (titled `title`) down until the highlighted row
# matches the extended regular expression `pattern`.
select_row() {
    local title=$1 pattern=$2 tries before
    for ((tries = 0; tries < 40; tries++)); do
        before=$(highlighted_row "$title")
        if [[ -n "$before" ]] && table_rows "$title" | sed -n "$((before + 1))p" | grep -qE -- "$pattern"; then
            return 0
        fi
        press j
        local deadline=$((SECONDS + e2e_wait_limit))
        while [[ "$(highlighted_row "$title")" == "$before" ]]; do
            ((SECONDS < deadline)) || fail "the selection did not move in '$title'"
            sleep 0.05
        done
    done
    fail "no row of '$title' matches /$pattern/"
}

# `text` between the side borders of a full-width box on a screen `E2E_COLS` wide.
boxed() {
    local text=$1 width=$((${E2E_COLS:-100} - 2))
    printf '│%s%*s│' "$text" "$((width - ${#text}))" ''
}

# Presses Backspace, one key at a time, until the screen shows `text`: a field that refills
# itself when emptied must not lose its new text to a key too many.
clear_until_refilled() {
    local text=$1 keys
    for ((keys = 0; keys < 30; keys++)); do
        screen | grep -qF -- "$text" && return 0
        local before
        before=$(screen)
        press BSpace
        local deadline=$((SECONDS + e2e_wait_limit))
        while [[ "$(screen)" == "$before" ]]; do
            ((SECONDS < deadline)) || fail "Backspace changed nothing on the screen"
            sleep 0.05
        done
    done
    fail "the screen never showed: $text"
}
