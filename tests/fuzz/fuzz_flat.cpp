// Random sequences of flat calls against the fake kernel answering random
// outcomes. After every call the fuzzer checks what went to the kernel and
// what came back against its own model of the operation, written from the
// request table and the conversions, not from the library's sources.
#include "fake_kernel.h"
#include "zq_convert.h"
#include "zq_ioc.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Aborting makes libFuzzer stop and keep the input that led here; the operation name tells which
// flat call was being checked.
[[noreturn]] void fail_check(const char *what, int line, const char *op) {
    fprintf(stderr, "fuzz_flat: check failed at line %d in %s: %s\n", line, op, what);
    abort();
}
// Reads op_name at the moment of failure, so an operation must set it before its first check. The
// do/while wrapper makes the macro one statement, usable in an unbraced if/else.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fail_check(#cond, __LINE__, op_name);                                                  \
    } while (0)

// Name of the operation in progress, shared by the checks in all Session methods.
const char *op_name = "";
using fake::Bytes;

// The request table, as the driver interface defines it.
struct Wire {
    // send() compares the code and both sizes with what the fake kernel recorded; a size of 0 also
    // means that the matching buffer pointer must be null.
    DWORD code;
    DWORD in_size;
    DWORD out_size;
};
const Wire kVersion{0xA0286800, 0, 2}, kSetup{0xA0286840, 0, 2}, kVoltParam{0xA0286880, 0, 14},
    kVolt{0xA0286884, 0, 7}, kFanParam{0xA02868C0, 0, 6}, kFan{0xA02868C4, 0, 6},
    kTempParam{0xA0286900, 0, 6}, kTemp{0xA0286904, 0, 3}, kSetCounter{0xA028A940, 1, 0},
    kGetCounter{0xA0286944, 0, 1}, kSetWdtMask{0xA028A948, 2, 0}, kGetWdtMask{0xA028E94C, 1, 1},
    kStartWdt{0xA0282950, 0, 0}, kStopWdt{0xA0282954, 0, 0}, kRestartWdt{0xA0282958, 0, 0},
    kRunning{0xA028695C, 0, 1}, kTimeout{0xA0286960, 0, 1}, kClearTimeout{0xA0282964, 0, 0},
    kSetOut{0xA028A980, 2, 0}, kGetOut{0xA0286984, 1, 1}, kGetUin{0xA028E9C0, 1, 1},
    kClearUin{0xA028A9C4, 1, 0}, kSetUinMask{0xA028A9C8, 2, 0}, kGetUinMask{0xA028E9CC, 1, 1},
    kSetReset{0xA028AA00, 1, 0}, kGetReset{0xA0286A04, 0, 1}, kSetIde{0xA028AA40, 1, 0},
    kGetIde{0xA0286A44, 0, 1}, kIdeHard{0xA0286A48, 0, 1}, kEvent{0xA0286A80, 0, 4},
    kClearEvent{0xA028AA84, 4, 0}, kBuzzOn{0xA028B000, 4, 0}, kBuzzOff{0xA0283004, 0, 0},
    kBuzzChk{0xA0287008, 0, 1};

// Voltage slot of items 0..5; setup and event bit (byte, mask) of each item.
const int kVoltSlot[6] = {2, 3, 4, 6, 5, 0};
// Volts are raw * 0.016 * factor: raw 188 on item 3 gives 188 * 0.016 * -5/3, about -5.013 V.
// Items 3 and 4 have negative factors, which turns the bounds in check_mv around.
const double kVoltFactor[6] = {1.0, 1.68, 4.0, -5.0 / 3.0, -4.0, 1.0};
// For items 0 to 5 the mask is 1 shifted by the item's voltage slot: item 3 has slot 6 and mask
// 0x40. A change to one table has to fit the other.
const unsigned char kSetupBit[12][2] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40},
                                        {0, 0x20}, {0, 0x01}, {1, 0x01}, {1, 0x02},
                                        {1, 0x04}, {1, 0x08}, {1, 0x10}, {1, 0x20}};
// The first nine entries equal those of kSetupBit; from item 9 on the tables differ, so they
// cannot be shared.
const unsigned char kEventBit[14][2] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40}, {0, 0x20},
                                        {0, 0x01}, {1, 0x01}, {1, 0x02}, {1, 0x04}, {2, 0x01},
                                        {2, 0x02}, {3, 0x01}, {3, 0x02}, {3, 0x80}};
