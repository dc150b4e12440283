#!/usr/bin/env bash
# The Zabbix template on a real Zabbix 6.0 server. Everything is started
# here, in the working folder, and stopped by process id on every way out:
# a PostgreSQL cluster of its own (socket only, in the folder), Debian's
# Zabbix schema loaded into it, zabbix_server (as the zabbix user, its
# trapper on a free port of 127.0.0.1), the frontend's API (`php -S` on a
# free port of 127.0.0.1, its configuration file in the folder: nothing is
# written to /etc) and zabbix_agent2 with the shipped UserParameter lines,
# which run zqmon under Wine against the simulated driver. Through the API:
# the shipped template imports as it is and exports as the file; linked to
# the agent's host, discovery makes every sensor's items and all get
# values; no trigger is unknown; a hot temperature opens the documented
# problems, which resolve when it is back and the board's latched alarm is
# cleared (`zqmon events clear`); the driver stopped opens its problem.
# Ends with one line "N passed, N failed".
#
#   tests/zabbix-server/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/zabbix-server. Needs Debian's
# zabbix-server-pgsql, zabbix-frontend-php, php-pgsql, php-cli,
# postgresql and zabbix-agent2 (scripts/install-deps.sh); run as root (the
# database and the server run as their own users).
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-$repo/build/mingw-i686}")
suite_init zabbix-server
wine_init "$build/bin" win32
require_built "$bin" zqmon.exe zqsimctl.exe zqgauge.sys ZQ_IOC.dll
require_tools zabbix_server zabbix_agent2 php setpriv wine jq /usr/bin/python3
here=$repo/tests/zabbix-server
template=$repo/contrib/zabbix/zq_ioc_zabbix6.yaml
tname="ZQ_IOC board by Zabbix agent"
py=/usr/bin/python3
frontend=/usr/share/zabbix
schema=/usr/share/zabbix-server-pgsql
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ "$(id -u)" != 0 ]; then
    fail "run as root (PostgreSQL and zabbix_server are started as their own users)"
    finish
fi
for f in "$pgbin/initdb" "$pgbin/postgres" "$schema/schema.sql.gz" "$frontend/api_jsonrpc.php" \
    "$frontend/include/classes/core/CConfigFile.php"; do
    [ -e "$f" ] || { fail "$f installed (scripts/install-deps.sh)"; finish; }
done
# shellcheck source=tests/zabbix/agent.sh
. "$repo/tests/zabbix/agent.sh"

