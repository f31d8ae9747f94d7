#!/usr/bin/env bash
# ./scripts/demo without a person at the keyboard: for each broker it runs in tmux, connects to
# the simulator, quits with status 0, and leaves neither the simulator nor its throw-away HOME
# behind. Builds through the demo, so it runs after the suite rather than inside it.
#   demo_check.sh [dxtrade|ibkr ...]      (default both)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
repo=$(cd "$here/../.." && pwd)
brokers=("$@")
((${#brokers[@]} > 0)) || brokers=(dxtrade ibkr)

# Every process below `root`.
descendants() {
    ps -e -o pid=,ppid= | awk -v root="$1" '
        { parent[$1] = $2 }
        END {
            for (p in parent) {
                q = p
                while ((q in parent) && q != root && q > 1) q = parent[q]
                if (q == root && p != root) print p
            }
        }'
}

# The pelbrook-sim processes the pane started.
pane_sims() {
    local pane pid
    pane=$(tmux_ display-message -p -t "$e2e_session" '#{pane_pid}')
    for pid in $(descendants "$pane"); do
        [[ "$(ps -o comm= -p "$pid" 2>/dev/null)" == pelbrook-sim ]] && echo "$pid"
    done
    return 0
}

check_demo() {
    local broker=$1 tmp="$work/tmp-$1"
    mkdir -p "$tmp"
    cat > "$work/demo-$broker.sh" <<RUN
#!/usr/bin/env bash
cd $(printf '%q' "$repo")
TMPDIR=$(printf '%q' "$tmp") ./scripts/demo $broker 2>$(printf '%q' "$work/stderr")
printf 'E2E-DONE rc=%s\n' "\$?"
exec sleep 600
RUN
    chmod +x "$work/demo-$broker.sh"
    tmux_ kill-session -t "$e2e_session" 2>/dev/null || true
    echo "set -g status off" > "$work/tmux.conf"
    tmux_ -f "$work/tmux.conf" new-session -d -s "$e2e_session" -x 120 -y 30 "$work/demo-$broker.sh"

    # The first screen may wait for a build.
    e2e_wait_limit=900 wait_for "press c to connect"
    local sims
    sims=$(pane_sims)
    [[ $(wc -w <<<"$sims") -eq 1 ]] || fail "$broker: expected one pelbrook-sim under the demo, found: ${sims:-none}"

    press c
    e2e_wait_limit=120 wait_for " CONNECTED"
    expect_row_contains 1 "DU1000001"
    # The first row's symbol becomes active; its sparkline and change appear once its quotes
    # span two points of it.
    press j
    e2e_wait_limit=30 wait_for_match '(▁|▂|▃|▄|▅|▆|▇|█){2,} [+-]?[0-9]'
    press q
    wait_for "E2E-DONE"
    screen | grep -qx "E2E-DONE rc=0" || fail "$broker: the demo did not end with status 0"

    local pid
    for pid in $sims; do
        ! kill -0 "$pid" 2>/dev/null || fail "$broker: pelbrook-sim $pid still runs after the demo ended"
    done
    [[ -z "$(ls -A "$tmp")" ]] || fail "$broker: the demo left $(ls -A "$tmp") behind"
    echo "demo $broker: pass"
}

for broker in "${brokers[@]}"; do
    check_demo "$broker"
done
