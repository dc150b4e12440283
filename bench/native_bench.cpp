// The library's own cost per call, against a kernel that answers at once,
// set against one bare DeviceIoControl call to the same kernel with the same
// code and buffers. After the usual output a summary gives ns/call and the
// ratio to that bare call.
#include "zq_convert.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Also the key by which Summary::print finds the bare call's time, so the registration must use
// this same constant.
const char *const kBaseline = "raw DeviceIoControl (GetCurrentTemp request)";

// Globals, so that the lambdas below capture nothing and can convert to plain function pointers.
int v1, v2;
// Set by main before the benchmarks run; the object entries dereference it without a check.
CZQ_Ioctl *g_io;

struct Op {
    const char *name;
    int (*call)();
};

// One operation of every family through the flat interface, and the same
// representative getter through a control object.
const Op kOps[] = {
    {"flat GetDrvVersion", [] { return GetDrvVersion(&v1, &v2); }},
    {"flat SetWarningDOUT", [] { return SetWarningDOUT(1); }},
    {"flat GetWarningOut", [] { return GetWarningOut(2, &v1); }},
    {"flat GetUniversalIn", [] { return GetUniversalIn(1, &v1); }},
    {"flat GetIdeErrHard", [] { return GetIdeErrHard(1, &v1); }},
    {"flat StartInsideBuzzer", [] { return StartInsideBuzzer(440, 100); }},
    {"flat GetVoltParam", [] { return GetVoltParam(3, &v1, &v2); }},
    {"flat GetCurrentVolt", [] { return GetCurrentVolt(1, &v1); }},
    {"flat GetCurrentFan", [] { return GetCurrentFan(7, &v1); }},
    {"flat GetTempParam", [] { return GetTempParam(10, &v1); }},
    {"flat GetCurrentTemp", [] { return GetCurrentTemp(10, &v1); }},
    {"flat SetWdtCounter", [] { return SetWdtCounter(30); }},
    {"flat GetWdtMask", [] { return GetWdtMask(2, &v1); }},
    {"flat RestartWdt", [] { return RestartWdt(); }},
    {"flat GetMonitorSetup", [] { return GetMonitorSetup(4, &v1); }},
    {"flat GetEvent", [] { return GetEvent(13, &v1); }},
    {"flat ClearEvent (13: two requests)", [] { return ClearEvent(13); }},
    {"flat GetCurrentTemp, rejected item", [] { return GetCurrentTemp(12, &v1); }},
    {"object GetCurrentTemp", [] { return g_io->GetCurrentTemp(10, &v1); }},
    {"object GetCurrentVolt", [] { return g_io->GetCurrentVolt(1, &v1); }},
};

// The call goes through a pointer, so each figure includes one indirect call. op points into kOps,
// which lives as long as the program.
void run_op(benchmark::State &state, const Op *op) {
    for (auto _ : state)
        benchmark::DoNotOptimize(op->call());
}

void raw_ioctl(benchmark::State &state) {
    // Opened before the timed loop, so the cost of opening is not part of the baseline.
    HANDLE h = CreateFileA("\\\\.\\Zqgauge", 0, 0, nullptr, 0, 0, nullptr);
    unsigned char reply[3];
    DWORD returned = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DeviceIoControl(h, 0xA0286904, nullptr, 0, reply, sizeof reply, &returned, nullptr));
        // Makes the compiler assume that memory is read here, so stores to the reply can't be
        // dropped.
        benchmark::ClobberMemory();
    }
}

void volt_calc(benchmark::State &state) {
    CZQ_Volt volt;
    int raw = 0, mv = 0;
    for (auto _ : state) {
        volt.Calc(1, raw, &mv);
        // Walks through 0..255, so the compiler can't reduce the loop to one constant conversion.
        raw = (raw + 1) & 0xFF;
        benchmark::DoNotOptimize(mv);
    }
}

void fan_calc(benchmark::State &state) {
    CZQ_Fan fan;
    int count = 1, rpm = 0;
    for (auto _ : state) {
        fan.Calc(count, &rpm);
        // Cycles through 1..499 and never gives 0: 498 leads to 499, and 499 back to 1.
        count = count % 499 + 1;
        benchmark::DoNotOptimize(rpm);
    }
}

void temp_calc(benchmark::State &state) {
    CZQ_Temp temp;
    unsigned char raw = 0;
    int c = 0;
    for (auto _ : state) {
        // An unsigned char wraps from 255 to 0, which covers each raw value in turn.
        temp.Calc(raw++, &c);
        benchmark::DoNotOptimize(c);
    }
}

// Console output as usual, and the per-call times kept for the summary: the
// fastest of the repetitions, the one least disturbed by the rest of the
// machine.
class Summary : public benchmark::ConsoleReporter {
public:
    // The console output comes first, then the times are collected. Aggregates such as mean and
    // median are skipped, because they would compete with the real repetitions for the minimum.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                std::string name = r.run_name.function_name;
                // Time per iteration in the run's unit, which is nanoseconds unless changed; the
                // summary's heading relies on that.
                double t = r.GetAdjustedRealTime();
                auto known = order_.find(name);
                if (known == order_.end()) {
                    names_.push_back(name);
                    order_[name] = t;
                } else if (t < known->second) {
                    known->second = t;
                }
            }
    }

    void print() const {
        auto base = order_.find(kBaseline);
        // Stays 0 when a filter left out the baseline, and the ratio column then shows a dash.
        // Otherwise 300 ns against a bare call of 200 ns prints 1.50.
        double b = base == order_.end() ? 0 : base->second;
        printf("\n%-44s %10s %10s\n", "per call", "ns", "x raw");
        for (const std::string &n : names_) {
            double t = order_.at(n);
            if (b > 0)
                printf("%-44s %10.1f %10.2f\n", n.c_str(), t, t / b);
            else
                printf("%-44s %10.1f %10s\n", n.c_str(), t, "-");
        }
    }

private:
    // Keeps the order in which the benchmarks first reported, which the map, sorted by name, would
    // lose. Both are filled together, so each name here has a time in order_.
    std::vector<std::string> names_;
    std::map<std::string, double> order_;
};

} // namespace

int main(int argc, char **argv) {
    // The flat interface and the control object each get their handle before anything is timed. io
    // must outlive the run because g_io points to it; the teardown at the end goes in the reverse
    // order.
    InitIoctl();
    GetDrvHandle(nullptr);
    CZQ_Ioctl io;
    io.GetDrvHandle();
    g_io = &io;

    // Registered first, so the bare call also leads the table.
    benchmark::RegisterBenchmark(kBaseline, raw_ioctl);
    for (const Op &op : kOps)
        benchmark::RegisterBenchmark(op.name, run_op, &op);
    benchmark::RegisterBenchmark("CZQ_Volt::Calc", volt_calc);
    benchmark::RegisterBenchmark("CZQ_Fan::Calc", fan_calc);
    benchmark::RegisterBenchmark("CZQ_Temp::Calc", temp_calc);

    // Takes the library's own flags out of argv; anything left over is reported and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Summary summary;
    // Given as the display reporter, so ReportRuns sees each result; print must wait until this
    // returns.
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.print();
    benchmark::Shutdown();

    io.CloseDrvHandle();
    CloseDrvHandle();
    EndIoctl();
    return 0;
}
