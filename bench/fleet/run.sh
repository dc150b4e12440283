#!/usr/bin/env bash
# The fleet benchmark: N simulated PCs (zq_fleet, zqmon's own exposition)
# with HOURS of history, scraped every 15 s by a Prometheus of its own with
# the shipped recording and alert rules, then the dashboard's queries as
# Grafana sends them (All PCs, and one PC) over the whole history. Prints
# the head series, series per PC, Prometheus' memory, the scrape duration,
# each rule group's evaluation time and each query's status, latency and
# peak samples. With ZQ_FLEET_REMOTE=1 the Prometheus also writes into a
# VictoriaMetrics, where vmalert runs the rules, and the queries run there
# as well.
#
#   bench/fleet/run.sh [PCS [HOURS]]     (default 1000 PCs, 6 hours)
#
# The history is backfilled, not waited for: zq_fleet prints the scrapes
# of those hours as OpenMetrics, promtool turns them into blocks in
# Prometheus' data folder (in parts, ZQ_FLEET_JOBS at a time), promtool
# evaluates the recording rules (those of both files) over them into more
# blocks; for the remote
# store the same text is imported into VictoriaMetrics and vmalert replays
# the recording rules. Then the live part: ZQ_FLEET_LIVE seconds (default
# 240) of real 15 s scrapes and evaluations before anything is measured.
#
# Environment: ZQ_FLEET_BUILD (default build/fz-fleet, a Release build of
# zq_fleet made here), ZQ_FLEET_JOBS (promtool runs at a time, default 6),
# ZQ_FLEET_MAX_RSS (MB; a server above it stops the run, default 8000),
# ZQ_FLEET_REMOTE (1: VictoriaMetrics too). Loopback only: the fleet is on
# 127.16.0.1 and up, the servers on 127.0.0.1 and free ports; everything is
# stopped by process id on every way out and its data removed.
# Benchmarks, not tests: the exit status says only whether it ran.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pcs=${1:-1000}
hours=${2:-6}
build=$(realpath -m "${ZQ_FLEET_BUILD:-$repo/build/fz-fleet}")
jobs=${ZQ_FLEET_JOBS:-6}
live=${ZQ_FLEET_LIVE:-240}
max_rss=${ZQ_FLEET_MAX_RSS:-8000}
remote=${ZQ_FLEET_REMOTE:-0}
case $pcs$hours$jobs$live$max_rss in *[!0-9]*)
    echo "bench/fleet/run.sh: PCS, HOURS and the ZQ_FLEET_ numbers are whole numbers" >&2
    exit 2
    ;;
esac

# shellcheck source=tests/lib/suite.sh
. "$repo/tests/lib/suite.sh"
suite_init "fleet-bench-$pcs"
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"
# shellcheck source=bench/fleet/lib.sh
. "$repo/bench/fleet/lib.sh"
remove_data() { rm -rf "$work/tsdb" "$work/vm" "$work"/history-* "$work/rules-blocks" "$work/vmalert-replay"; }
at_exit remove_data
require_tools cmake prometheus promtool curl jq python3
[ "$remote" = 1 ] && require_tools victoria-metrics vmalert

echo "== building zq_fleet (Release, $build)"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 &&
    cmake --build "$build" -j 6 --target zq_fleet >"$work/build.log" 2>&1; }; then
    tail -n 20 "$work/build.log" >&2
    exit 1
fi
fleet_exe=$build/bench/fleet/zq_fleet

interval=15
now=$(date +%s)
to=$((now / interval * interval))
from=$((to - hours * 3600))
# The history's instance labels carry the port the fleet serves on later.
fleet_port=$(free_port)
fleet_port_wanted=$fleet_port
# The down PCs stop and the latched PC latches a third into the live part.
change=$((live / 3))
echo "== $pcs PCs on 127.16.0.1.. port $fleet_port, $hours h of history, $live s live"

# rss PID: resident memory in MB.
rss() { ps -o rss= -p "$1" 2>/dev/null | awk '{ printf "%d", $1 / 1024 }'; }
# over_limit PID NAME: the run ends when a server takes more than allowed.
over_limit() {
    local m
    m=$(rss "$1")
    if [ -n "$m" ] && [ "$m" -gt "$max_rss" ]; then
        echo "STOPPED: $2 at $m MB, above ZQ_FLEET_MAX_RSS=$max_rss MB" | tee -a "$work/figures.txt"
        return 0
    fi
    return 1
}

