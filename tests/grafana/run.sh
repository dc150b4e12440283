#!/usr/bin/env bash
# The Grafana dashboard and the recording rules against a real Prometheus
# (no Grafana in Debian): `zqmon watch` under Wine against the simulated
# driver writes its textfile; node_exporter serves it; Prometheus scrapes
# it every second and evaluates the recording rules and the alert rules (a
# copy with every `for:` at 0s). Every PromQL expression of the dashboard
# runs through `promtool query instant` and must return data, series of the
# simulated PC where it has PCs; the dashboard's JSON is checked for the
# fields its panels and variables use, and for queries over time that
# would read every PC's own series. Both servers listen on free ports of 127.0.0.1 and are
# stopped by process id on every way out. Ends with "N passed, N failed".
#
#   tests/grafana/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/grafana.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init grafana
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools prometheus prometheus-node-exporter promtool curl jq wine /usr/bin/python3
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"
py=/usr/bin/python3
rules=$repo/contrib/prometheus
dashboard=$repo/contrib/grafana/zq_ioc.dashboard.json
mkdir -p "$out"


# ---- the files alone --------------------------------------------------------

# promtool_check DESCRIPTION ARGS...: promtool in the rules' folder (it
# resolves a test file's rule_files against the test file's folder).
promtool_check() {
    local what=$1 result
    shift
    if result=$(cd "$rules" && promtool "$@" 2>&1); then pass "$what"; else
        fail "$what"
        echo "$result" | sed 's/^/  /'
    fi
}
promtool_check "promtool check rules zq_ioc.recording.yml" check rules zq_ioc.recording.yml
promtool_check "promtool test rules zq_ioc.recording.test.yml" test rules zq_ioc.recording.test.yml
check "the dashboard: panels, targets, variables and recorded series it names resolve, no own series of all PCs over time" \
    "$py" "$repo/tests/grafana/dashboard.py" "$dashboard" "$rules/zq_ioc.recording.yml,$rules/zq_ioc.rules.yml" \
    "$work/exprs.jsonl" pc1
check "the dashboard has queries for the fleet, the PC and the alerts" \
    eval "[ \"\$(jq -r 'select(.expr) | .expr' '$work/exprs.jsonl' | grep -c .)\" -ge 10 ] && grep -q ALERTS '$work/exprs.jsonl'"
# The checker refuses a fleet panel over time that reads every PC's series
# (raw, or recorded one a PC), and a PC panel that is not pinned to $pc.
refused=0 cases=0
while IFS='|' read -r id expr; do
    cases=$((cases + 1))
    jq --argjson id "$id" --arg e "$expr" \
        '(.panels[] | select(.id == $id) | .targets[0].expr) = $e' "$dashboard" >"$work/bad.json"
    if "$py" "$repo/tests/grafana/dashboard.py" "$work/bad.json" "$rules/zq_ioc.recording.yml,$rules/zq_ioc.rules.yml" \
        "$work/bad.jsonl" pc1 >"$work/bad.out"; then
        echo "  accepted: panel $id: $expr"
    else
        refused=$((refused + 1))
    fi
done <<'CASES'
4|topk(10, zq_board_hottest_celsius{instance=~"$instance"})
4|topk(10, instance:zq_state_severity:max{instance=~"$instance"})
8|zq_temp_celsius{sensor=~"$sensor"}
CASES
check "the checker refuses a query over time of every PC's series, raw or recorded ($refused of $cases)" \
    test "$refused" = "$cases"

# ---- the servers ------------------------------------------------------------

