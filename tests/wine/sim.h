/* The simulated driver's control tool, zqsimctl.exe, run from a test
 * program: set registers, inject busy answers and failures, and read the
 * board back through "dump" and "stats". The tool is looked for beside the
 * test program unless ZQ_SIMCTL names it. C and C++. */
#ifndef ZQ_WINE_SIM_H
#define ZQ_WINE_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Handles that zqsimctl itself holds open while it answers a query: the
 * board's open-handle count includes them. */
#define SIMCTL_HANDLES 1

/* A value sim_get returns for a name the last query did not print. */
#define SIM_MISSING (-0x7FFFFFFFL)

/* Runs zqsimctl with the arguments; its exit status, -1 when it did not
 * start or did not end within its time limit. */
int sim_run(const char *args);

/* Runs a query command ("dump" or "stats") and keeps its name=value lines;
 * 1 when it succeeded. */
int sim_query(const char *command);

/* A value of the last query. */
long sim_get(const char *name);

#ifdef __cplusplus
}
#endif

#endif
