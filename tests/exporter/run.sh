#!/usr/bin/env bash
# zqmon as an exporter under Wine against the simulated driver: one
# `zqmon watch --listen` on a free port of 127.0.0.1 serves /metrics, the
# JSON API, /healthz and the status page; curl reads them, hostile clients
# (hostile.py) try to break the server, headless Chromium loads the page,
# and a real Prometheus scrapes zqmon directly and fires the alert rules.
# One Wine prefix, one zqmon, one Prometheus; every server started here and
# stopped by process id on every way out. Ends with "N passed, N failed".
#
#   tests/exporter/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/exporter; the page's screenshots stay in its
# artifacts/ folder.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/wine.sh
. "$here/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init exporter
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools prometheus promtool curl jq wine chromium python3
# shellcheck source=tests/prometheus/lib.sh
. "$repo/tests/prometheus/lib.sh"

artifacts=$work/artifacts
mkdir -p "$artifacts"
interval=1
keepalive=5

start_session
# The alarm counters of an earlier run would carry on: each run from zero.
rm -f "$WINEPREFIX/drive_c/ProgramData/zqmon/alarms.json"
sim reset
textdir=$WINEPREFIX/drive_c/zq/textfile
rm -rf "$textdir"
mkdir -p "$textdir"

# start_zqmon: zqmon watch --listen on a free port (a lost race for it is
# exit 7: another port is tried), with the textfile beside it. Sets $zq_port.
start_zqmon() {
    for _ in 1 2 3; do
        zq_port=$(free_port)
        WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" watch --listen "127.0.0.1:$zq_port" \
            --textfile 'C:\zq\textfile' --interval "$interval" --keepalive "$keepalive" \
            </dev/null >>"$work/zqmon.out" 2>>"$work/zqmon.err" &
        zqmon_pid=$!
        wait_for 30 http_ok "http://127.0.0.1:$zq_port/metrics" && return 0
        stop_zqmon
    done
    return 1
}
if ! start_zqmon; then
    fail "zqmon watch --listen serves /metrics (see $work/zqmon.err)"
    finish
fi
url=http://127.0.0.1:$zq_port
echo "zqmon on $url"

# fetch NAME PATH [CURL ARGS]: the body in $out/NAME, the headers in $out/NAME.h.
fetch() {
    local name=$1 path=$2
    shift 2
    curl -sS --max-time 5 -D "$out/$name.h" -o "$out/$name" "$@" "$url$path" 2>"$out/$name.err"
}
header() { tr -d '\r' <"$out/$1.h" | sed -n "s/^$2: //Ip" | head -n 1; }
code() { tr -d '\r' <"$out/$1.h" | head -n 1 | cut -d' ' -f2; }

# ---- the endpoints ------------------------------------------------------------

fetch metrics /metrics
check "GET /metrics: 200, the exposition's content type" \
    eval '[ "$(code metrics)" = 200 ] && [ "$(header metrics Content-Type)" = "text/plain; version=0.0.4; charset=utf-8" ]'
promtool check metrics <"$out/metrics" >"$out/promtool.out" 2>&1
rc=$?
check "promtool check metrics accepts /metrics, no lint warnings" \
    eval '[ $rc -eq 0 ] && [ ! -s "$out/promtool.out" ]'
# The same round's text as the textfile: equal once both come from one round.
same_round() {
    fetch metrics /metrics && cmp -s "$out/metrics" "$textdir/zq_ioc.prom"
}
check "/metrics is byte for byte the textfile of the same round" wait_for 5 same_round
check "the security headers: nosniff, a policy that allows nothing, no caching" \
    eval '[ "$(header metrics X-Content-Type-Options)" = nosniff ] &&
          [ "$(header metrics Content-Security-Policy)" = "default-src '"'"'none'"'"'; frame-ancestors '"'"'none'"'"'" ] &&
          [ "$(header metrics Cache-Control)" = no-store ]'

