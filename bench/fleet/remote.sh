#!/usr/bin/env bash
# The remote store at a fleet's size: N simulated PCs (zq_fleet) scraped
# every 15 s by vmagent (VictoriaMetrics' scraping agent, as a site's
# Prometheus in agent mode would; one a 8,000 PCs), written into one VictoriaMetrics, where
# vmalert runs the shipped recording and alert rules (its copy of them,
# contrib/victoriametrics); then the dashboard's queries on it over what it
# holds. No history: the store is measured as it fills.
#
#   bench/fleet/remote.sh [PCS [SECONDS]]    (default 50000 PCs, 300 s live)
#
# Prints the store's series, the memory of VictoriaMetrics and vmagent,
# vmagent's scrape durations, vmalert's group evaluation times, and each
# query's status and latency. Environment: ZQ_FLEET_BUILD (default
# build/fz-fleet), ZQ_FLEET_MAX_RSS (MB; a server above it stops the run,
# default 8000). Loopback only; everything stopped by process id on every
# way out and its data removed. A benchmark, not a test.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pcs=${1:-50000}
live=${2:-300}
build=$(realpath -m "${ZQ_FLEET_BUILD:-$repo/build/fz-fleet}")
max_rss=${ZQ_FLEET_MAX_RSS:-8000}
case $pcs$live$max_rss in *[!0-9]*)
    echo "bench/fleet/remote.sh: PCS, SECONDS and ZQ_FLEET_MAX_RSS are whole numbers" >&2
    exit 2
    ;;
esac

# shellcheck source=tests/lib/suite.sh
. "$repo/tests/lib/suite.sh"
suite_init fleet-remote
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"
# shellcheck source=bench/fleet/lib.sh
. "$repo/bench/fleet/lib.sh"
remove_data() { rm -rf "$work/vm" "$work"/vmagent-data*; }
at_exit remove_data
require_tools cmake victoria-metrics vmagent vmalert curl jq python3

echo "== building zq_fleet (Release, $build)"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 &&
    cmake --build "$build" -j 6 --target zq_fleet >"$work/build.log" 2>&1; }; then
    tail -n 20 "$work/build.log" >&2
    exit 1
fi

rss() { ps -o rss= -p "$1" 2>/dev/null | awk '{ printf "%d", $1 / 1024 }'; }
# agents_rss: the vmagents' resident memory together, in MB.
agents_rss() { ps -o rss= -p "$(IFS=,; echo "${agent_pids[*]}")" 2>/dev/null | awk '{ s += $1 } END { printf "%d", s / 1024 }'; }

start_vm -memory.allowedPercent=30 || { echo "VictoriaMetrics does not start" >&2; exit 1; }
vm=http://127.0.0.1:$vm_port
change=$((live / 3))
if ! start_fleet "$build/bench/fleet/zq_fleet" "$pcs" --down-after "$change" \
    --latch-after "$change" --interval 15 --max-seconds $((live + 3600)); then
    echo "the fleet does not listen:" >&2
    cat "$work"/fleet-*.log >&2
    exit 1