// Start value of output variables. It is far outside what a reply byte, a reading or -999 can
// produce, so it shows whether a call wrote its output.
const int kUntouched = 0x5A5A5A5A;
// The one error the library answers by pausing and trying again; other errors end the request at
// once.
const DWORD kBusyError = 170;

// What the fuzzer expects one call to send, and how the kernel answered.
struct Planned {
    Planned(const Wire &w, Bytes bytes) : wire(w), in(std::move(bytes)) {}
    Wire wire;
    Bytes in;
    int busy = 0;           // busy answers before the final one
    bool exhausted = false; // the final answer is busy too: 1000 pauses
    bool ok = false;        // final answer
    // Nonzero whenever ok is set, since script() replaces a drawn 0.
    BOOL result = 0;        // its value when ok
    Bytes reply;            // the reply buffer the library should have seen
};

// The fuzzer's copy of the library's state. InitIoctl creates the object and a successful
// GetDrvHandle makes it hold a handle; requests are expected only when both are true. The default
// values match the state after EndIoctl.
struct Model {
    bool object = false;
    bool held = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Runs one operation per step(). An operation draws its arguments, describes the requests it
// expects as a plan and passes it to send(), which scripts the kernel's answers, makes the call
// and checks the traffic. The operation then checks the outputs against the reply bytes kept in
// the plan.
class Session {
public:
    explicit Session(FuzzedDataProvider &fdp) : fdp_(fdp), kernel_(fake::Kernel::get()) {}

    void step();

private:
    // Six of eight choices stay in -2 to 15, around the item and channel limits, so that valid and
    // just invalid values are both common. Among the fixed values 256 and 65536 have a low byte of
    // 0: a library that cut the argument to a byte before checking its range would take them for
    // item 0.
    int arg() {
        switch (fdp_.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return fdp_.ConsumeIntegral<int>();
        case 1:
            return fdp_.PickValueInArray({INT_MIN, INT_MAX, -999, 255, 256, 65535, 65536, -2});
        default:
            return fdp_.ConsumeIntegralInRange(-2, 15);
        }
    }

    // One flat call: the outcomes are scripted before it, the requests and
    // the result checked after it. Returns the plan with the reply bytes.
    std::vector<Planned> &send(std::vector<Planned> plan, int (*call)(void *), void *ctx,
                               bool sends) {
        // Kept in a member because callers get a reference to it; that reference holds good until
        // the next send().
        plan_ = std::move(plan);
        // A refused argument, or no object or handle, means no request. The plan must be emptied
        // before scripting, or its answers would stay queued and be taken by a later call.
        if (!sends || !model_.object || !model_.held)
            plan_.clear();
        // Answers are queued in the order the requests are expected, since the kernel hands them
        // out in that order.
        for (Planned &p : plan_)
            script(p);
        // The kernel's logs grow over the whole session, so this call is judged by what it adds.
        size_t before = kernel_.requests.size();
        size_t sleeps_before = kernel_.sleeps.size();
        result_ = call(ctx);

        // Each busy answer costs one more request and one pause. Three busy answers before the
        // final one make 4 requests and 3 pauses; an exhausted request makes 999 + 1 requests and
        // 1000 pauses, because its last answer is busy too.
        size_t expected = 0, busy = 0;
        for (const Planned &p : plan_) {
            expected += p.busy + 1;
            busy += p.busy + (p.exhausted ? 1 : 0);
        }
        CHECK(kernel_.requests.size() - before == expected);
        CHECK(kernel_.sleeps.size() - sleeps_before == busy);
        for (size_t i = sleeps_before; i < kernel_.sleeps.size(); ++i)
            CHECK(kernel_.sleeps[i] == 100);
        // Walks the log in plan order. Each retry must repeat the first attempt exactly, input
        // bytes included.
        size_t at = before;
        for (const Planned &p : plan_) {
            for (int attempt = 0; attempt <= p.busy; ++attempt) {
                const fake::Request &r = kernel_.requests[at++];
                CHECK(r.handle == model_.handle);
                CHECK(r.code == p.wire.code);
                CHECK(r.in_size == p.wire.in_size);
                CHECK(r.in_null == (p.wire.in_size == 0));
                CHECK(r.in == p.in);
                CHECK(r.out_size == p.wire.out_size);
                CHECK(r.out_null == (p.wire.out_size == 0));
                CHECK(r.overlapped_null);
                CHECK(r.bytes_returned_given);
            }
        }
        // With several requests only the last one decides the return value. An earlier failure
        // neither shows in the result nor stops the requests after it.
        if (plan_.empty())
            CHECK(result_ == 0);
        else
            CHECK(result_ == (plan_.back().ok ? plan_.back().result : 0));
        return plan_;
    }