# Every server of the suite by its pid, stopped in the reverse order.
pg_pid="" server_pid="" php_pid=""
stop_pid() { # stop_pid PID: TERM (INT for PostgreSQL: its fast shutdown), bounded, then KILL
    local pid=$1 sig=${2:-TERM}
    [ -n "$pid" ] || return 0
    kill -"$sig" "$pid" 2>/dev/null
    for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
stop_servers() {
    stop_pid "$php_pid"
    php_pid=""
    stop_pid "$server_pid"
    server_pid=""
    stop_pid "$pg_pid" INT
    pg_pid=""
}
at_exit stop_servers
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# as USER COMMAND...: the command as that user. A server is started with
# setpriv itself in the background (not through this function, which
# would be a subshell): setpriv replaces itself with the command, so $! is
# the server's pid.
as() {
    local u=$1
    shift
    setpriv --reuid="$u" --regid="$u" --init-groups -- "$@"
}

t0=$SECONDS
timing() { echo "  ($1 after $((SECONDS - t0)) s)"; }

# ---- PostgreSQL ---------------------------------------------------------------

pg=$work/pg # socket and log here, the cluster in pg/data (PostgreSQL refuses root)
mkdir -p "$pg"
chown postgres: "$pg"
chmod 755 "$pg" # the server (user zabbix) reaches the socket
if ! as postgres "$pgbin/initdb" -D "$pg/data" -U postgres -A trust -E UTF8 --locale=C \
    --no-sync >"$work/initdb.log" 2>&1; then
    fail "initdb of a cluster of its own (see $work/initdb.log)"
    finish
fi
setpriv --reuid=postgres --regid=postgres --init-groups -- "$pgbin/postgres" -D "$pg/data" -k "$pg" -p 5432 -c listen_addresses= \
    -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c wal_level=minimal \
    -c max_wal_senders=0 -c shared_buffers=32MB </dev/null >>"$pg/postgres.log" 2>&1 &
pg_pid=$!
psql_() { "$pgbin/psql" -h "$pg" -p 5432 -X -q -v ON_ERROR_STOP=1 "$@"; }
if ! wait_for 30 "$pgbin/pg_isready" -q -h "$pg" -p 5432; then
    fail "PostgreSQL answers on its socket in $pg (see $pg/postgres.log)"
    tail -n 10 "$pg/postgres.log" | sed 's/^/  /'
    finish
fi
check "PostgreSQL: its own cluster, socket only, no TCP port" \
    eval "psql_ -U postgres -d postgres -Atc 'SHOW listen_addresses' | grep -qx ''"
psql_ -U postgres -d postgres -c "CREATE ROLE zabbix LOGIN" \
    -c "CREATE DATABASE zabbix OWNER zabbix ENCODING 'UTF8' TEMPLATE template0" >>"$work/psql.log" 2>&1

# Debian's SQL files, each sent as one query (psql's statement by statement
# takes a minute for data.sql). The schema's own "Zabbix server" host polls
# an agent on 127.0.0.1:10050, which is not this one: disabled.
cat >"$work/load.php" <<'PHP'
<?php
$db = pg_connect($argv[1]) or exit(2);
foreach (array_slice($argv, 2) as $file) {
    $sql = file_get_contents('compress.zlib://' . $file);
    if ($sql === false || !@pg_query($db, $sql)) {
        fwrite(STDERR, "$file: " . pg_last_error($db) . "\n");
        exit(1);
    }
}
if (!pg_query($db, "UPDATE hosts SET status = 1 WHERE host = 'Zabbix server'")) exit(1);
PHP
conninfo="host=$pg port=5432 dbname=zabbix user=zabbix"
check "Debian's Zabbix schema, images and data loaded" \
    php "$work/load.php" "$conninfo" "$schema/schema.sql.gz" "$schema/images.sql.gz" "$schema/data.sql.gz"
timing "database ready"

# ---- zabbix_server ----------------------------------------------------------

srv=$work/server # the server's own folder: it creates its log itself
mkdir -p "$srv"
chown zabbix: "$srv"
write_server_config() { # PORT
    cat >"$work/zabbix_server.conf" <<CONF
LogType=file
LogFile=$srv/zabbix_server.log
PidFile=$srv/zabbix_server.pid
SocketDir=$srv
TmpDir=$srv
DBHost=$pg
DBPort=5432
DBName=zabbix
DBUser=zabbix
ListenIP=127.0.0.1
ListenPort=$1
CacheUpdateFrequency=2
Timeout=30
StartPollers=2
StartPollersUnreachable=1
StartTrappers=1
StartPingers=0
StartDiscoverers=0
StartHTTPPollers=0
StartPreprocessors=2
StartLLDProcessors=1
HousekeepingFrequency=0
CONF
}
for _ in 1 2 3; do
    server_port=$(free_port 32767)
    write_server_config "$server_port"
    setpriv --reuid=zabbix --regid=zabbix --init-groups -- \
        zabbix_server -f -c "$work/zabbix_server.conf" </dev/null >>"$work/server.stdout" 2>&1 &
    server_pid=$!
    wait_for 30 listening "$server_port" && break
    stop_pid "$server_pid"
    server_pid=""
done
if [ -z "$server_pid" ]; then
    fail "zabbix_server listens on 127.0.0.1 (see $srv/zabbix_server.log)"
    tail -n 20 "$srv/zabbix_server.log" 2>/dev/null | sed 's/^/  /'
    finish
fi
pass "zabbix_server (user zabbix) listens on 127.0.0.1:$server_port"
check_eq "zabbix_server's pid file (in the working folder) holds the pid started" \
    "$server_pid" "$(cat "$srv/zabbix_server.pid" 2>/dev/null)"
reload_config() { as zabbix zabbix_server -c "$work/zabbix_server.conf" -R config_cache_reload >/dev/null 2>&1; }

# ---- the frontend's API ---------------------------------------------------------

# The frontend reads its configuration from a fixed path in /etc: its class
# with that path changed is loaded first, so the autoloader never loads
# the original.
fe=$work/frontend
mkdir -p "$fe"
sed "s|const CONFIG_FILE_PATH = '/etc/zabbix/zabbix.conf.php';|const CONFIG_FILE_PATH = '$fe/zabbix.conf.php';|" \
    "$frontend/include/classes/core/CConfigFile.php" >"$fe/CConfigFile.php"
printf '<?php\nrequire_once %s;\n' "'$fe/CConfigFile.php'" >"$fe/prepend.php"
cat >"$fe/zabbix.conf.php" <<CONF
<?php
\$DB['TYPE'] = 'POSTGRESQL';
\$DB['SERVER'] = '$pg';
\$DB['PORT'] = '5432';
\$DB['DATABASE'] = 'zabbix';
\$DB['USER'] = 'zabbix';
\$DB['PASSWORD'] = '';
\$DB['SCHEMA'] = '';
\$DB['ENCRYPTION'] = false;
\$DB['KEY_FILE'] = '';
\$DB['CERT_FILE'] = '';
\$DB['CA_FILE'] = '';
\$DB['VERIFY_HOST'] = false;
\$DB['CIPHER_LIST'] = '';
\$DB['VAULT_URL'] = '';
\$DB['VAULT_DB_PATH'] = '';
\$DB['VAULT_TOKEN'] = '';
\$DB['DOUBLE_IEEE754'] = true;
\$ZBX_SERVER = '127.0.0.1';
\$ZBX_SERVER_PORT = '$server_port';
\$ZBX_SERVER_NAME = 'zq-test';
\$IMAGE_FORMAT_DEFAULT = IMAGE_FORMAT_PNG;
CONF
grep -q "'$fe/zabbix.conf.php'" "$fe/CConfigFile.php" ||
    { fail "the frontend's configuration path replaced in its copy of CConfigFile"; finish; }
for _ in 1 2 3; do
    fe_port=$(free_port)
    php -d auto_prepend_file="$fe/prepend.php" -d memory_limit=512M -S "127.0.0.1:$fe_port" \
        -t "$frontend" </dev/null >>"$fe/php.log" 2>&1 &
    php_pid=$!
    wait_for 20 listening "$fe_port" && break
    stop_pid "$php_pid"
    php_pid=""
done
[ -n "$php_pid" ] || { fail "php -S serves the frontend on 127.0.0.1 (see $fe/php.log)"; finish; }
url=http://127.0.0.1:$fe_port/api_jsonrpc.php
token=-
# api METHOD PARAMS: the result in $work/api.json (and returned status);
# an error's line in $work/api.err.
api() {
    timeout -k 5 90 "$py" "$here/api.py" "$url" "$token" "$1" "$2" >"$work/api.json" 2>"$work/api.err"
}
jqe() { jq -e "$@" >/dev/null; } # a jq condition on a file, quietly
# q METHOD PARAMS JQ: api, then the jq filter on the result.
q() { api "$1" "$2" && jq -r "$3" "$work/api.json"; }

if api user.login '{"username": "Admin", "password": "zabbix"}'; then
    token=$(jq -r . "$work/api.json")
    pass "the frontend's API on 127.0.0.1:$fe_port: user.login"
else
    fail "the frontend's API on 127.0.0.1:$fe_port: user.login ($(cat "$work/api.err"))"
    tail -n 5 "$fe/php.log" | sed 's/^/  /'
    finish
fi
timing "server and API up"

# ---- the template, imported as shipped ------------------------------------------

cp "$template" "$work/template.yaml"
jq -n --rawfile src "$template" '{format: "yaml", source: $src, rules: {
    groups: {createMissing: true},
    templates: {createMissing: true, updateExisting: true},
    items: {createMissing: true, updateExisting: true, deleteMissing: true},
    discoveryRules: {createMissing: true, updateExisting: true, deleteMissing: true},
    triggers: {createMissing: true, updateExisting: true, deleteMissing: true},
    valueMaps: {createMissing: true, updateExisting: true, deleteMissing: true},
    templateLinkage: {createMissing: true}}}' >"$work/import.json"