# ---- the history ------------------------------------------------------------------

mkdir -p "$work/tsdb"
# Parts of about 5 million samples: each part's text is on disk until its
# promtool run ends.
samples_per_pc=$(("$(wc -l < <("$fleet_exe" history --pcs "$pcs" --port "$fleet_port" \
    --from "$from" --to $((from + 1)) --first 0 --last 1))" * hours * 3600 / interval))
part=$((5000000 / samples_per_pc))
[ "$part" -ge 1 ] || part=1
started=$SECONDS
backfill_part() { # FIRST LAST
    local f=$work/history-$1.om
    "$fleet_exe" history --pcs "$pcs" --port "$fleet_port" --from "$from" --to "$to" \
        --first "$1" --last "$2" --latch-after $((to - from + change)) >"$f" && echo "# EOF" >>"$f" &&
        promtool tsdb create-blocks-from openmetrics -q "$f" "$work/tsdb" >"$f.log" 2>&1
    local rc=$?
    [ $rc -eq 0 ] || { echo "history of PCs $1..$2 failed:" >&2; cat "$f.log" >&2; }
    rm -f "$f"
    return $rc
}
# No server runs yet: wait -n waits for the parts alone.
running=0 failed_parts=0
for ((first = 0; first < pcs; first += part)); do
    backfill_part "$first" $((first + part < pcs ? first + part : pcs)) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed_parts=$((failed_parts + 1))
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed_parts=$((failed_parts + 1))
    running=$((running - 1))
done
[ "$failed_parts" -eq 0 ] || exit 1
echo "history: $((samples_per_pc * pcs)) samples of the PCs in $((SECONDS - started)) s ($part PCs a part)" |
    tee -a "$work/figures.txt"

cp "$repo/contrib/prometheus/zq_ioc.recording.yml" "$work/recording.yml"
cp "$repo/contrib/prometheus/zq_ioc.rules.yml" "$work/rules.yml"
# vmalert's copy of the alert rules (contrib/victoriametrics): Prometheus'
# increase() is MetricsQL's increase_prometheus(); vmalert 1.79 knows no
# keep_firing_for.
vmalert_copy() {
    sed -e 's/\bincrease(/increase_prometheus(/g' -e '/^ *keep_firing_for:/d' "$work/rules.yml" >"$work/rules.vm.yml"
}

# The recorded series of the history: promtool evaluates the recording rules
# against a Prometheus on the backfilled blocks (one without targets,
# allowed more samples a query, as the evaluation of a 2 h block at once
# takes). A rule reading another recorded series sees none in the history.
started=$SECONDS
printf 'global:\n  scrape_interval: 15s\n' >"$work/prometheus.yml"
if ! start_fleet_prometheus --query.max-samples=2000000000 --storage.tsdb.retention.time=2d; then
    echo "the backfill's Prometheus does not start" >&2
    exit 1
fi
promtool tsdb create-blocks-from rules --start "$from" --end "$to" --eval-interval 15s \
    --url "http://127.0.0.1:$prom_port" --output-dir "$work/rules-blocks" -q \
    "$work/recording.yml" "$work/rules.yml" >"$work/rules-backfill.log" 2>&1 ||
    { echo "the recording rules' backfill failed:" >&2; tail -n 5 "$work/rules-backfill.log" >&2; }