fetch status /api/v1/status
check "GET /api/v1/status: the show --json document, valid against the schema, with its age" \
    eval '[ "$(code status)" = 200 ] && python3 "$repo/tests/zqmon/wine/json_valid.py" \
          "$repo/docs/zqmon.schema.json" "$out/status" && [ "$(header status Age)" -le 2 ] &&
          [ "$(jq -r .readings.temp1.value "$out/status")" = 40 ]'
# PRTG's HTTP Data Advanced sensor: the round's result, the one that
# `check --format prtg` prints for the same board.
prtg_ok() {
    python3 "$repo/tests/zqmon/wine/prtg_result.py" "$out/prtg" "$@" >"$out/prtg.check" 2>&1 ||
        { sed 's/^/  /' "$out/prtg.check"; return 1; }
}
fetch prtg /api/v1/prtg
check "GET /api/v1/prtg: 200, a PRTG result that the schema accepts, OK, temp1 40 with its limit" \
    eval '[ "$(code prtg)" = 200 ] && [ "$(header prtg Content-Type)" = application/json ] &&
          [ "$(header prtg Age)" -le 2 ] && prtg_ok "board state=0" "temp1 (temperature 1)=40" \
          "temp1 (temperature 1).limitmaxerror=70" "text~^ZQ OK - 16 items within limits$"'
same_prtg() {
    fetch prtg /api/v1/prtg && zq check --format prtg && cmp -s "$out/prtg" "$out/stdout"
}
check "/api/v1/prtg is byte for byte what check --format prtg prints for the same board" \
    wait_for 5 same_prtg
# Five seconds at a one-second interval: about five rounds (a round takes a
# little more than the interval, so a second is skipped now and then).
history_ok() {
    fetch history '/api/v1/history?seconds=5' || return 1
    local n
    n=$(jq ".rounds | length" "$out/history") && [ "$n" -ge 4 ] && [ "$n" -le 7 ] &&
        [ "$(jq .interval "$out/history")" = 1 ] &&
        [ "$(jq -r ".rounds[-1].values[9]" "$out/history")" = 40 ] &&
        [ "$(jq -r ".rounds[-1].states[9]" "$out/history")" = ok ]
}
check "GET /api/v1/history?seconds=5: the last rounds at the interval, temp1 40 and ok" \
    wait_for 10 history_ok
fetch healthz /healthz
check "GET /healthz: 200 ok while rounds succeed" \
    eval '[ "$(code healthz)" = 200 ] && [ "$(cat "$out/healthz")" = ok ]'
# HEAD on a raw connection: the answer ends with its headers.
head_ok() {
    python3 - "$zq_port" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"HEAD /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n")
reply = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    reply += chunk
head, _, body = reply.partition(b"\r\n\r\n")
length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
sys.exit(0 if head.startswith(b"HTTP/1.0 200") and body == b"" and length and
         int(length[0].split(b":")[1]) > 1000 else 1)
EOF
}
check "HEAD /metrics: 200, the GET's length, no body" head_ok
fetch page /
check "GET /: the page, as HTML" \
    eval '[ "$(code page)" = 200 ] && [ "$(header page Content-Type)" = "text/html; charset=utf-8" ]'
python3 "$here/page.py" csp "$out/page" "$out/page.h" >"$out/csp.out" 2>&1
tally "the page's policy" "$out/csp.out" $?
for case in "POST /metrics 405" "PUT /api/v1/status 405" "GET /nothing 404" "GET /metrics/../.. 404"; do
    set -- $case
    fetch refused "$2" -X "$1" --path-as-is
    check "$1 $2: $3" test "$(code refused)" = "$3"
done

# ---- scrapers cost the board nothing ------------------------------------------

# Per round: the 68 reads and the watchdog's restart. However many clients
# ask meanwhile, the driver sees that and no more.
sim stats && base=$(requests_sent)
started=$SECONDS
for _ in $(seq 1 100); do
    curl -s --max-time 2 -o /dev/null "$url/metrics"
    curl -s --max-time 2 -o /dev/null "$url/api/v1/status"
    curl -s --max-time 2 -o /dev/null "$url/api/v1/prtg"
