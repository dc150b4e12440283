#!/usr/bin/env bash
# The exporter's figures under Wine: `zqmon watch --listen` against the
# simulated driver, loaded from this machine (bench/loadgen.py, clients on
# kept-alive connections to 127.0.0.1): requests per second for /metrics
# and /api/v1/status, the driver requests per round while that runs (one
# round's worth: the HTTP side never reads the board), and zqmon's working
# set. A benchmark, not a test: it prints figures for bench/README.md and
# its exit status says only whether it ran.
#
#   bench/exporter.sh [BUILD_DIR] [SECONDS] [CLIENTS]   (build/mingw-i686, 10, 8)
#
# Working folder build/tests/bench-exporter (its Wine prefix is kept).
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
seconds=${2:-10}
clients=${3:-8}
interval=1
suite_init bench-exporter
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools wine python3 curl
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh" # start_server, http_ok, stop by pid

start_session
sim reset
if ! start_server zqmon /metrics env WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" watch \
    --listen 127.0.0.1:@PORT@ --interval "$interval"; then
    fail "zqmon watch --listen starts (see $work/zqmon.log)"
    finish
fi
zq_port=$port
zq_pid=${server_pids[-1]}

# requests: the library requests the driver has received (zqsimctl stats).
requests() { sim stats && sed -n 's/^requests\.[A-Za-z]*=//p' "$work/sim.out" | awk '{n += $1} END {print n + 0}'; }

sleep 2
idle_start=$(requests) && sleep 5 && idle=$((($(requests) - idle_start) / 5))
echo "idle: $idle driver requests per ${interval}-second round"
for path in /metrics /api/v1/status; do
    before=$(requests)
    started=$(date +%s%N)
    python3 "$repo/bench/loadgen.py" "$zq_port" "$path" "$clients" "$seconds"
    took_ms=$((($(date +%s%N) - started) / 1000000))
    sent=$(($(requests) - before))
    echo "  driver requests meanwhile: $sent in $took_ms ms," \
        "$((sent * interval * 1000 / took_ms)) per round"
done
rss=$(sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$zq_pid/status" 2>/dev/null)
echo "zqmon's resident set (working set) after the load: ${rss:-unknown}"
pass "the exporter benchmark ran"
finish
