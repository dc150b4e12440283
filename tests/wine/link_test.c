/* A C program compiled against the flat header and linked with the import
 * library: the loader binds the plain names, and the calls use the
 * declarations' calling convention.
 *
 *   zq_link_test absent | session
 */
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "sim.h"
#include "zq_ioc.h"

int main(int argc, char **argv) {
    HANDLE h = NULL;
    /* The argc > 1 test comes first so that argv[1] is compared only when it was given. With no
       argument absent is 0, and the usage test below then stops at argc != 2 before it reads
       argv[1] itself. */
    int absent = argc > 1 && strcmp(argv[1], "absent") == 0;
    int a = -1, b = -1, v = -1;
    if (argc != 2 || (!absent && strcmp(argv[1], "session") != 0)) {
        fprintf(stderr, "usage: zq_link_test absent|session\n");
        return 2;
    }
    /* Without buffering, lines already printed survive if a call into the library crashes the
       process. */
    setvbuf(stdout, NULL, _IONBF, 0);

    InitIoctl();
    if (absent) {
        case_begin("linked C caller, no driver: GetDrvHandle 1 and -1, operations 0");
        EXPECT_EQ(GetDrvHandle(&h), 1);
        /* h started as NULL, so this shows that the failed open stored INVALID_HANDLE_VALUE in it
           and did not leave it alone. */
        EXPECT_TRUE(h == INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetDrvVersion(&a, &b), 0);
        EXPECT_EQ(SetWarningDOUT(1), 0);
        EXPECT_EQ(GetCurrentTemp(9, &v), 0);
        EXPECT_EQ(GetVoltParam(2, &a, &b), 0);
        EXPECT_EQ(CloseDrvHandle(), 0);
        case_end();
    } else {
        case_begin("linked C caller: open, version, DOUT round trip, close");
        EXPECT_EQ(sim_run("reset"), 0);
        EXPECT_EQ(GetDrvHandle(&h), 0);
        EXPECT_TRUE(h != INVALID_HANDLE_VALUE);
        /* Fills the table that the sim_get calls below read. It is a snapshot taken here, so
           version.major, version.minor and temp.9 are all compared with the board as it was before
           the DOUT writes. */
        EXPECT_TRUE(sim_query("dump"));
        EXPECT_TRUE(GetDrvVersion(&a, &b) != 0);
        EXPECT_EQ(a, sim_get("version.major"));
        EXPECT_EQ(b, sim_get("version.minor"));
        EXPECT_TRUE(SetWarningDOUT(1) != 0);
        EXPECT_TRUE(GetWarningDOUT(&v) != 0);
        /* v was still -1 before the read, so 1 can only have come from GetWarningDOUT. */
        EXPECT_EQ(v, 1);
        EXPECT_TRUE(SetWarningDOUT(0) != 0);
        EXPECT_TRUE(GetCurrentTemp(9, &v) != 0);
        EXPECT_EQ(v, sim_get("temp.9"));
        EXPECT_TRUE(GetVoltParam(2, &a, &b) != 0);
        EXPECT_TRUE(a > b && b > 0);
        EXPECT_TRUE(CloseDrvHandle() != 0);
        case_end();
    }
    EndIoctl();
    return check_summary();
}
