#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Safe to run again: it does nothing when everything is there.
#
#   scripts/install-deps.sh           what the main job (scripts/warnpanel.sh)
#                                     needs: the cross compilers and the header
#                                     libraries of the Windows build, Wine, the
#                                     virtual display and its tools
#   scripts/install-deps.sh --tests   that and everything the tests need
#                                     (scripts/test.sh): the native toolchain
#                                     and its checkers, the package tools, the
#                                     browser, the servers
#
# Exit status: 0 done, 1 an installation failed, 2 an unknown argument.
set -euo pipefail

tests=0
case ${1:-} in
"") ;;
--tests) tests=1 ;;
*)
  echo "install-deps: unknown argument '$1' (none, or --tests)" >&2
  exit 2
  ;;
esac

# The main job: build the mingw-i686 preset and run warnpanel under Wine.
packages=(
  cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libboost-dev
  wine wine32:i386 wine64 fonts-wine xvfb x11-utils imagemagick xdotool
)
# The tests: the native build and its checkers, the Visual C++ flavour, the
# installer's tools, the readers of the documents, the browser.
test_packages=(
  g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev valgrind locales
  wixl msitools
  clang-tools-14 lld-14 llvm-14 clang-format shellcheck
  python3-jsonschema python3 jq curl
  chromium
)
# The servers of the end-to-end tests, without what they recommend (which
# would pull in a web console and more). The tests start their own
# instances; the packages' own services are not used.
# The Zabbix server's suite: the server, its frontend (for the API, served
# by php -S) and PostgreSQL, from which it makes a cluster of its own. The
# fleet suite: VictoriaMetrics (with vmalert and vmagent).
server_packages=(prometheus prometheus-node-exporter victoria-metrics zabbix-agent2 icinga2-bin icinga2-common nagios4-core python3-jsonpath-rw python3-yaml nodejs
  zabbix-server-pgsql zabbix-frontend-php php-pgsql php-cli postgresql)
if [ "$tests" -eq 1 ]; then
  packages+=("${test_packages[@]}")
else
  server_packages=()
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_servers=()
for p in "${server_packages[@]}"; do
  installed "$p" || missing_servers+=("$p")
done
# npm, with which the heartbeat suite packs Windows Node: Debian's, unless
# the machine's node already brings its own (a node from elsewhere makes
# Debian's npm uninstallable).
if [ "$tests" -eq 1 ] && ! command -v npm >/dev/null; then
  missing_servers+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#missing_servers[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing_servers[*]}"
  [ ${#missing[@]} -gt 0 ] || $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing_servers[@]}" >/dev/null
fi

# A locale with a decimal comma, so the tests can show the converters do not
# depend on the host program's locale.
if [ "$tests" -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -w /etc/locale.gen ] || [ -n "$SUDO" ]; then
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
      echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null 2>&1 || true
  fi
fi
