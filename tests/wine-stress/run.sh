#!/usr/bin/env bash
# Load and faults against the simulated driver under Wine, through ZQ_IOC.dll:
#   1. client processes at once, each writing and reading back its own
#      register, one reading what nobody writes (zq_stress_concurrent),
#   2. busy, fail and failcode for every family (zq_stress_faults requests),
#   3. the driver stopped under an open handle and started again
#      (zq_stress_faults gone).
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
#
#   tests/wine-stress/run.sh [BUILD_DIR]     (default build/mingw-i686)
#
# Working folder build/tests/wine-stress. Environment: ZQ_WINEPREFIX (default
# its prefix), a 32-bit prefix created when missing; ZQ_STRESS_ROUNDS, rounds
# per client process.
set -u
# shellcheck source=tests/lib/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/wine.sh"
build=$(realpath -m "${1:-${ZQ_BUILD_DIR:-$repo/build/mingw-i686}}")
rounds=${ZQ_STRESS_ROUNDS:-2000}
suite_init wine-stress
wine_init "$build/bin" win32
suite_build_hint="cmake --preset mingw-i686 -B $build && cmake --build $build"
require_built "$bin" ZQ_IOC.dll zqgauge.sys zqsimctl.exe zq_stress_concurrent.exe zq_stress_faults.exe
require_wine

start_session
run_in_session -t 120 concurrent "$bin/zq_stress_concurrent.exe" "$rounds"
run_in_session -t 120 faults "$bin/zq_stress_faults.exe" requests
run_in_session -t 120 gone "$bin/zq_stress_faults.exe" gone
# The last case restarted the driver itself: it must still be there.
check_driver_running
end_session

finish