done
elapsed=$((SECONDS - started))
sent=$(($(requests_sent) - base))
check "300 requests in ${elapsed} s cost the driver $sent requests, at most one round's 69 a second" \
    test "$sent" -le $((69 * (elapsed + 2)))

# ---- hostile clients ----------------------------------------------------------

base=$(requests_sent)
started=$SECONDS
timeout -k 5 120 python3 "$here/hostile.py" "$zq_port" 5 >"$out/hostile.out" 2>&1
tally "hostile clients" "$out/hostile.out" $?
elapsed=$((SECONDS - started))
sent=$(($(requests_sent) - base))
check "the hostile clients sent the board nothing beyond the rounds ($sent requests in ${elapsed} s)" \
    test "$sent" -le $((69 * (elapsed + 2)))
check "zqmon still runs and serves after them" \
    eval 'kill -0 "$zqmon_pid" && http_ok "$url/healthz"'
no_win_ini() { ! grep -qi '\[fonts\]\|for 16-bit app support' "$out/hostile.out"; }
check "no file of the prefix came back" no_win_ini

# ---- the page in a browser ----------------------------------------------------

# The page refreshes every interval; --virtual-time-budget lets its first
# fetches and timers run before the DOM is written.
browser() {
    timeout -k 5 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --user-data-dir="$work/chromium" --virtual-time-budget=3000 "$@" "$url/" \
        2>>"$work/chromium.log"
}
page_state() { # page_state NAME TEMP1_STATE: the DOM against the board now
    sim dump && cp "$work/sim.out" "$out/$1.dump"
    fetch "$1.status" /api/v1/status
    browser --dump-dom >"$out/$1.dom"
    python3 "$here/page.py" dom "$out/$1.dom" "$out/$1.status" "$out/$1.dump" "$2" "$url" \
        >"$out/$1.page" 2>&1
    tally "page, $1" "$out/$1.page" $?
}
page_state ok ok
browser --window-size=1280,900 --screenshot="$artifacts/status-ok-1280.png" >/dev/null
check "screenshot of the page, all OK, 1280 px wide (artifacts/status-ok-1280.png)" \
    test -s "$artifacts/status-ok-1280.png"

# ---- Prometheus scrapes zqmon itself ------------------------------------------

sed -E 's/^( *for:).*/\1 0s/' "$repo/contrib/prometheus/zq_ioc.rules.yml" >"$work/rules.yml"
cp "$repo/contrib/prometheus/zq_ioc.recording.yml" "$work/recording.yml"
start_prometheus "127.0.0.1:$zq_port" rules.yml recording.yml
echo "Prometheus on 127.0.0.1:$prom_port"
check "Prometheus scrapes zq_up 1 from zqmon directly" wait_for 40 prom_is zq_up 1
check "the scrape itself is up, temp1 at 40 °C" \
    eval "prom_is 'up{job=\"zq\"}' 1 && prom_is 'zq_temp_celsius{sensor=\"temp1\"}' 40"

sim set temp 9 85 # limit 70
check "temp1 at 85 °C in Prometheus" wait_for 20 prom_is 'zq_temp_celsius{sensor="temp1"}' 85
check "ZqTemperatureHigh fires for temp1" wait_for 20 firing ZqTemperatureHigh sensor=temp1
prtg_critical() {
    fetch prtg /api/v1/prtg && prtg_ok "board state=2" "temp1 state=2" "temp1 (temperature 1)=85"
}
check "/api/v1/prtg: temp1 at 85 °C, its state and the board's 2 (PRTG: down)" wait_for 10 prtg_critical
page_state critical critical
browser --window-size=400,2900 --screenshot="$artifacts/status-critical-400.png" >/dev/null
check "screenshot of the page, temp1 critical, 400 px wide (artifacts/status-critical-400.png)" \
    test -s "$artifacts/status-critical-400.png"