start_session
sim reset
textdir=$WINEPREFIX/drive_c/zq/textfile
rm -rf "$textdir"
mkdir -p "$textdir"
# Configured critical ranges of three items, in place of the board's
# limits: the threshold panels show these, the board's for the others
# (in2's range has no low bound: none drawn for it).
cat >"$WINEPREFIX/drive_c/zq/zqmon.toml" <<'TOML'
[temp1]
critical = "~:75"
[fan1]
critical = "2000:"
[in2]
critical = "~:12.5"
TOML
# Kept alive, so that the watchdog panel has a countdown to show.
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\zqmon.toml' watch \
    --textfile 'C:\zq\textfile' --interval 1 --keepalive 30 \
    </dev/null >>"$work/zqmon.out" 2>>"$work/zqmon.err" &
zqmon_pid=$!

sed -E 's/^( *for:).*/\1 0s/' "$rules/zq_ioc.rules.yml" >"$work/alerts.yml"
cp "$rules/zq_ioc.recording.yml" "$work/recording.yml"
start_servers "$textdir" recording.yml alerts.yml
check "Prometheus shows zq_up 1 from zqmon's textfile" wait_for 40 prom_is zq_up 1
check "the recording rules have run: the PC's worst state ok (0)" \
    wait_for 20 prom_is 'instance:zq_state_severity:max{instance="pc1"}' 0

sim set temp1 85 # configured ~:75, the board's limit 70
check "temp1 at 85 critical: ZqTemperatureHigh fires" \
    wait_for 20 firing ZqTemperatureHigh sensor=temp1
check "the ALERTS series is there for the alert panels" \
    wait_for 10 eval "prom_query 'ALERTS{alertname=\"ZqTemperatureHigh\"}' | grep -q ."

# ---- every query of the dashboard ------------------------------------------

server=http://127.0.0.1:$prom_port
n=0
bad=0
while IFS= read -r line; do
    expr=$(jq -r '.expr // empty' <<<"$line")
    [ -n "$expr" ] || continue
    n=$((n + 1))
    where=$(jq -r '"\(.panel) \(.ref)"' <<<"$line")
    # A fleet count or a count by alert name has no instance; the rest
    # must show pc1.
    if ! timeout -k 5 30 promtool query instant "$server" "$expr" >"$work/query.out" 2>&1 ||
        ! grep -q . "$work/query.out" ||
        { grep -q 'instance=' "$work/query.out" && ! grep -q 'instance="pc1"' "$work/query.out"; }; then
        bad=$((bad + 1))
        echo "  $where: $expr"
        sed 's/^/    /' "$work/query.out" | head -n 5
    fi
done <"$work/exprs.jsonl"
check "every PromQL expression of the dashboard ($n) returns data (pc1's where it has PCs) through promtool query instant" \
    test "$bad" = 0 -a "$n" -gt 0

# The variables' label_values(): the values Grafana offers.
values() { # values LABEL MATCH
    curl -fsS --max-time 5 -G "$server/api/v1/label/$1/values" --data-urlencode "match[]=$2" |
        jq -r '.data[]' | tr '\n' ' '
}
var_ok=1
while IFS= read -r line; do
    label=$(jq -r '.label // empty' <<<"$line")
    [ -n "$label" ] || continue
    got=$(values "$label" "$(jq -r .match <<<"$line")")
    case $label in
    instance) [ "$got" = "pc1 " ] || var_ok=0 ;;
    sensor) [ "$(wc -w <<<"$got")" = 16 ] && grep -qw temp1 <<<"$got" || var_ok=0 ;;
    esac
    echo "  \$$(jq -r .variable <<<"$line"): $got"
done <"$work/exprs.jsonl"
check "the variables offer pc1 (fleet and PC) and its sixteen items" test "$var_ok" = 1

# What the fleet row shows for the PC, from the board's summaries and the
# recorded series.
check "fleet row: worst state critical (4), hottest 85 °C, slowest fan 3000 RPM" \
    eval "prom_is 'instance:zq_state_severity:max{instance=\"pc1\"}' 4 && prom_is 'zq_board_hottest_celsius{instance=\"pc1\"}' 85 && prom_is 'zq_board_slowest_fan_rpm{instance=\"pc1\"}' 3000"