    void script(Planned &p) {
        // Bounded busy runs, now and then the full 1000 attempts that end in
        // failure.
        p.exhausted = fdp_.ConsumeIntegralInRange(0, 63) == 0;
        // 999 busy answers plus the final busy one below make the full 1000 attempts.
        p.busy = p.exhausted ? 999 : fdp_.ConsumeIntegralInRange(0, 3);
        kernel_.busy(p.busy);
        p.reply.assign(p.wire.out_size, 0);
        if (p.exhausted) {
            kernel_.fail(kBusyError);
            return;
        }
        p.ok = fdp_.ConsumeBool();
        if (!p.ok) {
            DWORD error = fdp_.ConsumeIntegral<DWORD>();
            // A plain failure must not carry the busy code, or the library would retry and the
            // planned number of requests would be wrong.
            if (error == kBusyError)
                error = 1;
            kernel_.fail(error);
            return;
        }
        p.result = fdp_.ConsumeIntegral<int>();
        // A return of 0 from the kernel means failure, so a success needs another value; the
        // library has to hand it back unchanged.
        if (p.result == 0)
            p.result = 1;
        // A reply of any length: the kernel copies what fits.
        Bytes bytes = fdp_.ConsumeBytes<uint8_t>(fdp_.ConsumeIntegralInRange<size_t>(0, 16));
        // The expected buffer keeps its full size: a short reply leaves zeros at the end, a long
        // one is cut. Sixteen bytes drawn for kTemp leave three.
        for (size_t i = 0; i < bytes.size() && i < p.reply.size(); ++i)
            p.reply[i] = bytes[i];
        kernel_.reply(p.result, bytes);
    }

    // The reply the library decoded: zeros when nothing was sent or it
    // failed, since the buffer is cleared first.
    Bytes reply_of(const std::vector<Planned> &plan, const Wire &w) {
        // Also full size, so callers can index the reply without checking whether the request
        // succeeded.
        if (plan.empty() || !plan.back().ok)
            return Bytes(w.out_size, 0);
        return plan.back().reply;
    }

    bool sent() const { return model_.object && model_.held; }

    void check_mv(int item, uint8_t raw, int got) {
        if (raw == 0) {
            CHECK(got == 0);
            return;
        }
        // The expected millivolts are not rounded, and a result less than 1 mV away passes, so
        // either rounding direction is accepted. Item 1 with raw 123 gives 3306.24, which allows
        // 3306 and 3307.
        double w = raw * 0.016 * kVoltFactor[item] * 1000.0;
        double bound = 255 * 0.016 * kVoltFactor[item] * 1000.0;
        CHECK(std::fabs(got - w) < 1.0);
        // The result must have the rail's sign and stay within the reading of count 255. For a
        // negative factor that bound is the minimum, such as -6800 mV on item 3.
        CHECK(bound > 0 ? (got > 0 && got <= bound) : (got < 0 && got >= bound));
    }

    void check_rpm(int count, int got) {
        // Takes care of the division by zero below as well as of negative counts, which the
        // exported converter can be given.
        if (count <= 0) {
            CHECK(got == 0);
            return;
        }
        double q = 1350000.0 / count;
        // Count 500 gives exactly 2700 and must read as 0; count 499 gives about 2705.4 and may
        // read as 2705 or 2706.
        if (q <= 2700.0) {
            CHECK(got == 0);
            return;
        }
        CHECK(got >= 2701 && got <= 1350000);
        CHECK(got == static_cast<int>(q) || got == static_cast<int>(q) + 1);
    }