sc stop zqgauge
check "stopped driver: zq_up 0 scraped from zqmon, the scrape itself still up" \
    eval 'wait_for 20 prom_is zq_up 0 && prom_is "up{job=\"zq\"}" 1'
check "stopped driver: ZqMonitorDown fires" wait_for 10 firing ZqMonitorDown
fetch healthz /healthz
check "stopped driver: /healthz 503" test "$(code healthz)" = 503
# The round that first fails still had the driver open (its reads failed);
# the next one finds no driver at all.
status_unreachable() {
    fetch status /api/v1/status && [ "$(jq .driver.reachable "$out/status")" = false ]
}
check "stopped driver: /api/v1/status says unreachable, valid against the schema" \
    eval 'wait_for 10 status_unreachable &&
          python3 "$repo/tests/zqmon/wine/json_valid.py" "$repo/docs/zqmon.schema.json" "$out/status"'
prtg_unreachable() {
    fetch prtg /api/v1/prtg && [ "$(code prtg)" = 200 ] &&
        prtg_ok error "text~^ZQ UNKNOWN - monitor driver not open$"
}
check "stopped driver: /api/v1/prtg is PRTG's error result, valid against the schema" \
    wait_for 10 prtg_unreachable
sc start zqgauge
check "driver back: zq_up 1 in Prometheus, /healthz 200" \
    eval 'wait_for 20 prom_is zq_up 1 && wait_for 5 eval "fetch healthz /healthz && [ \"\$(code healthz)\" = 200 ]"'
sim set temp 9 40

# ---- the rules on the page ------------------------------------------------------

# A second loop, with rules and without a keepalive, on a port of its own:
# lamp holds DOUT while temp1 is past its limit; latch holds out3 and the
# buzzer from temp2 until acknowledged, its condition long gone.
rm -rf "$WINEPREFIX/drive_c/ProgramData/zqmon"
mkdir -p "$WINEPREFIX/drive_c/zq/rules-tf"
cat >"$WINEPREFIX/drive_c/zq/page-rules.toml" <<'TOML'
[rule.lamp]
when = "temp1"
output = 1
[rule.latch]
when = "temp2"
latch = true
output = 3
buzzer = [1000, 500]
TOML
rules_pid=""
stop_rules() {
    [ -n "$rules_pid" ] || return 0
    local rc_before=${rc:-0}
    interrupt "$rules_pid"
    rc=$rc_before # its status is no case of this suite's
    rules_pid=""
}
at_exit stop_rules
rules_port=$(free_port)
WINEPATH="Z:${bin//\//\\}" wine "$bin/zqmon.exe" --config 'C:\zq\page-rules.toml' watch \
    --listen "127.0.0.1:$rules_port" --textfile 'C:\zq\rules-tf' --interval 1 \
    </dev/null >"$work/rules-zqmon.out" 2>"$work/rules-zqmon.err" &
rules_pid=$!
rules_url=http://127.0.0.1:$rules_port
wait_for 30 http_ok "$rules_url/metrics"
sim set temp 10 80 # temp2, limit 75
check "rules: latch holds out3" wait_for 10 eval '[ "$(board out.3)" = 1 ]'
sim set temp 10 40
sim set temp 9 85
check "rules: lamp holds DOUT" wait_for 10 eval '[ "$(board out.1)" = 1 ]'
sleep 2
curl -sS --max-time 5 -o "$out/rules.status" "$rules_url/api/v1/status"
url=$rules_url browser --dump-dom >"$out/rules.dom"
python3 "$here/page.py" rules "$out/rules.dom" "$out/rules.status" >"$out/rules.page" 2>&1
tally "page, rules" "$out/rules.page" $?
url=$rules_url browser --window-size=1280,1400 --screenshot="$artifacts/status-rules-1280.png" >/dev/null
check "screenshot of the page with a held and a latched rule (artifacts/status-rules-1280.png)" \
    test -s "$artifacts/status-rules-1280.png"
