/* zqmon_heartbeat.h: a client of zqmon's heartbeat pipe, header only, C or
 * C++, Windows only, KERNEL32 only (no C run time).
 *
 * While `zqmon watch --keepalive` (or the service) runs, it restarts the
 * board's watchdog only while every client that zqmon.toml's [keepalive]
 * clients names kicks within its deadline. An application registers with
 * its name and deadline, then kicks; when it hangs or crashes the kicks
 * stop and the watchdog resets the PC. The protocol: docs/heartbeat.md.
 *
 *   zqmon_heartbeat hb;
 *   if (zqmon_heartbeat_open(&hb, "hmi", 10) == ZQMON_HB_OK)
 *       for (;;) { do_work(); zqmon_heartbeat_kick(&hb); }
 *   zqmon_heartbeat_goodbye(&hb);   // an orderly end: off the list
 *
 * Every call returns ZQMON_HB_OK or one of the codes below. A connection
 * closed without a goodbye (zqmon_heartbeat_close, or the process ending)
 * counts as a crash after zqmon's grace, unless the client comes back. */
#ifndef ZQMON_HEARTBEAT_H
#define ZQMON_HEARTBEAT_H

#include <windows.h>

#define ZQMON_HB_PIPE "\\\\.\\pipe\\zqmon-heartbeat"
#define ZQMON_HB_OK 0
#define ZQMON_HB_NO_PIPE 1 /* no keepalive runs, or access denied (GetLastError) */
#define ZQMON_HB_BROKEN 2  /* the connection broke (zqmon stopped) */
#define ZQMON_HB_REFUSED 3 /* zqmon refused: a bad name or deadline, too many clients */
#define ZQMON_HB_BAD_ARG 4 /* a name longer than 32 or a deadline of 0 or above 3600 */

typedef struct zqmon_heartbeat {
    HANDLE pipe;
} zqmon_heartbeat;

/* One message out, its answer in: ZQMON_HB_OK on "ok". */
static inline int zqmon_heartbeat_send_(zqmon_heartbeat *hb, const char *msg, DWORD len) {
    char answer[160];
    DWORD got = 0;
    if (!hb || hb->pipe == INVALID_HANDLE_VALUE)
        return ZQMON_HB_BROKEN;
    if (!TransactNamedPipe(hb->pipe, (void *)msg, len, answer, sizeof answer, &got, NULL))
        return ZQMON_HB_BROKEN;
    return got >= 2 && answer[0] == 'o' && answer[1] == 'k' ? ZQMON_HB_OK : ZQMON_HB_REFUSED;
}

/* Connects and registers NAME (a-z, 0-9, '-', '_', starting with a letter,
 * at most 32) with a deadline of 1..3600 seconds; the registration is the
 * first kick. */
static inline int zqmon_heartbeat_open(zqmon_heartbeat *hb, const char *name, unsigned deadline) {
    char msg[64] = "hello ";
    DWORD len = 6, n = 0, mode = PIPE_READMODE_MESSAGE;
    char digits[8];
    int d = 0, tries;
    hb->pipe = INVALID_HANDLE_VALUE;
    if (!name || deadline < 1 || deadline > 3600)
        return ZQMON_HB_BAD_ARG;
    while (name[n]) {
        if (n >= 32)
            return ZQMON_HB_BAD_ARG;
        msg[len++] = name[n++];
    }
    msg[len++] = ' ';
    do
        digits[d++] = (char)('0' + deadline % 10);
    while ((deadline /= 10) != 0);
    while (d)
        msg[len++] = digits[--d];
    for (tries = 0; tries < 2; ++tries) {
        hb->pipe = CreateFileA(ZQMON_HB_PIPE, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                               0, NULL);
        if (hb->pipe != INVALID_HANDLE_VALUE)
            break;
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeA(ZQMON_HB_PIPE, 2000))
            return ZQMON_HB_NO_PIPE;
    }
    if (hb->pipe == INVALID_HANDLE_VALUE)
        return ZQMON_HB_NO_PIPE;
    SetNamedPipeHandleState(hb->pipe, &mode, NULL, NULL);
    return zqmon_heartbeat_send_(hb, msg, len);
}

/* I am alive: due again within the deadline. */
static inline int zqmon_heartbeat_kick(zqmon_heartbeat *hb) {
    return zqmon_heartbeat_send_(hb, "kick", 4);
}

/* Closes the connection without leaving: the deadline keeps running (a
 * program that kicks now and then, reconnecting each time). */
static inline void zqmon_heartbeat_close(zqmon_heartbeat *hb) {
    if (hb && hb->pipe != INVALID_HANDLE_VALUE) {
        zqmon_heartbeat_send_(hb, "detach", 6);
        CloseHandle(hb->pipe);
        hb->pipe = INVALID_HANDLE_VALUE;
    }
}

/* An orderly end: off the list until it registers again; closes. */
static inline int zqmon_heartbeat_goodbye(zqmon_heartbeat *hb) {
    int r = zqmon_heartbeat_send_(hb, "goodbye", 7);
    if (hb && hb->pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(hb->pipe);
        hb->pipe = INVALID_HANDLE_VALUE;
    }
    return r;
}

#endif
