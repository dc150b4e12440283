// One read of every value, each through its own flat call: the flat
// interface answers one value per request, so a round costs one request per
// value shown and nothing more (no retries here; the library already
// retries a busy driver).
#include "board/gather.h"

#include "zq_ioc.h"

#include <algorithm>

namespace zqmon {

namespace {

// Runs one getter and keeps its value only when the request succeeded.
template <typename Read> void read(Snapshot &s, Value &v, const char *request, Read call) {
    int out = 0;
    v.read = call(&out) != 0;
    v.value = v.read ? out : 0;
    if (!v.read)
        s.failed(request);
}

void read_item(Snapshot &s, const ReadingInfo &info, Item &it) {
    const int n = info.item;
    switch (info.kind) {
    case Kind::volt: {
        read(s, it.reading, "GetCurrentVolt", [n](int *o) { return GetCurrentVolt(n, o); });
        int first = 0, second = 0;
        bool ok = GetVoltParam(n, &first, &second) != 0;
        // The driver gives the pair in its own order: min and max by value.
        it.low = {ok, ok ? std::min(first, second) : 0};
        it.high = {ok, ok ? std::max(first, second) : 0};
        if (!ok)
            s.failed("GetVoltParam");
        break;
    }
    case Kind::fan:
        read(s, it.reading, "GetCurrentFan", [n](int *o) { return GetCurrentFan(n, o); });
        read(s, it.limit, "GetFanParam", [n](int *o) { return GetFanParam(n, o); });
        break;
    case Kind::temp:
        read(s, it.reading, "GetCurrentTemp", [n](int *o) { return GetCurrentTemp(n, o); });
        read(s, it.limit, "GetTempParam", [n](int *o) { return GetTempParam(n, o); });
        break;
    }
    read(s, it.monitored, "GetMonitorSetup", [n](int *o) { return GetMonitorSetup(n, o); });
}

void read_mask(Snapshot &s, Value &v, int input) // input 1, 2
{
    read(s, v, "GetUniversalInMask", [input](int *o) { return GetUniversalInMask(input, o); });
}

// Status reads only: nothing here starts, restarts or stops the watchdog.
void read_watchdog(Snapshot &s) {
    read(s, s.wdt.running, "RunningWdt", [](int *o) { return RunningWdt(o); });
    read(s, s.wdt.counter, "GetWdtCounter", [](int *o) { return GetWdtCounter(o); });
    read(s, s.wdt.timeout, "GetWdtTimeout", [](int *o) { return GetWdtTimeout(o); });
    for (int m = 0; m < 2; ++m)
        read(s, s.wdt.mask[m], "GetWdtMask", [m](int *o) { return GetWdtMask(m + 2, o); });
}

void read_wdt_event(Snapshot &s) {
    read(s, s.wdt.alarm, "GetEvent", [](int *o) { return GetEvent(ZQ_EVENT_WDT, o); });
}

} // namespace

void gather_watchdog(Snapshot &s) {
    read_watchdog(s);
    read_wdt_event(s);
}

void gather_events(Snapshot &s) {
    for (int i = 0; i < reading_count; ++i)
        if (readings[i].event >= 0) {
            const int e = readings[i].event;
            read(s, s.item[i].alarm, "GetEvent", [e](int *o) { return GetEvent(e, o); });
        }
    for (int n = 0; n < 2; ++n)
        read(s, s.input[n].alarm, "GetEvent",
             [n](int *o) { return GetEvent(ZQ_EVENT_UIN_FIRST + n, o); });
    read_wdt_event(s);
}

void gather_outputs(Snapshot &s) {
    for (int n = 0; n < 3; ++n)
        read(s, s.out[n], "GetWarningOut", [n](int *o) { return GetWarningOut(n + 1, o); });
    read(s, s.buzzer, "ChkInsideBuzzer", [](int *o) { return ChkInsideBuzzer(o); });
}

void gather_masks(Snapshot &s) {
    for (int n = 0; n < 2; ++n)
        read_mask(s, s.input[n].mask, n + 1);
    for (int m = 0; m < 2; ++m)
        read(s, s.wdt.mask[m], "GetWdtMask", [m](int *o) { return GetWdtMask(m + 2, o); });
    read(s, s.reset_mask, "GetResetMask", [](int *o) { return GetResetMask(o); });
}

Snapshot gather(bool opened) {
    Snapshot s;
    s.opened = opened;
    if (!opened)
        return s;

    int major = 0, minor = 0;
    bool ok = GetDrvVersion(&major, &minor) != 0;
    s.version_major = {ok, ok ? major : 0};
    s.version_minor = {ok, ok ? minor : 0};
    if (!ok)
        s.failed("GetDrvVersion");

    for (int i = 0; i < reading_count; ++i)
        read_item(s, readings[i], s.item[i]);
    gather_events(s);
    read_watchdog(s);
    gather_outputs(s);
    for (int n = 0; n < 2; ++n) {
        read(s, s.input[n].value, "GetUniversalIn",
             [n](int *o) { return GetUniversalIn(n + 1, o); });
        read_mask(s, s.input[n].mask, n + 1);
    }
    read(s, s.reset_mask, "GetResetMask", [](int *o) { return GetResetMask(o); });
    read(s, s.ide_err, "GetIdeErr", [](int *o) { return GetIdeErr(o); });
    for (int b = 0; b < 2; ++b)
        read(s, s.ide_hard[b], "GetIdeErrHard", [b](int *o) { return GetIdeErrHard(b, o); });
    return s;
}

} // namespace zqmon