stop_rules
sim set temp 9 40
rm -rf "$WINEPREFIX/drive_c/ProgramData/zqmon"
# ---- one read failing: its item unknown, the PC up ------------------------------

# The buzzer's state is no judged item: every item still reads, the driver
# answers. zq_up stays 1, /healthz 200, and no monitor-down alert.
sim failcode ChkInsideBuzzer
check "failcode ChkInsideBuzzer: the failed request counted in Prometheus, zq_up 1" \
    eval 'wait_for 20 eval "prom_query \"zq_read_errors_total{request=\\\"ChkInsideBuzzer\\\"} > 0\" | grep -q ." &&
          prom_is zq_up 1'
fetch healthz /healthz
check "failcode ChkInsideBuzzer: /healthz 200" test "$(code healthz)" = 200
buzzer_unread() {
    fetch status /api/v1/status && [ "$(jq .buzzer "$out/status")" = null ] &&
        [ "$(jq "[.readings[] | select(.state == \"unknown\")] | length" "$out/status")" = 0 ]
}
check "failcode ChkInsideBuzzer: the status document has the buzzer null and every item read" \
    wait_for 10 buzzer_unread
sleep 3
check "failcode ChkInsideBuzzer: no ZqMonitorDown" eval '! firing ZqMonitorDown'
zq check
check "failcode ChkInsideBuzzer: zqmon check OK (no judged item failed to read)" \
    eval '[ "$rc" = 0 ] && grep -q "^ZQ OK - " "$out/stdout"'
sim failcode 0

# ---- the address, the service -------------------------------------------------

zq watch --listen "127.0.0.1:$zq_port" --interval 1
check "a second zqmon on the same address: exit 7, one line, nothing sent" \
    eval '[ $rc -eq 7 ] && [ "$(grep -c . "$out/stderr")" -eq 1 ] &&
          grep -q "^zqmon: --listen 127.0.0.1:$zq_port: " "$out/stderr"'
zq service install --listen 9184 --interval 15
reg_query "$out/service.reg" 'HKLM\System\CurrentControlSet\Services\zqmon' /v ImagePath
check "service install --listen: the service's command line carries it, without a textfile" \
    eval '[ $rc -eq 0 ] && tr -d "\r" <"$out/service.reg" | grep -q "service run --listen 9184 --interval 15" &&
          ! grep -q -- --textfile "$out/service.reg"'
zq service uninstall
check "service uninstall" test "$rc" -eq 0

# ---- zqmon killed: the PC stops reporting --------------------------------------

stop_zqmon # kill -9
check "kill -9 of zqmon watch --listen: the scrape fails (up 0) and ZqExporterDown fires" \
    eval 'wait_for 20 prom_is "up{job=\"zq\"}" 0 && wait_for 10 firing ZqExporterDown'
# The fleet's recorded series (contrib/prometheus's recording rules) keep
# the PC, as not reporting: -1 for the driver column, 5 for its state.
check "the recording rules still list the PC, as not reporting (instance:zq_up:max -1, its state 5)" \
    wait_for 10 eval "prom_is instance:zq_up:max -1 && prom_is instance:zq_state_severity:max 5 &&
                      prom_is 'fleet:zq_pcs:count{state=\"not reporting\"}' 1"

# ---- an orderly end -----------------------------------------------------------

lines=$(tr -d '\r' <"$work/zqmon.err" | grep -c .)
# serving, the keepalive's heartbeat pipe, temp1's episode, the driver
# gone and back, the episodes of temp2 and temp1 that the rules' loop
# raised on the same board, the buzzer's read failing and back: one line
# each.
check "zqmon logged a line per change, not per request ($lines lines)" test "$lines" -le 9
tr -d '\r' <"$work/zqmon.err" | sed 's/^/  /'
finish
