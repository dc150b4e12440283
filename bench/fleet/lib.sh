# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154 # sets the callers' ports; work, repo, port: suite.sh's and start_server's
# Sourced by the fleet check (tests/fleet/run.sh) and the fleet benchmark
# (bench/fleet/run.sh), after tests/lib/suite.sh and tests/prometheus/lib.sh
# (start_server, stop_servers): the simulated fleet, a Prometheus scraping it,
# VictoriaMetrics fed by its remote write, vmalert with the rules on top, all
# on 127.0.0.1 and free ports, each stopped by process id on every way out.
# $work is the folder of everything they write.

fleet_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fleet_pids=()

stop_fleet() {
    local p
    for p in "${fleet_pids[@]}"; do stop_tree "$p"; done
    fleet_pids=()
}
at_exit stop_fleet

# One process serves at most this many PCs: a listener and a connection
# each, within an open-file limit of 20,000.
fleet_per_process=${ZQ_FLEET_PER_PROCESS:-8000}

# start_fleet ZQ_FLEET PCS [SERVE OPTIONS...]: the fleet on 127.16.0.1 and
# up, every PC on one free port, in processes of $fleet_per_process PCs;
# their file_sd targets in $work/targets-K.json (fleet_targets lists them),
# their logs $work/fleet-K.log. Sets $fleet_port. Up to three ports are
# tried, or only $fleet_port_wanted when set.
start_fleet() {
    local exe=$1 pcs=$2 tries=(1 2 3) k first ok
    shift 2
    [ -z "${fleet_port_wanted:-}" ] || tries=(1)
    for _ in "${tries[@]}"; do
        fleet_port=${fleet_port_wanted:-$(free_port)}
        rm -f "$work"/targets-*.json
        k=0 ok=1
        for ((first = 0; first < pcs; first += fleet_per_process)); do
            "$exe" serve --pcs "$pcs" --first "$first" \
                --count $((first + fleet_per_process < pcs ? fleet_per_process : pcs - first)) \
                --port "$fleet_port" --targets "$work/targets-$k.json" "$@" >"$work/fleet-$k.log" 2>&1 &
            fleet_pids+=($!)
            k=$((k + 1))
        done
        for ((k = 0; k < ${#fleet_pids[@]}; k++)); do
            wait_for 60 eval 'grep -q "^listening" "$work/fleet-$k.log" || ! kill -0 ${fleet_pids[$k]} 2>/dev/null' &&
                grep -q "^listening" "$work/fleet-$k.log" || ok=0
        done
        [ "$ok" -eq 0 ] || return 0
        cat "$work"/fleet-*.log >&2
        stop_fleet
    done
    return 1
}

# fleet_targets: every PC's address:port, in order.
fleet_targets() {
    local k=0
    while [ -f "$work/targets-$k.json" ]; do
        jq -r '.[0].targets[]' "$work/targets-$k.json"
        k=$((k + 1))
    done
}

# write_prometheus_config INTERVAL [REMOTE_WRITE_URL] (rule files in
# $prom_rules, names in $work): the fleet's file_sd targets as job zq.
# The remote write leaves out what the rules make (recorded series, ALERTS):
# on the remote store vmalert makes them from the raw series.
write_prometheus_config() {
    local interval=$1 remote=${2:-}
    {
        echo "global:"
        echo "  scrape_interval: $interval"
        echo "  scrape_timeout: $interval"
        echo "  evaluation_interval: $interval"
        echo "rule_files: [${prom_rules:-}]"
        echo "scrape_configs:"
        echo "  - job_name: zq"
        echo "    file_sd_configs:"
        echo "      - files: ['$work/targets-*.json']"
        echo "        refresh_interval: 5s"
        if [ -n "$remote" ]; then
            echo "remote_write:"
            echo "  - url: $remote"
            echo "    write_relabel_configs:"
            echo "      - source_labels: [__name__]"
            echo "        regex: 'ALERTS|ALERTS_FOR_STATE|.+:.+'"
            echo "        action: drop"
            echo "    queue_config: {batch_send_deadline: 1s}"
        fi
    } >"$work/prometheus.yml"
}

# start_fleet_prometheus [OPTIONS...]: Prometheus on $work/prometheus.yml,
# its data in $work/tsdb. Sets $prom_port and $prom_pid.
start_fleet_prometheus() {
    if ! start_server prometheus /-/ready prometheus --config.file="$work/prometheus.yml" \
        --storage.tsdb.path="$work/tsdb" --web.listen-address=127.0.0.1:@PORT@ "$@"; then
        return 1
    fi
    prom_port=$port
    prom_pid=${server_pids[-1]}
}

# start_vm [OPTIONS...]: single-node VictoriaMetrics, its data in $work/vm.
# Queries see the newest samples at once (no latency offset), as a check
# needs. Sets $vm_port and $vm_pid.
start_vm() {
    if ! start_server victoria-metrics /health victoria-metrics \
        -httpListenAddr=127.0.0.1:@PORT@ -storageDataPath="$work/vm" -retentionPeriod=1 \
        -search.latencyOffset=1s "$@"; then
        return 1
    fi
    vm_port=$port
    vm_pid=${server_pids[-1]}
}

# start_vmalert INTERVAL RULE_FILE...: vmalert reading VictoriaMetrics,
# writing its recorded series and ALERTS back into it. Its notifier is a
# port nothing listens on: the alerts are read from vmalert's own API.
# Sets $vmalert_port.
start_vmalert() {
    local interval=$1 rules=() f
    shift
    for f in "$@"; do rules+=("-rule=$work/$f"); done
    if ! start_server vmalert /health vmalert -httpListenAddr=127.0.0.1:@PORT@ \
        -datasource.url="http://127.0.0.1:$vm_port" -remoteWrite.url="http://127.0.0.1:$vm_port" \
        -remoteRead.url="http://127.0.0.1:$vm_port" -notifier.url="http://127.0.0.1:$(free_port)" \
        -evaluationInterval="$interval" "${rules[@]}"; then
        return 1
    fi
    vmalert_port=$port
}

# dashboard_queries ARGS...: the dashboard's queries (bench/fleet/queries.py).
dashboard_queries() {
    python3 "$fleet_lib/queries.py" "$repo/contrib/grafana/zq_ioc.dashboard.json" "$@"
}

# run_query BASE_URL JSON_LINE END: the query of one line of
# dashboard_queries ending at END (Unix seconds), as Grafana sends it, with
# Prometheus' statistics asked for; its answer in $work/answer.json. Prints
# "HTTP_STATUS SECONDS RESULTS POINTS PEAK_SAMPLES" ("-" for what the answer
# does not hold).
run_query() {
    local base=$1 end=$3 kind range step label match expr start status
    IFS=$'\x1f' read -r -d '' kind range step label match expr < <(jq -j \
        '[.kind, .range, (.step // 0), (.label // ""), (.match // ""), (.expr // "")] | join("\u001f"), "\u0000"' <<<"$2")
    start=$(awk -v e="$end" -v r="$range" 'BEGIN { printf "%.3f", e - r }')
    local curl=(curl -sS --max-time 120 -o "$work/answer.json" -w '%{http_code} %{time_total}')
    case $kind in
    labels)
        status=$("${curl[@]}" -G "$base/api/v1/label/$label/values" \
            --data-urlencode "match[]=$match" \
            --data-urlencode "start=$start" --data-urlencode "end=$end")
        ;;
    instant)
        status=$("${curl[@]}" "$base/api/v1/query" --data-urlencode "query=$expr" \
            --data-urlencode "time=$end" --data-urlencode "stats=all")
        ;;
    range)
        # Grafana aligns the range to the step.
        start=$(awk -v s="$start" -v p="$step" 'BEGIN { printf "%.3f", int(s / p) * p }')
        status=$("${curl[@]}" "$base/api/v1/query_range" --data-urlencode "query=$expr" \
            --data-urlencode "start=$start" --data-urlencode "end=$end" \
            --data-urlencode "step=$step" --data-urlencode "stats=all")
        ;;
    esac
    [ -n "$status" ] || status="000 0"
    echo "$status $(jq -r 'if .status == "success" then
        (.data | if type == "array" then length
                 else (.result | length) end | tostring) + " " +
        (.data | if type == "array" then "-"
                 else ([.result[] | (.values // [.value]) | length] | add // 0 | tostring) end) + " " +
        (.data | if type == "object" then (.stats.samples.peakSamples // "-") else "-" end | tostring)
        else "- - -" end' "$work/answer.json" 2>/dev/null || echo "- - -")"
}
