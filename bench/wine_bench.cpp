// N calls of GetCurrentTemp through the flat interface of ZQ_Ioc.dll against
// N bare DeviceIoControl calls with the same code and buffers, both to the
// simulated driver, in one run. Rounds alternate between the two so that a
// drift of the machine falls on both alike. The ratio is the median of the
// ratios of each round's pair, which a round disturbed by the rest of the
// system does not move; the ratio of the totals is printed beside it.
//
//   zq_bench_wine [N] [ROUNDS]      default 20000 calls in 40 rounds
//
// Exit status 0 when both ran (the ratio is a figure, not a verdict), 1 when
// the library or the driver is missing or a call failed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

typedef void(__stdcall *void_fn)(void);
typedef int(__stdcall *handle_fn)(HANDLE *);
typedef int(__stdcall *close_fn)(void);
typedef int(__stdcall *get_fn)(int, int *);

const DWORD kCurrentTemp = 0xA0286904;

// Through void *: FARPROC has no arguments, the flat functions have some.
template <class F> F bind(HMODULE dll, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

double now_us() {
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1e6 / freq.QuadPart;
}

} // namespace

int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 20000;
    long rounds = argc > 2 ? atol(argv[2]) : 40;
    if (n < rounds || rounds < 1) {
        fprintf(stderr, "usage: zq_bench_wine [N] [ROUNDS]\n");
        return 2;
    }
    long per_round = n / rounds;

    HMODULE dll = LoadLibraryA("ZQ_Ioc.dll");
    if (!dll) {
        fprintf(stderr, "zq_bench_wine: cannot load ZQ_Ioc.dll (error %lu)\n", GetLastError());
        return 1;
    }
    void_fn init = bind<void_fn>(dll, "InitIoctl");
    void_fn end = bind<void_fn>(dll, "EndIoctl");
    handle_fn open = bind<handle_fn>(dll, "GetDrvHandle");
    close_fn close = bind<close_fn>(dll, "CloseDrvHandle");
    get_fn get_temp = bind<get_fn>(dll, "GetCurrentTemp");
    if (!init || !end || !open || !close || !get_temp) {
        fprintf(stderr, "zq_bench_wine: ZQ_Ioc.dll lacks a flat function\n");
        return 1;
    }

    init();
    HANDLE lib_handle = INVALID_HANDLE_VALUE;
    if (open(&lib_handle) != 0) {
        fprintf(stderr, "zq_bench_wine: GetDrvHandle failed: is the driver running?\n");
        return 1;
    }
    HANDLE raw = CreateFileA("\\\\.\\Zqgauge", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (raw == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "zq_bench_wine: cannot open the device (error %lu)\n", GetLastError());
        return 1;
    }

    std::vector<double> lib_rounds, raw_rounds, ratios;
    double total_lib = 0, total_raw = 0;
    long failures = 0;
    int celsius = 0;
    unsigned char reply[3];
    DWORD returned = 0;
    for (long r = 0; r < rounds; ++r) {
        // Which of the two goes first alternates, so that neither always
        // follows the other.
        double lib = 0, rawt = 0;
        for (int half = 0; half < 2; ++half) {
            bool library_now = (half == 0) == (r % 2 == 0);
            double t = now_us();
            if (library_now)
                for (long i = 0; i < per_round; ++i)
                    failures += get_temp(10, &celsius) == 0;
            else
                for (long i = 0; i < per_round; ++i)
                    failures += DeviceIoControl(raw, kCurrentTemp, NULL, 0, reply, sizeof reply,
                                                &returned, NULL) == 0;
            (library_now ? lib : rawt) = now_us() - t;
        }
        total_lib += lib;
        total_raw += rawt;
        lib_rounds.push_back(lib);
        raw_rounds.push_back(rawt);
        ratios.push_back(lib / rawt);
    }
    CloseHandle(raw);
    close();
    end();
    if (failures) {
        fprintf(stderr, "zq_bench_wine: %ld calls failed\n", failures);
        return 1;
    }

    long calls = per_round * rounds;
    std::sort(lib_rounds.begin(), lib_rounds.end());
    std::sort(raw_rounds.begin(), raw_rounds.end());
    std::sort(ratios.begin(), ratios.end());
    double lib_us = lib_rounds[rounds / 2] / per_round, raw_us = raw_rounds[rounds / 2] / per_round;
    printf("calls: %ld of each in %ld rounds (GetCurrentTemp(10), last reading %d C)\n", calls,
           rounds, celsius);
    printf("library GetCurrentTemp:   %.3f us/call median (mean %.3f)\n", lib_us,
           total_lib / calls);
    printf("raw DeviceIoControl:      %.3f us/call median (mean %.3f)\n", raw_us,
           total_raw / calls);
    double ratio = ratios[rounds / 2];
    printf("ratio library/raw:        %.4f median of rounds (totals %.4f; target <= 1.02: %s)\n",
           ratio, total_lib / total_raw, ratio <= 1.02 ? "met" : "NOT met");
    return 0;
}