fi
# One vmagent a process of the fleet (8,000 PCs at most), as one scraper a
# site: a process holds no more connections than its open-file limit
# (20,000 here) allows.
agent_pids=() agent_ports=()
for ((k = 0; k < ${#fleet_pids[@]}; k++)); do
    cat >"$work/scrape-$k.yml" <<EOF
global:
  scrape_interval: 15s
  scrape_timeout: 15s
scrape_configs:
  - job_name: zq
    file_sd_configs:
      - files: ['$work/targets-$k.json']
EOF
    if ! start_server "vmagent-$k" /health vmagent -httpListenAddr=127.0.0.1:@PORT@ \
        -promscrape.config="$work/scrape-$k.yml" -remoteWrite.url="$vm/api/v1/write" \
        -remoteWrite.tmpDataPath="$work/vmagent-data-$k" -promscrape.suppressScrapeErrors; then
        echo "vmagent does not start" >&2
        exit 1
    fi
    agent_ports+=("$port") agent_pids+=("${server_pids[-1]}")
done
cp "$repo/contrib/prometheus/zq_ioc.recording.yml" "$work/recording.yml"
sed -e 's/\bincrease(/increase_prometheus(/g' -e '/^ *keep_firing_for:/d' \
    "$repo/contrib/prometheus/zq_ioc.rules.yml" >"$work/rules.vm.yml"
start_vmalert 15s recording.yml rules.vm.yml || { echo "vmalert does not start" >&2; exit 1; }
echo "== $pcs PCs on 127.16.0.1.. port $fleet_port; vmagent, VictoriaMetrics, vmalert on 127.0.0.1; $live s"

started=$SECONDS since=$(date +%s) peak_vm=0 peak_agent=0 stopped=""
while [ $((SECONDS - started)) -lt "$live" ]; do
    sleep 15
    a=$(rss "$vm_pid") b=$(agents_rss)
    [ -n "$a" ] && [ "$a" -gt "$peak_vm" ] && peak_vm=$a
    [ -n "$b" ] && [ "$b" -gt "$peak_agent" ] && peak_agent=$b
    printf '  %4d s: VictoriaMetrics %s MB, vmagent %s MB, series %s\n' $((SECONDS - started)) "$a" "$b" \
        "$(curl -fsS --max-time 30 "$vm/api/v1/series/count" | jq -r '.data[0]')"
    m=$(rss "$vm_pid")
    if [ -n "$m" ] && [ "$m" -gt "$max_rss" ]; then stopped="VictoriaMetrics at $m MB"; fi
    for p in "${agent_pids[@]}"; do
        kill -0 "$p" 2>/dev/null || stopped="a vmagent ended (see $work/vmagent-*.log)"
    done
    if [ -n "$stopped" ]; then
        echo "STOPPED: $stopped, above ZQ_FLEET_MAX_RSS=$max_rss MB"
        break
    fi
done

metrics() { curl -fsS --max-time 10 "$1/metrics"; }
{
    echo
    echo "== figures: $pcs PCs, $((SECONDS - started)) s live, VictoriaMetrics $(dpkg-query -W -f='${Version}' victoria-metrics 2>/dev/null)"
    echo "series: $(curl -fsS --max-time 60 "$vm/api/v1/series/count" | jq -r '.data[0]')"
    echo "VictoriaMetrics RSS: $(rss "$vm_pid") MB now, $peak_vm MB at most; ${#agent_pids[@]} vmagents $(agents_rss) MB now, $peak_agent MB at most together"
    echo "rows ingested: $(metrics "$vm" | awk '/^vm_rows_inserted_total\{/ { s += $2 } END { printf "%d", s }')"
    echo "vmagent scrape duration: $(for p in "${agent_ports[@]}"; do metrics "http://127.0.0.1:$p"; done |
        awk '/^vm_promscrape_scrape_duration_seconds_(sum|count)/ { if ($1 ~ /sum/) s += $2; else c += $2 }
             END { if (c > 0) printf "%.4f s mean over %d scrapes", s / c, c }')"
    echo "vmalert groups (mean evaluation seconds):$(metrics "http://127.0.0.1:$vmalert_port" |
        awk -F'[{}" ]+' '/^vmalert_iteration_duration_seconds_(sum|count)\{/ {
             for (i = 1; i < NF; i++) if ($i == "group=") g = $(i + 1)
             if ($1 ~ /sum/) s[g] = $NF; else c[g] = $NF }
             END { for (g in s) if (c[g] > 0) printf " %s %.3f;", g, s[g] / c[g] }')"
} | tee "$work/figures.txt"

end=$(date +%s)
pc=$("$build/bench/fleet/zq_fleet" roles --pcs "$pcs" --port "$fleet_port" | awk '$2 == "hot" { print $1; exit }')
for which in all "$pc"; do
    echo
    echo "== the dashboard on VictoriaMetrics over its $((end - since + 30)) s, $([ "$which" = all ] && echo "All PCs" || echo "one PC") (status seconds series points)"
    while read -r q; do
        read -r code secs series points _ < <(run_query "$vm" "$q" "$end")
        printf '  %-52.52s %-2s %-7s %s %7.3f %7s %9s\n' "$(jq -r .panel <<<"$q")" \
            "$(jq -r .ref <<<"$q")" "$(jq -r .kind <<<"$q")" "$code" "$secs" "$series" "$points"
    done < <(dashboard_queries --instance "$which" --pc "$pc" --range $((end - since + 30)))
done | tee -a "$work/figures.txt"
cp "$work/figures.txt" "$build/fleet-remote-$pcs.txt"
echo
echo "figures kept in $build/fleet-remote-$pcs.txt"
