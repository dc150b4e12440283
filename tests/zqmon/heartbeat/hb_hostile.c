/* Hostile clients of the heartbeat pipe: garbage, an oversized message, a
 * thousand connections opened and closed, and 40 that connect and never
 * speak, held open for SECONDS (argv[1]). Prints what each got. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define PIPE "\\\\.\\pipe\\zqmon-heartbeat"

static HANDLE connect_pipe(void) {
    HANDLE h = CreateFileA(PIPE, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (h != INVALID_HANDLE_VALUE)
        SetNamedPipeHandleState(h, &mode, NULL, NULL);
    return h;
}

static void say(const char *what, const char *msg, DWORD len) {
    char answer[256];
    DWORD got = 0;
    HANDLE h = connect_pipe();
    if (h == INVALID_HANDLE_VALUE) {
        printf("%s: no connection (%lu)\n", what, GetLastError());
        return;
    }
    if (TransactNamedPipe(h, (void *)msg, len, answer, sizeof answer - 1, &got, NULL)) {
        answer[got] = 0;
        printf("%s: %s", what, answer);
    } else {
        printf("%s: closed (%lu)\n", what, GetLastError());
    }
    CloseHandle(h);
}

int main(int argc, char **argv) {
    static char big[4096];
    HANDLE silent[40];
    int i, opened = 0, held = 0, seconds = argc > 1 ? atoi(argv[1]) : 5;
    say("garbage", "\x01\x02 hello", 8);
    memset(big, 'k', sizeof big);
    say("oversized", big, sizeof big);
    for (i = 0; i < 1000; ++i) {
        HANDLE h = connect_pipe();
        if (h != INVALID_HANDLE_VALUE) {
            ++opened;
            CloseHandle(h);
        }
    }
    printf("connections: %d of 1000 opened and closed\n", opened);
    /* The instances come back as the pipe's thread resets them. */
    for (i = 0; i < 40; ++i) {
        silent[i] = connect_pipe();
        if (silent[i] == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
            WaitNamedPipeA(PIPE, 1000))
            silent[i] = connect_pipe();
        if (silent[i] != INVALID_HANDLE_VALUE)
            ++held;
    }
    printf("silent: %d held\n", held);
    fflush(stdout);
    Sleep(seconds * 1000);
    for (i = 0; i < 40; ++i)
        if (silent[i] != INVALID_HANDLE_VALUE)
            CloseHandle(silent[i]);
    say("after", "hello hostile 5", 15);
    return 0;
}