if api configuration.import "@$work/import.json" && [ "$(cat "$work/api.json")" = true ]; then
    pass "configuration.import of contrib/zabbix/zq_ioc_zabbix6.yaml as shipped"
else
    fail "configuration.import of contrib/zabbix/zq_ioc_zabbix6.yaml as shipped: $(cat "$work/api.err")"
    finish
fi
templateid=$(q template.get "{\"output\": [\"templateid\"], \"filter\": {\"host\": [\"$tname\"]}}" '.[0].templateid')
q configuration.export "{\"format\": \"yaml\", \"options\": {\"templates\": [\"$templateid\"]}}" . \
    >"$work/export.yaml"
# The export's date is the time of the export; the rest must be the file.
sed '/^  date: /d' "$work/export.yaml" >"$work/export.nodate.yaml"
sed '/^  date: /d' "$template" >"$work/template.nodate.yaml"
same "configuration.export of the imported template is the shipped file (but for its date)" \
    "$work/export.nodate.yaml" "$work/template.nodate.yaml"

# ---- the agent's host -----------------------------------------------------------

agent_lines
lines_run_here() { [ "$(grep -c "^UserParameter=zq\.[a-z]*,wine '$bin/zqmon.exe' " "$work/zq_ioc.conf")" = 2 ]; }
check "the shipped UserParameter lines call zqmon.exe at the packages' path (run here as the build's under Wine)" \
    lines_run_here