stop_servers
server_pids=()
mv "$work/rules-blocks"/* "$work/tsdb/" 2>/dev/null
echo "recorded series of the history in $((SECONDS - started)) s" | tee -a "$work/figures.txt"

if [ "$remote" = 1 ]; then
    start_vm -memory.allowedPercent=30 || { echo "VictoriaMetrics does not start" >&2; exit 1; }
    started=$SECONDS
    # The same scrapes into the remote store, straight from the simulator.
    # Streamed (curl -T -): the text of a part is never held whole.
    imports=()
    for ((first = 0; first < pcs; first += part * 4)); do
        "$fleet_exe" history --pcs "$pcs" --port "$fleet_port" --from "$from" --to "$to" \
            --first "$first" --last $((first + part * 4 < pcs ? first + part * 4 : pcs)) \
            --latch-after $((to - from + change)) --millis |
            curl -sS --max-time 3600 -X POST -T - "http://127.0.0.1:$vm_port/api/v1/import/prometheus" &
        imports+=($!)
        if [ ${#imports[@]} -ge "$jobs" ]; then
            wait "${imports[0]}"
            imports=("${imports[@]:1}")
        fi
    done
    for p in "${imports[@]}"; do wait "$p"; done
    curl -sS --max-time 60 "http://127.0.0.1:$vm_port/internal/force_flush" >/dev/null
    echo "VictoriaMetrics: history imported in $((SECONDS - started)) s" | tee -a "$work/figures.txt"
    started=$SECONDS
    vmalert_copy
    vmalert -rule="$work/recording.yml" -rule="$work/rules.vm.yml" -datasource.url="http://127.0.0.1:$vm_port" \
        -remoteWrite.url="http://127.0.0.1:$vm_port" -replay.timeFrom="$(date -u -d "@$from" +%FT%TZ)" \
        -replay.timeTo="$(date -u -d "@$to" +%FT%TZ)" -replay.maxDatapointsPerQuery=100000 \
        >"$work/vmalert-replay.log" 2>&1 ||
        { echo "vmalert's replay failed:" >&2; tail -n 5 "$work/vmalert-replay.log" >&2; }
    echo "VictoriaMetrics: recorded series of the history replayed in $((SECONDS - started)) s" |
        tee -a "$work/figures.txt"
fi

# ---- live ---------------------------------------------------------------------------

if ! start_fleet "$fleet_exe" "$pcs" --down-after "$change" --latch-after "$change" \
    --interval "$interval" --max-seconds $((live + 3600)); then
    echo "the fleet does not listen on port $fleet_port:" >&2
    cat "$work"/fleet-*.log >&2
    exit 1
fi
prom_rules="recording.yml, rules.yml"
write_prometheus_config 15s "$([ "$remote" = 1 ] && echo "http://127.0.0.1:$vm_port/api/v1/write")"
prom_log=$work/prometheus.log
if ! start_fleet_prometheus --storage.tsdb.retention.time=2d; then
    echo "Prometheus does not start:" >&2
    tail -n 5 "$prom_log" >&2
    exit 1
fi
prom=http://127.0.0.1:$prom_port
if [ "$remote" = 1 ]; then
    start_vmalert 15s recording.yml rules.vm.yml || { echo "vmalert does not start" >&2; exit 1; }
fi

metric() { # NAME_REGEX: the values of Prometheus' own metric, "labels value"
    curl -fsS --max-time 10 "$prom/metrics" 2>/dev/null | grep -E "^($1)[{ ]"
}
scalar() { # EXPR: one number
    curl -fsS --max-time 60 "$prom/api/v1/query" --data-urlencode "query=$1" 2>/dev/null |
        jq -r '.data.result[0].value[1] // "-"'
}

started=$SECONDS peak_rss=0 peak_vm=0
: >"$work/groups.txt"
while [ $((SECONDS - started)) -lt "$live" ]; do
    sleep 15
    m=$(rss "$prom_pid")
    [ -n "$m" ] && [ "$m" -gt "$peak_rss" ] && peak_rss=$m
    if [ "$remote" = 1 ]; then
        m=$(rss "$vm_pid")
        [ -n "$m" ] && [ "$m" -gt "$peak_vm" ] && peak_vm=$m
        over_limit "$vm_pid" VictoriaMetrics && break
    fi
    over_limit "$prom_pid" Prometheus && break
    curl -fsS --max-time 10 "$prom/api/v1/rules" 2>/dev/null |
        jq -r '.data.groups[] | "\(.name) \(.evaluationTime) \(.interval)"' >>"$work/groups.txt"
    printf '  %4d s: Prometheus %s MB, head series %s\n' $((SECONDS - started)) "$(rss "$prom_pid")" \
        "$(metric prometheus_tsdb_head_series | awk '{ print $2 }')"
done

{
    echo
    echo "== figures: $pcs PCs, $hours h of history, Prometheus $(prometheus --version 2>&1 | awk 'NR == 1 { print $3 }')"
    head=$(metric prometheus_tsdb_head_series | awk '{ print $2 }')
    echo "head series: $head"
    healthy=$(fleet_targets | head -n 1)
    echo "series per PC: $(scalar "scrape_samples_scraped{instance=\"$healthy\"}") scraped from a healthy PC; $(awk -v h="$head" -v n="$pcs" 'BEGIN { printf "%.1f", h / n }') head series per PC (the recorded series and up's included)"
    echo "Prometheus RSS: $(rss "$prom_pid") MB now, $peak_rss MB at most"
    echo "scrape duration: $(scalar "avg(scrape_duration_seconds{job=\"zq\"})") s mean, $(scalar "max(scrape_duration_seconds{job=\"zq\"})") s max"
    echo "rule groups (evaluation seconds over the live part: last, max; interval):"
    awk '{ last[$1] = $2; if ($2 > max[$1]) max[$1] = $2; iv[$1] = $3 }
         END { for (g in last) { printf "  %-22s %8.3f %8.3f  every %s s\n", g, last[g], max[g], iv[g]; sum += last[g] }
               printf "  %-22s %8.3f\n", "all groups, last", sum }' "$work/groups.txt"
    echo "slowest rules (last evaluation, seconds):"
    curl -fsS --max-time 10 "$prom/api/v1/rules" | jq -r '.data.groups[].rules[] | "\(.evaluationTime) \(.name)"' |
        sort -rn | head -n 8 | awk '{ printf "  %8.3f  %s\n", $1, $2 }'
    echo "missed rule iterations: $(metric prometheus_rule_group_iterations_missed_total | awk '{ s += $2 } END { print s + 0 }')"
    if [ "$remote" = 1 ]; then
        vm=http://127.0.0.1:$vm_port
        echo "VictoriaMetrics RSS: $(rss "$vm_pid") MB now, $peak_vm MB at most; series: $(curl -fsS --max-time 60 "$vm/api/v1/series/count" | jq -r '.data[0]')"
        echo "vmalert groups (mean evaluation seconds): $(curl -fsS --max-time 10 "http://127.0.0.1:$vmalert_port/metrics" |
            awk -F'[{}" ]+' '/^vmalert_iteration_duration_seconds_(sum|count)\{/ { for (i = 1; i < NF; i++) if ($i == "group=") g = $(i + 1); if ($1 ~ /sum/) s[g] = $NF; else c[g] = $NF }
                END { for (g in s) if (c[g] > 0) printf "%s %.3f; ", g, s[g] / c[g] }')"
    fi
} | tee -a "$work/figures.txt"

# ---- the dashboard's queries --------------------------------------------------------

end=$(date +%s)
# The one PC, also the per-PC rows of All: a hot one, whose panels all have
# something to show.
pc=$("$fleet_exe" roles --pcs "$pcs" --port "$fleet_port" | awk '$2 == "hot" { print $1; exit }')
stores=("Prometheus $prom")
[ "$remote" = 1 ] && stores+=("VictoriaMetrics http://127.0.0.1:$vm_port")
for s in "${stores[@]}"; do
    for which in all "$pc"; do
        echo
        echo "== $hours h of the dashboard on ${s%% *}, $([ "$which" = all ] && echo "All PCs" || echo "one PC") (status seconds series points peak-samples)"
        while read -r q; do
            read -r code secs series points peak < <(run_query "${s#* }" "$q" "$end")
            line=$(printf '  %-52.52s %-2s %-7s %s %7.3f %7s %9s %11s' "$(jq -r .panel <<<"$q")" \
                "$(jq -r .ref <<<"$q")" "$(jq -r .kind <<<"$q")" "$code" "$secs" "$series" "$points" "$peak")
            [ "$code" = 200 ] || line+="  $(jq -r '.error // empty' "$work/answer.json" 2>/dev/null | head -c 120)"
            echo "$line"
        done < <(dashboard_queries --instance "$which" --pc "$pc" --range $((hours * 3600)))
    done
done | tee -a "$work/figures.txt"
cp "$work/figures.txt" "$build/fleet-$pcs-${hours}h$([ "$remote" = 1 ] && echo -remote).txt"
echo
echo "figures kept in $build/fleet-$pcs-${hours}h$([ "$remote" = 1 ] && echo -remote).txt"
