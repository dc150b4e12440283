/* The C client's test: built without the C run time (KERNEL32 only), it
 * registers as "cclient" with a deadline of 3 s and kicks every second
 * until killed; exit 1..4 is the failing call's code. */
#include "zqmon_heartbeat.h"

void start(void) {
    zqmon_heartbeat hb;
    int r = zqmon_heartbeat_open(&hb, "cclient", 3);
    while (r == ZQMON_HB_OK) {
        Sleep(1000);
        r = zqmon_heartbeat_kick(&hb);
    }
    ExitProcess((UINT)r);
}