start_session
sim reset
zq show --json && cp "$out/stdout" "$work/show.json"
temp1_start=$(jq '.readings.temp1.value' "$work/show.json")
if ! start_agent; then
    fail "zabbix_agent2 listens on 127.0.0.1 (see $work/agent.log)"
    finish
fi
groupid=$(q hostgroup.create '{"name": "ZQ test PCs"}' '.groupids[0]')
params=$(jq -n --arg port "$agent_port" --arg g "$groupid" --arg t "$templateid" '{host: "zq-test",
    interfaces: [{type: 1, main: 1, useip: 1, ip: "127.0.0.1", dns: "", port: $port}],
    groups: [{groupid: $g}], templates: [{templateid: $t}]}')
hostid=$(q host.create "$params" '.hostids[0]')
check "host zq-test on the agent's 127.0.0.1:$agent_port, the template linked" \
    test -n "$hostid" -a "$hostid" != null
items() { # items: every item of the host, in $work/items.json
    api item.get "{\"hostids\": [\"$hostid\"], \"output\": [\"itemid\", \"key_\", \"flags\", \"lastclock\", \"lastvalue\", \"state\", \"error\", \"type\"]}" &&
        cp "$work/api.json" "$work/items.json"
}
items
master_ids=$(jq -c '[.[] | select(.key_ == "zq.status" or .key_ == "zq.discovery") | .itemid]' "$work/items.json")
# poke: the server's configuration reloaded, then "check now" on both agent
# items (lost while the server has not yet synced the host: sent again by
# every wait).
poke() {
    reload_config
    api task.create "$(jq -c '[.[] | {type: 6, request: {itemid: .}}]' <<<"$master_ids")"
    return 0
}
poke_until() { # poke_until SECONDS COMMAND...: poke every 3 s until the command holds
    local deadline=$((SECONDS + $1)) next=0
    shift
    while :; do
        if [ "$SECONDS" -ge "$next" ]; then
            poke
            next=$((SECONDS + 3))
        fi
        "$@" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 1
    done
}

discovered() { items && [ "$(jq '[.[] | select(.flags == "4")] | length' "$work/items.json")" = 24 ]; }
check "discovery: the 24 items of the 12 sensors (reading and state each)" poke_until 90 discovered
timing "discovered"
all_valued() {
    items && jq -e 'all(.[]; .key_ == "zq.discovery" or .key_ == "zq.status" or (.lastclock != "0" and .state == "0"))' \
        "$work/items.json" >/dev/null
}
if poke_until 60 all_valued; then
    pass "every item has a value and is supported ($(jq length "$work/items.json") items)"
else
    fail "every item has a value and is supported"
    jq -r '.[] | select(.lastclock == "0" or .state != "0") | "  \(.key_): \(.error)"' "$work/items.json"