    // Getter of one reply byte (zero-extended), item or channel checked
    // against [lo, hi] unless lo > hi.
    void byte_getter(const Wire &w, int (*fn)(int, int *), int (*fn0)(int *), int lo, int hi) {
        // Drawn even for getters without an item, which then ignore it. For those the caller
        // passes 1 and 0 as limits and sets fn0 instead of fn.
        int a = arg();
        bool checked = lo <= hi;
        bool valid = !checked || (a >= lo && a <= hi);
        bool null_out = fdp_.ConsumeIntegralInRange(0, 15) == 0;
        int out = kUntouched;
        // send() takes a plain function pointer, which a capturing lambda cannot become, so the
        // arguments travel through this struct. The other operations do the same.
        struct Ctx {
            int (*fn)(int, int *);
            int (*fn0)(int *);
            int a;
            int *out;
        } ctx{fn, fn0, a, null_out ? nullptr : &out};
        Bytes in;
        // Cutting to a byte loses nothing for an accepted item; for a refused one send() drops the
        // plan.
        if (w.in_size)
            in.push_back(static_cast<uint8_t>(a));
        auto &plan = send(
            {Planned{w, in}},
            [](void *c) {
                Ctx &x = *static_cast<Ctx *>(c);
                return x.fn ? x.fn(x.a, x.out) : x.fn0(x.out);
            },
            &ctx, valid && !null_out);
        // send() has already checked that nothing went out. With no object the outputs are not
        // modelled, so there is nothing further to compare.
        if (null_out || !model_.object)
            return;
        // A refused item stores -999, whereas an accepted item whose request failed or was never
        // sent stores 0, as reply_of() then returns zeros.
        if (!valid) {
            CHECK(out == -999);
            return;
        }
        CHECK(out == reply_of(plan, w)[0]);
    }

    void setter(const Wire &w, int (*fn)(int, int), int lo1, int hi1, int lo2, int hi2) {
        int a = arg(), b = arg();
        // Functions with a single argument pass INT_MIN and INT_MAX as the second range, so b
        // never makes the call invalid, and wrap the call in a lambda that drops it.
        bool valid = a >= lo1 && a <= hi1 && b >= lo2 && b <= hi2;
        struct Ctx {
            int (*fn)(int, int);
            int a, b;
        } ctx{fn, a, b};
        Bytes in = {static_cast<uint8_t>(a)};
        // The second byte belongs only to requests that carry a channel and a value.
        if (w.in_size == 2)
            in.push_back(static_cast<uint8_t>(b));
        send(
            {Planned{w, in}},
            [](void *c) {
                Ctx &x = *static_cast<Ctx *>(c);
                return x.fn(x.a, x.b);
            },
            &ctx, valid);
    }

    void no_arg(const Wire &w, int (*fn)()) {
        // The address of the local fn is passed, not fn itself, because a function pointer does
        // not portably convert to void *.
        send(
            {Planned{w, {}}}, [](void *c) { return (*static_cast<int (**)()>(c))(); }, &fn, true);
    }

    void volt(bool param);
    void fan_temp(int op);
    void bits(bool event);
    void clear_event();
    void open();
    void close();
    void converters();