check "the fleet's top and bottom 10s hold the PC: hottest 85, headroom -10 (to the configured 75), slowest fan 3000" \
    eval "prom_is 'instance:zq_board_hottest_celsius:top10{instance=\"pc1\"}' 85 && prom_is 'instance:zq_board_temp_headroom_celsius:bottom10{instance=\"pc1\"}' -10 && prom_is 'instance:zq_board_slowest_fan_rpm:bottom10{instance=\"pc1\"}' 3000"
check "fleet row: the watchdog running, not timed out" \
    eval "prom_is 'max by (job, instance) (zq_wdt_running{instance=\"pc1\"})' 1 && prom_is 'max by (job, instance) (zq_wdt_timed_out{instance=\"pc1\"})' 0"
check "fleet row: one PC critical, none ok" \
    wait_for 10 eval "prom_is 'fleet:zq_pcs:count{state=\"critical\"}' 1 && prom_is 'fleet:zq_pcs:count{state=\"ok\"}' 0"
check "state timeline: temp1 critical (4), temp2 ok (0)" \
    eval "prom_is 'zq_severity{sensor=\"temp1\"}' 4 && prom_is 'zq_severity{sensor=\"temp2\"}' 0"
check "temperature panel: temp1 at 85 with its label on the series, the limit 70 beside it" \
    eval "prom_query 'zq_temp_celsius{sensor=\"temp1\"}' | grep -q 'label=temperature 1.* 85\$' && prom_is 'zq_temp_max_celsius{sensor=\"temp1\"}' 70"

# panel_query TITLE REF: that query of exprs.jsonl, the PC and items resolved.
panel_query() {
    jq -r --arg t "$1" --arg r "$2" \
        'select(.panel // "" | endswith("(" + $t + ")")) | select(.ref == $r) | .expr' "$work/exprs.jsonl"
}
# labelled EXPR BOUND: "sensor bound value" of each series, BOUND where the
# series has none.
labelled() {
    curl -fsS --max-time 5 "$server/api/v1/query" --data-urlencode "query=$1" |
        jq -r --arg b "${2:-}" '.data.result[] | "\(.metric.sensor) \(.metric.bound // $b) \(.value[1])"'
}
# thresholds_are TITLE EXPECTED: the panel's threshold query (B) answers
# EXPECTED, else the difference is shown.
thresholds_are() {
    local got
    got=$(labelled "$(panel_query "$1" B)" | sort)
    [ "$got" = "$2" ] && return 0
    diff <(echo "$2") <(echo "$got") | sed 's/^/  /'
    return 1
}
expected=$({ echo "temp1 high 75"; labelled 'zq_temp_max_celsius{sensor!="temp1"}' high; } | sort)
check "temperature panel's thresholds: temp1's configured 75, the board's limits of the others" \
    thresholds_are Temperatures "$expected"
expected=$({ echo "fan1 low 2000"; labelled 'zq_fan_min_rpm{sensor!="fan1"}' low; } | sort)
check "fan panel's thresholds: fan1's configured 2000, the board's limits of the others" \
    thresholds_are Fans "$expected"
expected=$({
    echo "in2 high 12.5"
    labelled 'zq_voltage_min_volts{sensor!="in2"}' low
    labelled 'zq_voltage_max_volts{sensor!="in2"}' high
} | sort)
check "voltage panel's thresholds: in2's configured high 12.5 and no low, both board limits of the other five" \
    eval '[ "$(grep -c . <<<"$expected")" = 11 ] && thresholds_are Voltages "$expected"'

# ---- the driver gone: the PC stays in the table as unknown ------------------

sc stop zqgauge
check "driver stopped: zq_up 0, the PC's worst state unknown (1)" \
    eval "wait_for 20 prom_is zq_up 0 && wait_for 10 prom_is 'instance:zq_state_severity:max{instance=\"pc1\"}' 1"
sc start zqgauge

finish