fi
timing "values"
check "the readings are the board's: temp1 $temp1_start, in0, fan1 as show --json" \
    jqe --slurpfile show "$work/show.json" '
        (.[] | select(.key_ == "zq.temp[temp1]") | .lastvalue | tonumber) == $show[0].readings.temp1.value and
        (.[] | select(.key_ == "zq.voltage[in0]") | .lastvalue | tonumber) == $show[0].readings.in0.value and
        (.[] | select(.key_ == "zq.fan[fan1]") | .lastvalue | tonumber) == $show[0].readings.fan1.value and
        (.[] | select(.key_ == "zq.state") | .lastvalue) == "0"' "$work/items.json"

triggers() { # every trigger of the host, in $work/triggers.json
    api trigger.get "{\"hostids\": [\"$hostid\"], \"output\": [\"description\", \"value\", \"state\", \"error\", \"flags\"], \"expandDescription\": true}" &&
        cp "$work/api.json" "$work/triggers.json"
}
no_unknown() { # no_unknown WHEN: one check, the triggers in an unknown state shown
    triggers
    if jq -e 'length > 0 and all(.[]; .state == "0")' "$work/triggers.json" >/dev/null; then
        pass "no trigger is unknown $1 ($(jq length "$work/triggers.json") triggers)"
    else
        fail "no trigger is unknown $1"
        jq -r '.[] | select(.state != "0") | "  \(.description): \(.error)"' "$work/triggers.json"
    fi
}
# The board's no-status trigger is evaluated on the server's timer: give it
# a round after the values came.
sleep 5
no_unknown "at the start state"
problems() { # problem names of the host, sorted, one a line
    api problem.get "{\"hostids\": [\"$hostid\"], \"output\": [\"name\"]}" &&
        jq -r '.[].name' "$work/api.json" | sort
}
check_eq "no problem at the start state" "" "$(problems)"

# ---- a hot temperature ------------------------------------------------------------

problems_are() { [ "$(problems)" = "$1" ]; }
sim set temp1 85 # limit 70
hot="ZQ: board critical or faulty
ZQ: temp1 (temperature 1) above 70 °C"
if poke_until 60 problems_are "$hot"; then
    # and stays so: the critical state depends on the limit's trigger
    sleep 4
    poke
    sleep 4
    check_eq "temp1 at 85: the board critical and temp1 above its limit, one problem for the sensor" \
        "$hot" "$(problems)"
else
    check_eq "temp1 at 85: the board critical and temp1 above its limit" "$hot" "$(problems)"
fi
timing "hot"

# Back to its start value: the limit's problem resolves; the board latched
# its alarm, which zqmon check on its own (no watch loop clears it here)
# judges a warning until the event is cleared.
sim set temp1 "$temp1_start"
latched="ZQ: board warning
ZQ: temp1 (temperature 1) warning"
check "temp1 back to $temp1_start: the limit's problem resolved, its latched alarm open as temp1 warning" \
    poke_until 60 problems_are "$latched"
zq events clear temp1
check "zqmon events clear temp1" test "$rc" = 0
check "the latched event cleared: no problem left" poke_until 60 problems_are ""
api event.get "{\"hostids\": [\"$hostid\"], \"source\": 0, \"object\": 0, \"value\": 1, \"output\": [\"name\", \"r_eventid\"]}"
check "each problem of the hot temperature has its resolving event" \
    jqe 'length >= 3 and all(.[]; .r_eventid != "0")' "$work/api.json"
timing "resolved"
no_unknown "after the problems resolved"

# ---- the driver gone --------------------------------------------------------------

sc stop zqgauge
has_problem() { problems | grep -qxF "$1"; }
check "the driver stopped: the problem \"ZQ: monitor driver not reachable\"" \
    poke_until 60 has_problem "ZQ: monitor driver not reachable"
problems | sed 's/^/  open: /'
sc start zqgauge
timing "driver gone"

# ---- stopped by pid -------------------------------------------------------------

pids="$php_pid $server_pid $pg_pid $agent_pid"
stop_agent
stop_servers
left=""
for p in $pids; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
check_eq "the agent, php -S, zabbix_server and PostgreSQL stopped by their pids" "" "$left"
check "no process of zabbix_server is left (its children stop with it)" \
    eval "! pgrep -u zabbix -f '$work/zabbix_server.conf' >/dev/null"
check "PostgreSQL shut down cleanly (its postmaster.pid removed)" test ! -e "$pg/data/postmaster.pid"
timing "end"

finish
