// zqsimctl: drives the simulated monitor driver through its control path.
//
//   zqsimctl dump                  every register, one name=value per line
//   zqsimctl stats                 handle and request counters
//   zqsimctl set NAME [INDEX] VALUE   a register, raw
//   zqsimctl set SENSOR VALUE         a reading or limit in volts, rpm, °C
//   zqsimctl busy N                next N library requests answer busy
//   zqsimctl fail N                next N library requests fail
//   zqsimctl failcode CODE|NAME|0  every request of one code fails (0: none)
//   zqsimctl reset                 board back to its start state
//   zqsimctl --help | -h | help    the usage, on stdout
//
// Exit status: 0 done, 1 the driver refused or is absent, 2 bad usage (a
// value in units that no raw value reaches included).
#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "units.h"
#include "zq_sim.h"

namespace {

const int exit_driver = 1;
const int exit_usage = 2;

void usage(FILE *to) {
    fputs("usage: zqsimctl dump | stats | reset | busy N | fail N | failcode CODE|NAME|0\n"
          "       zqsimctl set NAME [INDEX] VALUE     a register, raw\n"
          "       zqsimctl set SENSOR VALUE           a reading or limit in units\n"
          "       zqsimctl --help\n"
          "  NAME: volt volt.param1 volt.param2 (item 0..5; counts 0..255),\n"
          "        volt.slot (slot 0..6), fan fan.param (item 6..8; counts 0..65535),\n"
          "        temp temp.param (item 9..11; degrees -128..127),\n"
          "        setup (byte 0..1), event (byte 0..3), uin (input 1..2),\n"
          "        out (output 1..3), version (byte 0..1), dout, ide_hard\n"
          "  SENSOR: in0..in5 in0.min in0.max (volts: 1.664, 1.664V, 1664mV),\n"
          "          fan1..fan3 fan1.min (rpm: 900, 900rpm),\n"
          "          temp1..temp3 temp1.max (degrees Celsius: 71, 71C);\n"
          "          set to the raw value the library reads nearest\n",
          to);
}

// Whole-string integer, decimal or 0x hex, optionally negative; no
// leading blanks, no '+', no octal, nothing after the digits.
bool parse_int(const char *s, long long lo, long long hi, long long *value) {
    // Strips the sign and the 0x prefix itself, so that strtoll sees just the magnitude. On
    // failure *value keeps what it held.
    if (!s)
        return false;
    bool negative = s[0] == '-';
    const char *digits = negative ? s + 1 : s;
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    // strtoll would skip blanks and take a sign of its own, so the first character must be a digit
    // of the base. The last test is needed because strchr also finds the terminator, which would
    // let a bare "0x" through.
    if (!(digits[0] >= '0' && digits[0] <= '9') &&
        !(base == 16 && strchr("abcdefABCDEF", digits[0]) && digits[0]))
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error has to be
    // wiped first. The explicit base makes "010" ten rather than eight.
    errno = 0;
    char *end = 0;
    long long v = strtoll(digits, &end, base);
    if (errno || *end)
        return false;
    // The magnitude is not negative here, so negating it cannot overflow.
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// One raw register name of the set command, with the register number sent to the driver; indexed
// decides whether an INDEX argument is expected.
struct setter {
    const char *name;
    uint8_t reg;
    bool indexed;
    uint8_t fixed_index; // when not indexed
};

// "dout" shares its register with "out" and fixes the index at 1, so "set dout 1" and "set out 1
// 1" send the same request.
const setter setters[] = {
    {"volt", ZQ_SIM_REG_VOLT, true, 0},
    {"volt.param1", ZQ_SIM_REG_VOLT_PARAM1, true, 0},
    {"volt.param2", ZQ_SIM_REG_VOLT_PARAM2, true, 0},
    {"volt.slot", ZQ_SIM_REG_VOLT_SLOT, true, 0},
    {"fan", ZQ_SIM_REG_FAN, true, 0},
    {"fan.param", ZQ_SIM_REG_FAN_PARAM, true, 0},
    {"temp", ZQ_SIM_REG_TEMP, true, 0},
    {"temp.param", ZQ_SIM_REG_TEMP_PARAM, true, 0},
    {"setup", ZQ_SIM_REG_SETUP, true, 0},
    {"event", ZQ_SIM_REG_EVENT, true, 0},
    {"uin", ZQ_SIM_REG_UIN, true, 0},
    {"out", ZQ_SIM_REG_OUT, true, 0},
    {"version", ZQ_SIM_REG_VERSION, true, 0},
    {"dout", ZQ_SIM_REG_OUT, false, 1},
    {"ide_hard", ZQ_SIM_REG_IDE_HARD, false, 0},
};

// Owns the driver handle for the length of one command. The constructor cannot report a failure,
// so open() has to be checked before the first request.
class device {
public:
    device()
        : h_(CreateFileA(ZQ_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0)) {}
    ~device() {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    // A copy would hold the same handle and close it a second time.
    device(const device &) = delete;
    device &operator=(const device &) = delete;

    // Opens nothing itself: it reports how the constructor's CreateFileA went. Call it right after
    // construction, because GetLastError holds that call's error only until another Windows call
    // replaces it.
    bool open() const {
        if (h_ != INVALID_HANDLE_VALUE)
            return true;
        fprintf(stderr, "zqsimctl: cannot open %s (error %lu): is the simulated driver started?\n",
                ZQ_DEVICE_PATH, GetLastError());
        return false;
    }

    // Sends one control request and waits for it. Success also requires a reply of exactly
    // out_size bytes, so dump and stats do not print from a partly filled struct; requests without
    // output pass 0 and expect 0 back.
    bool request(const char *what, DWORD code, const void *in, DWORD in_size, void *out,
                 DWORD out_size) const {
        DWORD returned = 0;
        if (DeviceIoControl(h_, code, const_cast<void *>(in), in_size, out, out_size, &returned,
                            0) &&
            returned == out_size)
            return true;
        DWORD e = GetLastError();
        if (e == ERROR_INVALID_PARAMETER)
            fprintf(stderr, "zqsimctl: %s: the driver refused the value (error 87)\n", what);
        else if (e == ERROR_INVALID_FUNCTION)
            fprintf(stderr, "zqsimctl: %s: the driver has no control path (error 1)\n", what);
        else
            fprintf(stderr, "zqsimctl: %s: request failed (error %lu)\n", what, e);
        return false;
    }

private:
    HANDLE h_;
};

int cmd_dump(const device &d) {
    zq_sim_state s;
    if (!d.request("dump", ZQ_SIM_DUMP, 0, 0, &s, sizeof s))
        return exit_driver;
    printf("version.major=%u\nversion.minor=%u\n", s.version[0], s.version[1]);
    // The state holds voltages by slot while the names go by item, so zq_volt_slot translates.
    // Each slot has two neighbouring parameter bytes, at 2 * slot and 2 * slot + 1.
    for (int item = ZQ_VOLT_FIRST; item <= ZQ_VOLT_LAST; ++item) {
        int slot = zq_volt_slot[item - ZQ_VOLT_FIRST];
        printf("volt.%d=%u\nvolt.%d.param1=%u\nvolt.%d.param2=%u\n", item, s.volt[slot], item,
               s.volt_param[2 * slot], item, s.volt_param[2 * slot + 1]);
    }
    // Slot 1 is printed under its slot number rather than an item number; its parameter pair is at
    // 2 and 3 by the same rule.
    printf("volt.slot1=%u\nvolt.slot1.param1=%u\nvolt.slot1.param2=%u\n", s.volt[1],
           s.volt_param[2], s.volt_param[3]);
    for (int i = 0; i < ZQ_FAN_COUNT; ++i)
        printf("fan.%d=%u\nfan.%d.param=%u\n", ZQ_FAN_FIRST + i, s.fan[i], ZQ_FAN_FIRST + i,
               s.fan_param[i]);
    // Temperatures are signed, hence %d here where the voltage and fan counts use %u.
    for (int i = 0; i < ZQ_TEMP_COUNT; ++i)
        printf("temp.%d=%d\ntemp.%d.param=%d\n", ZQ_TEMP_FIRST + i, s.temp[i], ZQ_TEMP_FIRST + i,
               s.temp_param[i]);
    // The bound is a size in bytes, which equals the number of elements only while each element is
    // one byte; the same goes for events below.
    for (int i = 0; i < int(sizeof s.setup); ++i)
        printf("setup.%d=%u\n", i, s.setup[i]);
    for (int i = 0; i < int(sizeof s.events); ++i)
        printf("event.%d=%u\n", i, s.events[i]);
    // The arrays start at 0, the printed names at 1, matching the output and input numbers that
    // set takes.
    for (int i = 0; i < 3; ++i)
        printf("out.%d=%u\n", i + 1, s.warning_out[i]);
    for (int i = 0; i < 2; ++i)
        printf("uin.%d=%u\nuin.%d.mask=%u\n", i + 1, s.uin[i], i + 1, s.uin_mask[i]);
    printf("reset_mask=%u\nide_err=%u\nide_hard=%u\n", s.reset_mask, s.ide_err, s.ide_hard);
    printf("buzzer.sounding=%u\nbuzzer.param1=%u\nbuzzer.param2=%u\n", s.buzzer_sounding,
           s.buzzer_param[0], s.buzzer_param[1]);
    printf("wdt.counter=%u\nwdt.remaining_ms=%lu\nwdt.running=%u\nwdt.timeout=%u\n"
           "wdt.mask2=%u\nwdt.mask3=%u\n",
           s.wdt_counter, (unsigned long)s.wdt_remaining_ms, s.wdt_running, s.wdt_timeout,
           s.wdt_mask[0], s.wdt_mask[1]);
    printf("fault.busy=%lu\nfault.fail=%lu\nfault.fail_code=0x%08lX\n", (unsigned long)s.fault_busy,
           (unsigned long)s.fault_fail, (unsigned long)s.fault_fail_code);
    return 0;
}

int cmd_stats(const device &d) {
    zq_sim_stats s;
    if (!d.request("stats", ZQ_SIM_STATS, 0, 0, &s, sizeof s))
        return exit_driver;
    printf("handles.open=%lu\nhandles.creates=%lu\nhandles.closes=%lu\n",
           (unsigned long)s.open_handles, (unsigned long)s.creates, (unsigned long)s.closes);
    printf("answered.busy=%lu\nanswered.failed=%lu\nanswered.refused=%lu\nrequests.unknown=%lu\n",
           (unsigned long)s.answered_busy, (unsigned long)s.answered_failed,
           (unsigned long)s.refused, (unsigned long)s.unknown_requests);
    // The counters and zq_requests share one index, so both must keep the same request order.
    for (int r = 0; r < ZQ_REQ_COUNT; ++r)
        printf("requests.%s=%lu\n", zq_requests[r].name, (unsigned long)s.requests[r]);
    return 0;
}

// set SENSOR VALUE: the raw value nearest to a value in units, and one line
// saying what was set.
int cmd_set_sensor(const device &d, const simctl::Sensor &sensor, int argc, char **argv) {
    using simctl::Field;
    using simctl::Kind;
    char name[16], shown[24];
    simctl::sensor_name(sensor, name, sizeof name);
    if (argc != 2) {
        fprintf(stderr, "zqsimctl: set %s takes VALUE\n", name);
        return exit_usage;
    }
    int64_t value = 0;
    int32_t raw = 0;
    if (!simctl::parse_value(sensor.kind, argv[1], &value)) {
        fprintf(stderr, "zqsimctl: set %s: bad value '%s'\n", name, argv[1]);
        return exit_usage;
    }
    // Refused before any set request is sent. The message shows the range the sensor does reach,
    // and needs a second buffer because both ends appear in one line.
    if (!simctl::nearest_raw(sensor.kind, sensor.item, value, &raw)) {
        int64_t lowest = 0, highest = 0;
        char high[24];
        simctl::reading_range(sensor.kind, sensor.item, &lowest, &highest);
        simctl::format_reading(sensor.kind, lowest, shown, sizeof shown);
        simctl::format_reading(sensor.kind, highest, high, sizeof high);
        fprintf(
            stderr,
            "zqsimctl: set %s: no raw value reads within one step of '%s' (%s reads %s to %s)\n",
            name, argv[1], name, shown, high);
        return exit_usage;
    }

    uint8_t reg = 0;
    switch (sensor.kind) {
    case Kind::volt:
        reg = ZQ_SIM_REG_VOLT;
        // Which byte is the min depends on the values the pair holds now, so the state is fetched
        // first and the choice rests on the bytes before the write. With bytes that read 1.800 V
        // and 1.500 V, the min is the second, param2.
        if (sensor.field != Field::reading) {
            // The min is whichever parameter byte the library reads lower.
            zq_sim_state s;
            if (!d.request("dump", ZQ_SIM_DUMP, 0, 0, &s, sizeof s))
                return exit_driver;
            int slot = zq_volt_slot[sensor.item - ZQ_VOLT_FIRST];
            reg = simctl::volt_limit_byte(sensor.item, s.volt_param[2 * slot],
                                          s.volt_param[2 * slot + 1], sensor.field) == 1
                      ? ZQ_SIM_REG_VOLT_PARAM1
                      : ZQ_SIM_REG_VOLT_PARAM2;
        }
        break;
    case Kind::fan:
        reg = sensor.field == Field::reading ? ZQ_SIM_REG_FAN : ZQ_SIM_REG_FAN_PARAM;
        break;
    case Kind::temp:
        reg = sensor.field == Field::reading ? ZQ_SIM_REG_TEMP : ZQ_SIM_REG_TEMP_PARAM;
        break;
    }
    // The item number serves as the index, just as in the raw form: "set fan1 900" sends the same
    // as "set fan 6 1500".
    zq_sim_set in = {reg, uint8_t(sensor.item), {0, 0}, raw};
    if (!d.request("set", ZQ_SIM_SET, &in, sizeof in, 0, 0))
        return exit_driver;

    // The reading shown is computed from the raw value sent, not asked back from the driver. It
    // can differ from the request: 900 rpm becomes count 1500, which reads 0, and the longer fan
    // message explains that. A count of 0 is a stopped fan and needs no explanation.
    int64_t read = simctl::reading(sensor.kind, sensor.item, raw);
    simctl::format_reading(sensor.kind, read, shown, sizeof shown);
    if (sensor.kind == Kind::volt)
        printf("%s = %s (raw 0x%02X)\n", name, shown, unsigned(raw));
    else if (sensor.kind == Kind::fan && read == 0 && raw != 0)
        printf("%s = %s (raw %ld; the library reads 2700 rpm and below as 0)\n", name, shown,
               long(raw));
    else
        printf("%s = %s (raw %ld)\n", name, shown, long(raw));
    return 0;
}

// argv[0] is the name and argc counts it; main has made sure of at least two entries. Sensor names
// are tried first, which leaves raw names such as "fan" or "temp.param" alone because a sensor
// prefix must be followed by a digit. A new register name must not look like a sensor, or it would
// not be reached.
int cmd_set(const device &d, int argc, char **argv) {
    simctl::Sensor sensor;
    if (simctl::parse_sensor(argv[0], &sensor))
        return cmd_set_sensor(d, sensor, argc, argv);
    const setter *st = 0;
    for (const setter &s : setters)
        if (strcmp(s.name, argv[0]) == 0)
            st = &s;
    if (!st) {
        fprintf(stderr, "zqsimctl: set: unknown register '%s'\n", argv[0]);
        usage(stderr);
        return exit_usage;
    }
    if (argc != (st->indexed ? 3 : 2)) {
        fprintf(stderr, "zqsimctl: set %s takes %s\n", st->name,
                st->indexed ? "INDEX VALUE" : "VALUE");
        return exit_usage;
    }
    long long index = st->fixed_index, value = 0;
    // The bounds only make the later cast to a byte lossless. Narrower limits, such as slots 0..6,
    // are not checked here.
    if (st->indexed && !parse_int(argv[1], 0, 255, &index)) {
        fprintf(stderr, "zqsimctl: set %s: bad index '%s'\n", st->name, argv[1]);
        return exit_usage;
    }
    // The value is the last argument in both forms, with or without an index.
    const char *v = argv[argc - 1];
    // Accepts the full int32_t range, so the cast below loses nothing and negative temperatures
    // pass.
    if (!parse_int(v, -2147483647LL - 1, 2147483647LL, &value)) {
        fprintf(stderr, "zqsimctl: set %s: bad value '%s'\n", st->name, v);
        return exit_usage;
    }
    zq_sim_set in = {st->reg, uint8_t(index), {0, 0}, int32_t(value)};
    return d.request("set", ZQ_SIM_SET, &in, sizeof in, 0, 0) ? 0 : exit_driver;
}

int cmd_count(const device &d, const char *what, DWORD code, const char *arg) {
    long long n = 0;
    if (!parse_int(arg, 0, 0xFFFFFFFFLL, &n)) {
        fprintf(stderr, "zqsimctl: %s: bad count '%s'\n", what, arg);
        return exit_usage;
    }
    // The count travels as four bytes, lowest first: 258 is sent as 2, 1, 0, 0.
    uint8_t in[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    return d.request(what, code, in, sizeof in, 0, 0) ? 0 : exit_driver;
}

int cmd_failcode(const device &d, const char *arg) {
    // -1 means that no request name matched; the argument is then read as a number from 0 up. A
    // matching name is not parsed as a number.
    long long code = -1;
    for (int r = 0; r < ZQ_REQ_COUNT; ++r)
        if (strcmp(zq_requests[r].name, arg) == 0)
            code = zq_request_code(zq_request(r));
    if (code < 0 && !parse_int(arg, 0, 0xFFFFFFFFLL, &code)) {
        fprintf(stderr, "zqsimctl: failcode: '%s' is neither a request name nor a code\n", arg);
        return exit_usage;
    }
    uint32_t c = uint32_t(code);
    uint8_t in[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    return d.request("failcode", ZQ_SIM_FAIL_CODE, in, sizeof in, 0, 0) ? 0 : exit_driver;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return exit_usage;
    }
    const char *cmd = argv[1];
    // Help counts as such only when it stands alone; it then goes to stdout with status 0, whereas
    // wrong usage goes to stderr with status 2.
    if (argc == 2 && (!strcmp(cmd, "--help") || !strcmp(cmd, "-h") || !strcmp(cmd, "help"))) {
        usage(stdout);
        return 0;
    }
    int nargs = argc - 2;
    // Checks the command word and its argument count before the driver is opened, so these
    // mistakes give status 2 even without a driver. For set, two is just a lower limit: the exact
    // count depends on the name and is checked in cmd_set and cmd_set_sensor.
    bool known =
        (!strcmp(cmd, "dump") || !strcmp(cmd, "stats") || !strcmp(cmd, "reset"))     ? nargs == 0
        : (!strcmp(cmd, "busy") || !strcmp(cmd, "fail") || !strcmp(cmd, "failcode")) ? nargs == 1
        : !strcmp(cmd, "set")                                                        ? nargs >= 2
                                                                                     : false;
    if (!known) {
        usage(stderr);
        return exit_usage;
    }

    // The handle is closed by the destructor on each return below. Argument values are parsed
    // after this point, so with the driver absent a bad count ends in status 1, not 2.
    device d;
    if (!d.open())
        return exit_driver;
    if (!strcmp(cmd, "dump"))
        return cmd_dump(d);
    if (!strcmp(cmd, "stats"))
        return cmd_stats(d);
    if (!strcmp(cmd, "reset"))
        return d.request("reset", ZQ_SIM_RESET, 0, 0, 0, 0) ? 0 : exit_driver;
    if (!strcmp(cmd, "busy"))
        return cmd_count(d, "busy", ZQ_SIM_BUSY, argv[2]);
    if (!strcmp(cmd, "fail"))
        return cmd_count(d, "fail", ZQ_SIM_FAIL, argv[2]);
    if (!strcmp(cmd, "failcode"))
        return cmd_failcode(d, argv[2]);
    // Only set can get here, since the check above turned away unknown words. argv + 2 makes the
    // name argv[0], as cmd_set expects.
    return cmd_set(d, nargs, argv + 2);
}
