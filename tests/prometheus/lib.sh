# shellcheck shell=bash
# Sourced by the Prometheus tests: servers on free ports of 127.0.0.1,
# started here and stopped by process id on every way out (at_exit of
# tests/lib/suite.sh), and queries of the running Prometheus.

server_pids=()
at_exit stop_servers

# The zqmon a suite starts in the background sets zqmon_pid; stop_zqmon
# ends it with kill -9 (no orderly stop, as a crash or a hang would end
# it), also on every way out.
zqmon_pid=""
stop_zqmon() {
    if [ -n "$zqmon_pid" ]; then
        kill -9 "$zqmon_pid" 2>/dev/null
        wait "$zqmon_pid" 2>/dev/null
        zqmon_pid=""
    fi
}
at_exit stop_zqmon

stop_servers() {
    local p
    for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${server_pids[@]}"; do
        # bounded: a server that ignores TERM for 10 s is killed
        for _ in $(seq 1 40); do kill -0 "$p" 2>/dev/null || break; sleep 0.25; done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    server_pids=()
}

http_ok() { curl -fsS --max-time 2 -o /dev/null "$1" 2>/dev/null; }

# start_server NAME URL_PATH COMMAND... (the command's @PORT@ is replaced
# by a free port): starts it in the background with its output in
# $work/NAME.log, waits until URL_PATH answers, and sets $port. Up to
# three ports are tried.
# shellcheck disable=SC2154 # work is suite_init's (tests/lib/suite.sh)
start_server() {
    local name=$1 path=$2 arg pid
    shift 2
    for _ in 1 2 3; do
        port=$(free_port)
        local cmd=()
        for arg in "$@"; do cmd+=("${arg//@PORT@/$port}"); done
        "${cmd[@]}" >"$work/$name.log" 2>&1 &
        pid=$!
        server_pids+=("$pid")
        if wait_for 20 http_ok "http://127.0.0.1:$port$path"; then
            return 0
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    return 1
}

# start_servers TEXTDIR RULE_FILE...: node_exporter's textfile collector on
# TEXTDIR and a Prometheus that scrapes it (start_prometheus). Sets
# $node_port and $prom_port; a server that does not start fails the suite,
# which then finishes.
start_servers() {
    local textdir=$1
    shift
    if ! start_server node-exporter /metrics prometheus-node-exporter \
        --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$textdir" --web.listen-address=127.0.0.1:@PORT@; then
        fail "node_exporter starts on 127.0.0.1 (see $work/node-exporter.log)"
        finish
    fi
    node_port=$port
    start_prometheus "127.0.0.1:$node_port" "$@"
    echo "node_exporter on 127.0.0.1:$node_port, Prometheus on 127.0.0.1:$prom_port"
}

# start_prometheus TARGET RULE_FILE...: a Prometheus that scrapes TARGET
# (HOST:PORT) every second as job zq, instance pc1, with the rule files
# (names in $work). Sets $prom_port; one that does not start fails the
# suite, which then finishes.
start_prometheus() {
    local target=$1 rule_files
    shift
    rule_files=$(printf '%s, ' "$@")
    cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: [${rule_files%, }]
scrape_configs:
  - job_name: zq
    static_configs:
      - targets: ['$target']
        labels: {instance: pc1}
EOF
    if ! start_server prometheus /-/ready prometheus --config.file="$work/prometheus.yml" \
        --storage.tsdb.path="$work/tsdb" --web.listen-address=127.0.0.1:@PORT@; then
        fail "Prometheus starts on 127.0.0.1 (see $work/prometheus.log)"
        finish
    fi
    prom_port=$port
}

# prom_query EXPR: one line per series of an instant query,
# "{labels} value", sorted.
prom_query() {
    curl -fsS --max-time 5 "http://127.0.0.1:$prom_port/api/v1/query" \
        --data-urlencode "query=$1" 2>/dev/null |
        jq -r '.data.result[] | "\(.metric | del(.__name__) | to_entries | map("\(.key)=\(.value)") | join(",")) \(.value[1])"' |
        sort
}

# prom_value EXPR: the value of an instant query with one result, else empty.
prom_value() {
    local out
    out=$(prom_query "$1")
    [ "$(echo "$out" | grep -c .)" -eq 1 ] && echo "${out##* }"
}

prom_is() { [ "$(prom_value "$1")" = "$2" ]; }
prom_empty() { [ -z "$(prom_query "$1")" ]; }

# firing ALERTNAME [LABEL=VALUE]: the alert fires, as /api/v1/alerts lists it.
firing() {
    local name=$1 match=${2:-}
    curl -fsS --max-time 5 "http://127.0.0.1:$prom_port/api/v1/alerts" 2>/dev/null |
        jq -e --arg n "$name" --arg m "$match" '
            [.data.alerts[] | select(.labels.alertname == $n and .state == "firing")
             | select($m == "" or (.labels[($m | split("=")[0])] == ($m | split("=")[1])))]
            | length > 0' >/dev/null
}