    FuzzedDataProvider &fdp_;
    fake::Kernel &kernel_;
    Model model_;
    std::vector<Planned> plan_;
    // Return value of the latest flat call made through send().
    int result_ = 0;
};

// Both voltage getters share one path: GetVoltParam fills two outputs, GetCurrentVolt one. Only
// the first pointer is ever made null.
void Session::volt(bool param) {
    op_name = param ? "GetVoltParam" : "GetCurrentVolt";
    int item = arg();
    bool valid = item >= 0 && item <= 5;
    bool null_out = fdp_.ConsumeIntegralInRange(0, 15) == 0;
    int first = kUntouched, second = kUntouched;
    struct Ctx {
        bool param;
        int item;
        int *a, *b;
    } ctx{param, item, null_out ? nullptr : &first, &second};
    const Wire &w = param ? kVoltParam : kVolt;
    auto &plan = send(
        {Planned{w, {}}},
        [](void *c) {
            Ctx &x = *static_cast<Ctx *>(c);
            return x.param ? GetVoltParam(x.item, x.a, x.b) : GetCurrentVolt(x.item, x.a);
        },
        &ctx, valid && !null_out);
    if (null_out || !model_.object)
        return;
    if (!valid) {
        CHECK(first == -999);
        if (param)
            CHECK(second == -999);
        return;
    }
    Bytes r = reply_of(plan, w);
    int slot = kVoltSlot[item];
    if (param) {
        // The limits come as byte pairs, one pair per slot, and are handed out in reply order
        // without sorting them into min and max. Item 3 has slot 6 and so uses bytes 12 and 13,
        // the last of the 14.
        check_mv(item, r[2 * slot], first);
        check_mv(item, r[2 * slot + 1], second);
    } else {
        check_mv(item, r[slot], first);
        // The current reading has no second output, so that variable must keep its start value.
        CHECK(second == kUntouched);
    }
}

// op indexes the names, functions and requests together and comes from cases 23 to 26 in step(),
// so the three arrays and those cases must keep one order: 0 and 1 are fans, 2 and 3 temperatures.
void Session::fan_temp(int op) {
    static const char *names[4] = {"GetFanParam", "GetCurrentFan", "GetTempParam",
                                   "GetCurrentTemp"};
    static int (*const fns[4])(int, int *) = {GetFanParam, GetCurrentFan, GetTempParam,
                                              GetCurrentTemp};
    static const Wire *wires[4] = {&kFanParam, &kFan, &kTempParam, &kTemp};
    op_name = names[op];
    bool fan = op < 2;
    int item = arg();
    bool valid = fan ? item >= 6 && item <= 8 : item >= 9 && item <= 11;
    bool null_out = fdp_.ConsumeIntegralInRange(0, 15) == 0;
    int out = kUntouched;
    struct Ctx {
        int (*fn)(int, int *);
        int item;
        int *out;
    } ctx{fns[op], item, null_out ? nullptr : &out};
    auto &plan = send(
        {Planned{*wires[op], {}}},
        [](void *c) {
            Ctx &x = *static_cast<Ctx *>(c);
            return x.fn(x.item, x.out);
        },
        &ctx, valid && !null_out);
    if (null_out || !model_.object)
        return;
    if (!valid) {
        CHECK(out == -999);
        return;
    }
    Bytes r = reply_of(plan, *wires[op]);
    if (fan) {
        // A fan count is two bytes, low byte first. Item 8 uses bytes 4 and 5; 0xE2 followed by
        // 0x01 is count 482, about 2800 rpm.
        int at = 2 * (item - 6);
        check_rpm(r[at] | r[at + 1] << 8, out);
    } else {
        // The parameter reply has two bytes per temperature, of which the first is returned, while
        // the current reply has one. Item 11 is byte 4 in the former and byte 2 in the latter.
        int at = (op == 2 ? 2 : 1) * (item - 9);
        // Temperatures are sign-extended, unlike the other byte replies: 0xF4 is -12, not 244.
        CHECK(out == static_cast<signed char>(r[at]));
        CHECK(out >= -128 && out <= 127);
    }
}

void Session::bits(bool event) {
    op_name = event ? "GetEvent" : "GetMonitorSetup";
    int item = arg();
    // Items 12 and 13 exist only as events, so GetMonitorSetup must refuse them.
    int items = event ? 14 : 12;
    bool valid = item >= 0 && item < items;
    bool null_out = fdp_.ConsumeIntegralInRange(0, 15) == 0;
    int out = kUntouched;
    struct Ctx {
        bool event;
        int item;
        int *out;
    } ctx{event, item, null_out ? nullptr : &out};
    const Wire &w = event ? kEvent : kSetup;
    auto &plan = send(
        {Planned{w, {}}},
        [](void *c) {
            Ctx &x = *static_cast<Ctx *>(c);
            return x.event ? GetEvent(x.item, x.out) : GetMonitorSetup(x.item, x.out);
        },
        &ctx, valid && !null_out);
    if (null_out || !model_.object)
        return;
    if (!valid) {
        CHECK(out == -999);
        return;
    }
    const unsigned char *bit = event ? kEventBit[item] : kSetupBit[item];
    // The output is 1 for a set bit, not the masked value: item 3 with 0x40 set gives 1.
    CHECK(out == ((reply_of(plan, w)[bit[0]] & bit[1]) ? 1 : 0));
}

// Items 11 to 13 take two requests: the source is cleared first and the event bit after it. send()
// compares in order, so swapping them fails. The second is expected even when the first one
// failed.
void Session::clear_event() {
    op_name = "ClearEvent";
    int item = arg();
    bool valid = item >= 0 && item <= 13;
    std::vector<Planned> plan;
    // Events 11 and 12 belong to universal inputs 1 and 2, hence item - 10.
    if (item == 11 || item == 12)
        plan.push_back(Planned{kClearUin, {static_cast<uint8_t>(item - 10)}});
    else if (item == 13)
        plan.push_back(Planned{kClearTimeout, {}});
    if (valid) {
        // Four bytes with only this item's bit set, so no other event is cleared along with it:
        // item 4 sends 0x20 and three zero bytes.
        Bytes in(4, 0);
        in[kEventBit[item][0]] = kEventBit[item][1];
        plan.push_back(Planned{kClearEvent, in});
    }
    send(
        plan, [](void *c) { return ClearEvent(*static_cast<int *>(c)); }, &item, valid);
}

void Session::open() {
    op_name = "GetDrvHandle";
    // Several handle values, so that the check in send() proves the library uses the handle it was
    // given by the latest open.
    static const HANDLE handles[] = {fake::Kernel::handle(), reinterpret_cast<HANDLE>(0x4),
                                     reinterpret_cast<HANDLE>(0x7ffffff8)};
    bool succeeds = fdp_.ConsumeBool();
    HANDLE h = fdp_.PickValueInArray(handles);
    if (succeeds)
        kernel_.open_returns(h);
    else
        kernel_.open_fails(fdp_.ConsumeIntegral<DWORD>());
    size_t opens = kernel_.opens.size();
    HANDLE got = nullptr;
    int result = GetDrvHandle(&got);
    // Without an object the call fails before reaching the kernel. Note that 0 means success here
    // and 1 failure, the reverse of the request functions.
    if (!model_.object) {
        CHECK(result == 1);
        CHECK(got == INVALID_HANDLE_VALUE);
        CHECK(kernel_.opens.size() == opens);
        return;
    }
    CHECK(kernel_.opens.size() == opens + 1);
    CHECK(result == (succeeds ? 0 : 1));
    CHECK(got == (succeeds ? h : INVALID_HANDLE_VALUE));
    // A failed open also drops a handle held from before: later calls must then send nothing until
    // another open succeeds.
    model_.held = succeeds;
    model_.handle = succeeds ? h : INVALID_HANDLE_VALUE;
}

void Session::close() {
    op_name = "CloseDrvHandle";
    // Values such as 7 and -1 show that the kernel's result is passed on as it is, not reduced to
    // 0 or 1.
    BOOL r = fdp_.PickValueInArray({1, 0, 7, -1});
    kernel_.close_returns(r);
    size_t closes = kernel_.closes.size();
    int result = CloseDrvHandle();
    // With nothing to close the function returns 0 and leaves the kernel alone.
    if (!model_.object || !model_.held) {
        CHECK(result == 0);
        CHECK(kernel_.closes.size() == closes);
        return;
    }
    CHECK(result == r);
    CHECK(kernel_.closes.size() == closes + 1);
    CHECK(kernel_.closes.back() == model_.handle);
    // Forgotten even when the close was refused.
    model_.held = false;
    model_.handle = INVALID_HANDLE_VALUE;
}

// The exported converters take any value; only 0..255 (voltages) and
// 16-bit counts (fans) come from the driver, but no input may trap.
void Session::converters() {
    op_name = "Calc";
    // Half of the raw values are ordinary bytes, the rest any int, which exercises the arithmetic
    // at its limits.
    int item = arg(), raw = fdp_.ConsumeBool() ? fdp_.ConsumeIntegral<int>()
                                               : fdp_.ConsumeIntegralInRange(0, 255);
    int mv = kUntouched, rpm = kUntouched, c = kUntouched;
    CZQ_Volt().Calc(item, raw, &mv);
    // For other items or raw values the call only has to return; its result is not judged.
    if (item >= 0 && item <= 5 && raw >= 0 && raw <= 255)
        check_mv(item, static_cast<uint8_t>(raw), mv);
    CZQ_Fan().Calc(raw, &rpm);
    // Fan counts are judged over the whole int range, where zero and negative counts must give 0.
    check_rpm(raw, rpm);
    // Only the low byte reaches the converter and is read as signed: 244 gives -12.
    CZQ_Temp().Calc(static_cast<unsigned char>(raw), &c);
    CHECK(c == static_cast<signed char>(raw));
}

// Draws one of 42 operations. Numbers 0 to 40 have their own case and 41 falls to the default, so
// a new case needs a higher upper limit here.
void Session::step() {
    int op = fdp_.ConsumeIntegralInRange(0, 41);
    switch (op) {
    case 0:
        op_name = "InitIoctl";
        InitIoctl();
        // A second InitIoctl keeps the existing object and its handle, so the model changes only
        // when there was none.
        if (!model_.object)
            model_ = Model{true, false, INVALID_HANDLE_VALUE};
        break;
    case 1:
        op_name = "EndIoctl";
        EndIoctl();
        // The object and its handle are gone together; calls after this must send nothing until
        // both are set up again.
        model_ = Model{};
        break;
    case 2:
        open();
        break;
    case 3:
        close();
        break;
    case 4: {
        op_name = "GetDrvVersion";
        bool null_out = fdp_.ConsumeIntegralInRange(0, 15) == 0;
        int major = kUntouched, minor = kUntouched;
        // Only the first pointer can be null, which is enough for the call to be refused.
        int *p[2] = {null_out ? nullptr : &major, &minor};
        auto &plan = send(
            {Planned{kVersion, {}}},
            [](void *c) {
                int **q = static_cast<int **>(c);
                return GetDrvVersion(q[0], q[1]);
            },
            p, !null_out);
        if (!null_out && model_.object) {
            Bytes r = reply_of(plan, kVersion);
            CHECK(major == r[0] && minor == r[1]);
        }
        break;
    }
    case 5:
        op_name = "SetWarningOut";
        setter(kSetOut, SetWarningOut, 1, 3, 0, 1);
        break;
    case 6:
        op_name = "GetWarningOut";
        byte_getter(kGetOut, GetWarningOut, nullptr, 1, 3);
        break;
    // The same request as SetWarningOut with the channel fixed at 1, so only the state is checked,
    // and only 0 and 1 are accepted.
    case 7: {
        op_name = "SetWarningDOUT";
        int s = arg();
        send(
            {Planned{kSetOut, {1, static_cast<uint8_t>(s)}}},
            [](void *c) { return SetWarningDOUT(*static_cast<int *>(c)); }, &s, s == 0 || s == 1);
        break;
    }
    case 8: {
        op_name = "GetWarningDOUT";
        int out = kUntouched;
        // Reads channel 1 through the request GetWarningOut uses.
        auto &plan = send(
            {Planned{kGetOut, {1}}}, [](void *c) { return GetWarningDOUT(static_cast<int *>(c)); },
            &out, true);
        if (model_.object)
            CHECK(out == reply_of(plan, kGetOut)[0]);
        break;
    }
    case 9:
        op_name = "GetUniversalIn";
        byte_getter(kGetUin, GetUniversalIn, nullptr, 1, 2);
        break;
    case 10:
        op_name = "ClearUniversalIn";
        setter(
            kClearUin, [](int a, int) { return ClearUniversalIn(a); }, 1, 2, INT_MIN, INT_MAX);
        break;
    case 11:
        op_name = "SetUniversalInMask";
        setter(kSetUinMask, SetUniversalInMask, 1, 2, 0, 1);
        break;
    case 12:
        op_name = "GetUniversalInMask";
        byte_getter(kGetUinMask, GetUniversalInMask, nullptr, 1, 2);
        break;
    case 13:
        op_name = "SetResetMask";
        setter(
            kSetReset, [](int a, int) { return SetResetMask(a); }, 0, 1, INT_MIN, INT_MAX);
        break;
    case 14:
        op_name = "GetResetMask";
        // The limits 1 and 0 form an empty range, which tells byte_getter that there is no item to
        // check.
        byte_getter(kGetReset, nullptr, GetResetMask, 1, 0);
        break;
    case 15:
        op_name = "SetIdeErr";
        setter(
            kSetIde, [](int a, int) { return SetIdeErr(a); }, 0, 1, INT_MIN, INT_MAX);
        break;
    case 16:
        op_name = "GetIdeErr";
        byte_getter(kGetIde, nullptr, GetIdeErr, 1, 0);
        break;
    // The selector is not sent to the driver. The library fetches one byte and picks bit 0 or bit
    // 1 from it: a reply of 0x02 gives 0 for selector 0 and 1 for selector 1.
    case 17: {
        op_name = "GetIdeErrHard";
        int sel = arg();
        bool valid = sel == 0 || sel == 1;
        int out = kUntouched;
        struct Ctx {
            int sel;
            int *out;
        } ctx{sel, &out};
        auto &plan = send(
            {Planned{kIdeHard, {}}},
            [](void *c) {
                Ctx &x = *static_cast<Ctx *>(c);
                return GetIdeErrHard(x.sel, x.out);
            },
            &ctx, valid);
        if (model_.object)
            CHECK(out == (valid ? (reply_of(plan, kIdeHard)[0] >> sel) & 1 : -999));
        break;
    }
    case 18: {
        op_name = "StartInsideBuzzer";
        int a = fdp_.ConsumeIntegral<int>(), b = fdp_.ConsumeIntegral<int>();
        int ab[2] = {a, b};
        // Each argument is cut to its low 16 bits and sent low byte first, with no range check:
        // 0x12345 goes out as 0x45, 0x23.
        Bytes in = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
                    static_cast<uint8_t>(b >> 8)};
        send(
            {Planned{kBuzzOn, in}},
            [](void *c) {
                int *x = static_cast<int *>(c);
                return StartInsideBuzzer(x[0], x[1]);
            },
            ab, true);
        break;
    }
    case 19:
        op_name = "StopInsideBuzzer";
        no_arg(kBuzzOff, StopInsideBuzzer);
        break;
    case 20:
        op_name = "ChkInsideBuzzer";
        byte_getter(kBuzzChk, nullptr, ChkInsideBuzzer, 1, 0);
        break;
    case 21:
        volt(true);
        break;
    case 22:
        volt(false);
        break;
    case 23:
    case 24:
    case 25:
    case 26:
        // Maps cases 23 to 26 onto the indexes 0 to 3 that fan_temp expects.
        fan_temp(op - 23);
        break;
    case 27:
        op_name = "SetWdtCounter";
        // Counters below 5 are refused by the library and must not reach the kernel, although the
        // request byte could hold them.
        setter(
            kSetCounter, [](int a, int) { return SetWdtCounter(a); }, 5, 255, INT_MIN, INT_MAX);
        break;
    case 28:
        op_name = "GetWdtCounter";
        byte_getter(kGetCounter, nullptr, GetWdtCounter, 1, 0);
        break;
    case 29:
        op_name = "SetWdtMask";
        setter(kSetWdtMask, SetWdtMask, 2, 3, 0, 1);
        break;
    case 30:
        op_name = "GetWdtMask";
        byte_getter(kGetWdtMask, GetWdtMask, nullptr, 2, 3);
        break;
    case 31:
        op_name = "StartWdt";
        no_arg(kStartWdt, StartWdt);
        break;
    case 32:
        op_name = "StopWdt";
        no_arg(kStopWdt, StopWdt);
        break;
    case 33:
        op_name = "RestartWdt";
        no_arg(kRestartWdt, RestartWdt);
        break;
    case 34:
        op_name = "RunningWdt";
        byte_getter(kRunning, nullptr, RunningWdt, 1, 0);
        break;
    case 35:
        op_name = "GetWdtTimeout";
        byte_getter(kTimeout, nullptr, GetWdtTimeout, 1, 0);
        break;
    case 36:
        op_name = "ClearWdtTimeout";
        no_arg(kClearTimeout, ClearWdtTimeout);
        break;
    case 37:
        bits(false);
        break;
    case 38:
        bits(true);
        break;
    case 39:
        clear_event();
        break;
    case 40:
        converters();
        break;
    // Reached by operation 41 only. It does the work of cases 0 and 2 in one step, so that both
    // conditions for sending requests are often met.
    default: {
        // Most sequences should reach the driver: open it.
        op_name = "InitIoctl";
        InitIoctl();
        if (!model_.object)
            model_ = Model{true, false, INVALID_HANDLE_VALUE};
        open();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The library's object outlives a run, since libFuzzer calls this function repeatedly in one
    // process. It is ended before the reset, so that whatever this does to the fake kernel is
    // wiped as well.
    EndIoctl();
    fake::Kernel::get().reset();
    FuzzedDataProvider fdp(data, size);
    // Starts with an empty model, which matches the library only because of the EndIoctl above.
    Session session(fdp);
    // The step limit bounds the time of one input, as an exhausted request alone costs 1000
    // attempts. Stopping when the data runs out avoids steps made purely of the provider's default
    // values.
    for (int steps = 0; steps < 256 && fdp.remaining_bytes() > 0; ++steps)
        session.step();
    EndIoctl();
    return 0;
}
