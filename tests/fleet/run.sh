#!/usr/bin/env bash
# A small fleet end to end: 100 simulated PCs (bench/fleet, zqmon's own
# exposition) scraped every second by a Prometheus with the shipped
# recording and alert rules (every `for:` at 0s); its remote write feeds a
# VictoriaMetrics, where vmalert runs the same rules. On both: every
# recording rule and every dashboard query (All PCs, and one PC) returns
# data, the fleet table ranks the PCs as their boards say, and exactly the
# expected alerts fire. Every server listens on 127.0.0.1 and a free port
# and is stopped by process id on every way out. Timings are the
# benchmark's (bench/fleet/run.sh), never checked here.
#
#   tests/fleet/run.sh [BUILD_DIR]     (default build/native: zq_fleet)
#
# Working folder build/tests/fleet. Ends with one line "N passed, N failed".
set -u
# shellcheck source=tests/lib/suite.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
build=$(realpath -m "${1:-$repo/build/native}")
suite_init fleet
suite_build_hint="cmake --preset native && cmake --build --preset native --target zq_fleet"
fleet_exe=$build/bench/fleet/zq_fleet
require_built "" "$fleet_exe"
require_tools prometheus victoria-metrics vmalert curl jq python3
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"
# shellcheck source=bench/fleet/lib.sh
. "$repo/bench/fleet/lib.sh"

pcs=100
# The exporter_down PCs stop answering and the latched PC latches this
# long after the start: first a few healthy scrapes of each.
change=8

# ---- the simulator refuses to leave loopback ---------------------------------

"$fleet_exe" serve --pcs 10 --base 10.0.0.1 --port 9 >"$out/refused" 2>&1
rc=$?
check "a fleet outside 127.0.0.0/8 is refused: exit 1 and one line" \
    eval '[ $rc = 1 ] && [ "$(wc -l <"$out/refused")" = 1 ] && grep -q "stays on loopback" "$out/refused"'

# ---- the servers --------------------------------------------------------------

sed -E 's/^( *for:).*/\1 0s/' "$repo/contrib/prometheus/zq_ioc.rules.yml" >"$work/rules.yml"
cp "$repo/contrib/prometheus/zq_ioc.recording.yml" "$work/recording.yml"
if ! start_vm; then
    fail "VictoriaMetrics starts on 127.0.0.1 (see $work/victoria-metrics.log)"
    finish
fi
if ! start_fleet "$fleet_exe" "$pcs" --down-after "$change" --latch-after "$change" \
    --interval 1 --max-seconds 600; then
    fail "the fleet of $pcs PCs listens (see $work/fleet-0.log)"
    finish
fi
prom_rules="recording.yml, rules.yml"
write_prometheus_config 1s "http://127.0.0.1:$vm_port/api/v1/write"
if ! start_fleet_prometheus; then
    fail "Prometheus starts on 127.0.0.1 (see $work/prometheus.log)"
    finish
fi
# vmalert's copy of the alert rules (contrib/victoriametrics): MetricsQL's
# increase() counts a counter's first sample from zero, Prometheus' is
# increase_prometheus(); vmalert 1.79 knows no keep_firing_for.
sed -e 's/\bincrease(/increase_prometheus(/g' -e '/^ *keep_firing_for:/d' "$work/rules.yml" >"$work/rules.vm.yml"
if ! start_vmalert 1s recording.yml rules.vm.yml; then
    fail "vmalert starts on 127.0.0.1 (see $work/vmalert.log)"
    finish
fi
echo "fleet on 127.16.0.1.. port $fleet_port; Prometheus :$prom_port; VictoriaMetrics :$vm_port; vmalert :$vmalert_port"
prom=http://127.0.0.1:$prom_port
prom_started=$SECONDS
vm=http://127.0.0.1:$vm_port

"$fleet_exe" roles --pcs "$pcs" --port "$fleet_port" >"$work/roles"
of_role() { awk -v r="$1" '$2 == r { print $1 }' "$work/roles"; }
role_of() { awk -v i="$1" '$1 == i { r = $2 } END { print r ? r : "healthy" }' "$work/roles"; }
first_hot=$(of_role hot | head -n 1)

