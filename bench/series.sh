#!/usr/bin/env bash
# How many series one PC costs Prometheus: `zqmon watch --listen` and its
# textfile under Wine against the simulated driver, counted on the board's
# start state and with alarms (temp1 hot, fan3 stopped, in3 latched, uin1
# latched, IDE hard errors, the watchdog programmed by --keepalive), and
# what node_exporter's textfile collector adds of its own when it serves
# the same file. A measurement, not a test: it prints figures for
# contrib/prometheus/README.md and its exit status says only whether it ran.
#
#   bench/series.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/bench-series.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init bench-series
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools wine curl
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh" # start_server, http_ok, stop by pid

start_session
rm -f "$WINEPREFIX/drive_c/ProgramData/zqmon/alarms.json"
sim reset
textdir=$WINEPREFIX/drive_c/zq/series
rm -rf "$textdir"
mkdir -p "$textdir"
if ! start_server zqmon /metrics env WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" watch \
    --listen 127.0.0.1:@PORT@ --textfile 'C:\zq\series' --interval 1 --keepalive 10; then
    fail "zqmon watch --listen starts (see $work/zqmon.log)"
    finish
fi
zq_port=$port
node_port=""
if command -v prometheus-node-exporter >/dev/null &&
    start_server node-exporter /metrics prometheus-node-exporter \
        --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$textdir" --web.listen-address=127.0.0.1:@PORT@; then
    node_port=$port
fi
# The same without its own process and Go figures, as a fleet that wants
# only the textfile runs it.
lean_port=""
if [ -n "$node_port" ] &&
    start_server node-lean /metrics prometheus-node-exporter --web.disable-exporter-metrics \
        --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$textdir" --web.listen-address=127.0.0.1:@PORT@; then
    lean_port=$port
fi

samples() { grep -c '^[a-z]' "$1"; } # series in one exposition body
count() { # count STATE: one line of figures
    sleep 3 # a few rounds
    curl -fsS --max-time 5 "http://127.0.0.1:$zq_port/metrics" -o "$work/metrics.$1"
    cp "$textdir/zq_ioc.prom" "$work/textfile.$1"
    local line
    line="$1: /metrics $(samples "$work/metrics.$1"), textfile $(samples "$work/textfile.$1")"
    if [ -n "$node_port" ]; then
        curl -fsS --max-time 5 "http://127.0.0.1:$node_port/metrics" -o "$work/node.$1"
        line+=", node_exporter's own beside it $(grep '^[a-z]' "$work/node.$1" | grep -vc '^zq_')"
    fi
    if [ -n "$lean_port" ]; then
        curl -fsS --max-time 5 "http://127.0.0.1:$lean_port/metrics" -o "$work/lean.$1"
        line+=" ($(grep '^[a-z]' "$work/lean.$1" | grep -vc '^zq_') with --web.disable-exporter-metrics)"
    fi
    echo "$line"
    echo "  by family: $(grep -o '^zq_[a-z_]*' "$work/metrics.$1" | uniq -c |
        awk '{printf "%s %s, ", $2, $1}' | sed 's/, $//')"
}

count start
sim set temp 9 85   # temp1 past its limit of 70
sim set fan 8 600   # fan3 stopped
sim set event 0 0x40 # in3 latched
sim set uin 1 5     # uin1 latches
sim set ide_hard 3
count alarms
pass "the series count ran"
finish