# query BASE EXPR: one line per series of an instant query, "{labels} value".
query() {
    curl -fsS --max-time 10 "$1/api/v1/query" --data-urlencode "query=$2" 2>/dev/null |
        jq -r '.data.result[] | "\(.metric | del(.__name__) | to_entries | map("\(.key)=\(.value)") | join(",")) \(.value[1])"' |
        sort
}
# by_instance BASE EXPR: "instance value" per series, sorted.
by_instance() {
    curl -fsS --max-time 10 "$1/api/v1/query" --data-urlencode "query=$2" 2>/dev/null |
        jq -r '.data.result[] | "\(.metric.instance) \(.value[1])"' | sort
}
# expect_by_instance ROLE=VALUE... DEFAULT: "instance value" of every PC by
# its role, sorted.
expect_by_instance() {
    local default=${*: -1} pairs=("${@:1:$#-1}") t r v p
    fleet_targets | while read -r t; do
        r=$(role_of "$t")
        v=$default
        for p in "${pairs[@]}"; do [ "${p%%=*}" = "$r" ] && v=${p#*=}; done
        echo "$t $v"
    done | sort
}

# ---- the fleet as it serves ---------------------------------------------------

hot=$(of_role hot | head -n 1)
curl -fsS --max-time 5 "http://$hot/metrics" >"$out/hot.txt"
check "a hot PC serves zqmon's text: temp1 critical (severity 4), its event bit latched" \
    eval 'grep -Eq "^zq_severity\{sensor=\"temp1\"[,}].* 4$" "$out/hot.txt" &&
          grep -qx "zq_alarm{sensor=\"temp1\"} 1" "$out/hot.txt"'
check "every PC is a target of Prometheus and answers its scrape" \
    wait_for 30 eval '[ "$(query "$prom" "count(up == 1)" | cut -d" " -f2)" = "$pcs" ]'
check "the exporter_down PCs stop answering: up 0 for exactly them" \
    wait_for 30 eval '[ "$(query "$prom" "up == 0" | sed -E "s/.*instance=([^,]*).*/\1/" | sort)" = "$(of_role exporter_down | sort)" ]'

# ---- the recording rules, on Prometheus and through vmalert on VictoriaMetrics

# The latched PC: its temp2 reading is back, its bit still set: a warning.
severity_expected=$(expect_by_instance hot=4 fan_stopped=4 latched=2 driver_gone=1 exporter_down=5 0)
{
    for t in $(of_role hot); do echo "$t temp1 4"; done
    for t in $(of_role fan_stopped); do echo "$t fan2 4"; done
    for t in $(of_role latched); do echo "$t temp2 2"; done
} | sort >"$work/not_ok.expected"
n() { of_role "$1" | grep -c .; }
# shellcheck disable=SC2034 # read in the checks' eval
not_ok_expected=$(cat "$work/not_ok.expected")
# shellcheck disable=SC2034
counts_expected=$(printf '%s\n' "critical $(($(n hot) + $(n fan_stopped)))" "fault 0" \
    "not reporting $(n exporter_down)" "ok $((pcs - $(grep -c . "$work/roles")))" \
    "unknown $(n driver_gone)" "warning $(n latched)" | sort)
# shellcheck disable=SC2034 # read in the checks' eval
up_expected=$(expect_by_instance driver_gone=0 exporter_down=-1 1)
for store in Prometheus VictoriaMetrics; do
    base=$prom
    [ $store = Prometheus ] || base=$vm
    check "$store: instance:zq_state_severity:max ranks every PC as its board says" \
        wait_for 40 eval '[ "$(by_instance "$base" "instance:zq_state_severity:max")" = "$severity_expected" ]'
    severity=$(by_instance "$base" "instance:zq_state_severity:max")
    [ "$severity" = "$severity_expected" ] || diff <(echo "$severity_expected") <(echo "$severity") | head -n 10 | sed 's/^/  /'
    check "$store: instance:zq_up:max is 1, 0 for the driver gone, -1 for the exporters down" \
        wait_for 20 eval '[ "$(by_instance "$base" "instance:zq_up:max")" = "$up_expected" ]'
    check "$store: zq_not_ok_severity holds exactly the items not ok: temp1 of the hot PCs, fan2 of the stopped fans (4), temp2 of the latched PC (2)" \
        eval '[ "$(query "$base" "zq_not_ok_severity" | sed -E "s/(^|.*,)instance=([^,]*).*,sensor=([^, ]*).* /\\2 \\3 /" | sort)" = "$not_ok_expected" ]'
    check "$store: fleet:zq_pcs:count counts the PCs in each state" \
        wait_for 20 eval '[ "$(query "$base" "fleet:zq_pcs:count" | sed -E "s/.*state=//" | sort)" = "$counts_expected" ]'
    counts=$(query "$base" "fleet:zq_pcs:count" | sed -E "s/.*state=//" | sort)
    [ "$counts" = "$counts_expected" ] || diff <(echo "$counts_expected") <(echo "$counts") | sed 's/^/  /'
    # The fleet's 10 of each, of 100 PCs: the hot PCs (85 °C and more,
    # their limit 70) among the 10 hottest and the only ones past their
    # threshold, the stopped fans among the 10 slowest and the only ones
    # at 0.
    # record|the PCs it singles out|their role|what they are
    # shellcheck disable=SC2034 # filter is read in the check's eval
    while IFS='|' read -r record filter role what; do
        check "$store: $record holds 10 PCs, $what exactly the $role PCs" \
            eval '[ "$(query "$base" "count($record)" | cut -d" " -f2)" = 10 ] &&
                  [ "$(by_instance "$base" "$record $filter" | cut -d" " -f1)" = "$(of_role "$role" | sort)" ]' </dev/null
    done <<'TENS'
instance:zq_board_hottest_celsius:top10|>= 85|hot|at 85 °C or more
instance:zq_board_temp_headroom_celsius:bottom10|< 0|hot|negative on
instance:zq_board_slowest_fan_rpm:bottom10|== 0|fan_stopped|at 0
TENS
done

# ---- the alerts -----------------------------------------------------------------

{
    for t in $(of_role hot); do echo "ZqTemperatureHigh $t temp1"; done
    for t in $(of_role fan_stopped); do echo "ZqFanSlow $t fan2"; done
    for t in $(of_role latched); do echo "ZqAlarmLatched $t -" && echo "ZqWarning $t temp2"; done
    for t in $(of_role driver_gone); do echo "ZqMonitorDown $t -"; done
    for t in $(of_role exporter_down); do echo "ZqExporterDown $t -"; done
} | sort >"$work/alerts.expected"
# firing_set URL NAME_FIELD: "alertname instance sensor" of every firing alert.
firing_set() {
    curl -fsS --max-time 10 "$1" 2>/dev/null |
        jq -r --arg n "$2" '.data.alerts[] | select(.state == "firing")
            | "\(if $n == "" then .labels.alertname else .[$n] end) \(.labels.instance) \(.labels.sensor // "-")"' |
        sort
}
for store in Prometheus vmalert; do
    url=$prom/api/v1/alerts field=""
    [ $store = Prometheus ] || { url=http://127.0.0.1:$vmalert_port/api/v1/alerts field=name; }
    check "$store: exactly the expected alerts fire ($(wc -l <"$work/alerts.expected") of them: hot, fan stopped, latched, driver gone, exporter down)" \
        wait_for 40 eval '[ "$(firing_set "$url" "$field")" = "$(cat "$work/alerts.expected")" ]'
    firing_set "$url" "$field" >"$work/alerts.$store"
    diff "$work/alerts.expected" "$work/alerts.$store" | head -n 10 | sed 's/^/  /'
    # The summaries' templates as each one expands them: the threshold
    # that judged (the board's limit 70, no critical range configured,
    # through the query's "or ... unless"), a stopped fan, and the readings
    # of ZqAlarmLatched (a query, sortByLabel, range with else): the latched
    # PC's temp2, the only reading whose count rose (the few PCs with old
    # episodes name none). A hot PC's reading (85 to 89) shows as N.
    summaries=$(curl -fsS --max-time 10 "$url" 2>/dev/null |
        jq -r --arg n "$field" '.data.alerts[] | select(.state == "firing")
            | (if $n == "" then .labels.alertname else .[$n] end) as $name
            | select($name | test("ZqTemperatureHigh|ZqFanSlow|ZqAlarmLatched"))
            | "\($name) \(.annotations.summary)"' | sed -E 's/ at 8[5-9] °C/ at N °C/' | sort)
    # shellcheck disable=SC2034 # read in the check's eval
    summaries_expected=$({
        for t in $(of_role hot); do echo "ZqTemperatureHigh $t: temp1 at N °C, above its critical threshold of 70 °C"; done
        for t in $(of_role fan_stopped); do echo "ZqFanSlow $t: fan2 at 0 rpm, stopped"; done
        for t in $(of_role latched); do
            echo "ZqAlarmLatched $t: temp2 went past the board's limit in the last 15 minutes (recorded and cleared by zqmon)"
        done
    } | sort)
    check "$store: the summaries name the board's limit of the hot PCs, the stopped fans, the latched PC's temp2" \
        eval '[ "$summaries" = "$summaries_expected" ]'
    [ "$summaries" = "$summaries_expected" ] ||
        diff <(echo "$summaries_expected") <(echo "$summaries") | head -n 10 | sed 's/^/  /'
done

# ---- every dashboard query, as Grafana sends it ---------------------------------

# The last minute at Grafana's steps for a 1 s scrape: long enough to hold
# the alerts and the latch, short enough to be the fleet's own data. The
# one PC (and the per-PC rows of All) is a hot one: every panel, its
# alerts and the table of PCs not ok included, has something to show,
# but for the fleet's recorded 10s: with one PC chosen they show that PC
# where it is among the fleet's 10 (the hot PC is among the hottest) and
# nothing where it is not, its part of All's answer. Both ask for the
# same minute, ending a few seconds back, so that both see the same
# samples. A panel with a step of a minute has its last point at the last
# whole minute: a minute of data before it.
left=$((prom_started + 70 - SECONDS))
[ "$left" -le 0 ] || sleep "$left"
for store in Prometheus VictoriaMetrics; do
    base=$prom
    [ $store = Prometheus ] || base=$vm
    end=$(($(date +%s) - 5))
    for pc in all "$first_hot"; do
        empty=() bad=() outside=() n=0
        while read -r q; do
            n=$((n + 1))
            read -r code _ results _ < <(run_query "$base" "$q" "$end")
            [ "$results" != - ] || results=0
            what="$(jq -r '"\(.panel) \(.ref)"' <<<"$q")"
            [ "$pc" != all ] || cp "$work/answer.json" "$work/answer-all-$n.json"
            if [ "$code" != 200 ]; then
                bad+=("$what: HTTP $code $(head -c 200 "$work/answer.json")")
            elif [ "$pc" != all ] && jq -e '.expr // "" | test(":(top|bottom)[0-9]+[{]")' <<<"$q" >/dev/null; then
                want=$(jq --arg pc "$pc" '[.data.result[] | select(.metric.instance == $pc)] | length' \
                    "$work/answer-all-$n.json")
                if [ "$results" != "$want" ]; then
                    empty+=("$what: $results series, All's answer $want of $pc")
                elif [ "$want" = 0 ]; then
                    outside+=("$what")
                fi
            elif [ "$results" -eq 0 ]; then
                empty+=("$what")
            fi
        done < <(dashboard_queries --instance "$pc" --pc "$first_hot" --range 60 --scrape 1)
        label=$([ "$pc" = all ] && echo "All PCs" || echo "one PC")
        check "$store, $label: the dashboard's $n queries and lookups answer 200" test ${#bad[@]} -eq 0
        for b in "${bad[@]}"; do echo "  $b"; done
        if [ "$pc" = all ]; then
            check "$store, $label: every one of them returns data" test ${#empty[@]} -eq 0
        else
            check "$store, $label: every one of them returns data, the fleet's 10s the PC's part of All's answer" \
                test ${#empty[@]} -eq 0
            for o in "${outside[@]}"; do echo "  $first_hot not among the fleet's 10: $o"; done
        fi
        for e in "${empty[@]}"; do echo "  empty: $e"; done
    done
done

check "VictoriaMetrics holds the fleet's raw series through remote write (up of every PC)" \
    eval '[ "$(query "$vm" "count(last_over_time(up[1m]))" | cut -d" " -f2)" = "$pcs" ]'

finish
