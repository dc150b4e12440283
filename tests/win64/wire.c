/* The bytes of every request as the driver sees them and as the caller gets
 * them back, with no library in between. Built for i386 and for x86-64: on
 * 64-bit Windows a 32-bit caller's request reaches the 64-bit driver through
 * the system's 32-bit layer, and with METHOD_BUFFERED nothing in it may
 * change size or value. run.sh writes the board from one architecture,
 * reads it from both and compares the two printouts byte for byte.
 *
 *   zq_wire_test write   board reset, then distinct values through the
 *                        control path and every setter of the table
 *   zq_wire_test read    every getter and the dump, checked and printed
 *                        (one line per request, hex); sizes one byte off
 *                        refused
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "check.h"
#include "zq_sim.h"

#define CANARY 0xEE
#define MAX_REPLY 256

static HANDLE device = INVALID_HANDLE_VALUE;

/* One request; *returned as DeviceIoControl left it, the last error in
 * *error (0 on success). */
static BOOL request(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size,
                    DWORD *returned, DWORD *error) {
    BOOL ok;
    *returned = 0xFFFFFFFFu;
    SetLastError(0);
    ok = DeviceIoControl(device, code, (void *)in, in_size, out, out_size, returned, NULL);
    *error = ok ? 0 : GetLastError();
    return ok;
}

/* The input bytes of each request that takes any: valid, distinct, and for
 * the setters the values the read side looks for. */
static const struct {
    enum zq_request req;
    unsigned char in[4];
} inputs[] = {
    {ZQ_REQ_SET_WDT_COUNTER, {77}},
    {ZQ_REQ_SET_WDT_MASK, {3, 1}},
    {ZQ_REQ_GET_WDT_MASK, {3}},
    {ZQ_REQ_SET_WARNING_OUT, {3, 1}},
    {ZQ_REQ_GET_WARNING_OUT, {3}},
    {ZQ_REQ_GET_UNIVERSAL_IN, {2}},
    {ZQ_REQ_CLEAR_UNIVERSAL_IN, {1}},
    {ZQ_REQ_SET_UNIVERSAL_IN_MASK, {1, 1}},
    {ZQ_REQ_GET_UNIVERSAL_IN_MASK, {1}},
    {ZQ_REQ_SET_RESET_MASK, {1}},
    {ZQ_REQ_SET_IDE_ERR, {1}},
    {ZQ_REQ_CLEAR_EVENT, {0, 0, 0, 0x80}},
    {ZQ_REQ_START_INSIDE_BUZZER, {0x34, 0x12, 0xCD, 0xAB}},
};

static const unsigned char *input_of(enum zq_request req) {
    size_t i;
    for (i = 0; i < sizeof inputs / sizeof inputs[0]; ++i)
        if (inputs[i].req == req)
            return inputs[i].in;
    return NULL;
}

/* Registers set through the control path: multi-byte and signed values,
 * so that a byte lost, moved or widened shows. */
static const struct zq_sim_set registers[] = {
    {ZQ_SIM_REG_VERSION, 0, {0, 0}, 0x5A},
    {ZQ_SIM_REG_VERSION, 1, {0, 0}, 0xA5},
    {ZQ_SIM_REG_FAN, 6, {0, 0}, 0x1234},
    {ZQ_SIM_REG_FAN, 7, {0, 0}, 0xBEEF},
    {ZQ_SIM_REG_FAN_PARAM, 8, {0, 0}, 0x0102},
    {ZQ_SIM_REG_TEMP, 9, {0, 0}, -5},
    {ZQ_SIM_REG_TEMP_PARAM, 11, {0, 0}, 99},
    {ZQ_SIM_REG_VOLT, 5, {0, 0}, 0xC3},
    {ZQ_SIM_REG_EVENT, 3, {0, 0}, 0x81},
    {ZQ_SIM_REG_SETUP, 1, {0, 0}, 0x2A},
    {ZQ_SIM_REG_UIN, 2, {0, 0}, 9},
    {ZQ_SIM_REG_IDE_HARD, 0, {0, 0}, 3},
    {ZQ_SIM_REG_OUT, 2, {0, 0}, 0x80},
};

static int write_board(void) {
    DWORD returned, error;
    size_t i;
    int r;

    case_begin("board reset and registers set through the control path");
    EXPECT_TRUE(request(ZQ_SIM_RESET, NULL, 0, NULL, 0, &returned, &error));
    for (i = 0; i < sizeof registers / sizeof registers[0]; ++i) {
        if (!request(ZQ_SIM_SET, &registers[i], sizeof registers[i], NULL, 0, &returned, &error)) {
            printf("  set register %d[%d] = %ld refused, error %lu\n", registers[i].reg,
                   registers[i].index, (long)registers[i].value, error);
            ++check_case_failures;
        }
    }
    case_end();

    case_begin("every setter of the table accepted with its exact input, nothing returned");
    for (r = 0; r < ZQ_REQ_COUNT; ++r) {
        const struct zq_request_info *info = &zq_requests[r];
        if (info->out_size != 0 || info->in_size == 0)
            continue;
        if (!request(zq_request_code((enum zq_request)r), input_of((enum zq_request)r),
                     info->in_size, NULL, 0, &returned, &error) ||
            returned != 0) {
            printf("  %s: error %lu, %lu bytes returned\n", info->name, error, returned);
            ++check_case_failures;
        }
    }
    case_end();
    return check_summary();
}

static void print_hex(const char *name, const unsigned char *bytes, DWORD size) {
    DWORD i;
    char line[2 * MAX_REPLY + 64];
    int n = snprintf(line, sizeof line, "wire %s %lu:", name, size);
    for (i = 0; i < size && n < (int)sizeof line - 4; ++i)
        n += snprintf(line + n, sizeof line - n, " %02x", bytes[i]);
    printf("%s\n", line);
}

/* Sends a request into a buffer larger than the reply, filled with CANARY;
 * checks the returned size and that nothing past the reply was written. */
static int read_exact(DWORD code, const char *name, const void *in, DWORD in_size,
                      unsigned char *out, DWORD out_size) {
    DWORD returned, error, i;
    memset(out, CANARY, MAX_REPLY);
    if (!request(code, in, in_size, out, out_size, &returned, &error)) {
        printf("  %s: error %lu\n", name, error);
        ++check_case_failures;
        return 0;
    }
    if (returned != out_size) {
        printf("  %s: %lu bytes returned, expected %lu\n", name, returned, out_size);
        ++check_case_failures;
    }
    for (i = out_size; i < MAX_REPLY; ++i)
        if (out[i] != CANARY) {
            printf("  %s: byte %lu past the reply written\n", name, i);
            ++check_case_failures;
            break;
        }
    return 1;
}

/* The request with one buffer one byte off is refused as a wrong size:
 * the driver sees the caller's sizes exactly. */
static void expect_refused(const char *name, const char *what, DWORD code, DWORD in_size,
                           DWORD out_size) {
    unsigned char in[8] = {0}, out[MAX_REPLY];
    DWORD returned, error;
    const void *in_arg = in_size ? in : NULL;
    void *out_arg = out_size ? out : NULL;
    if (request(code, in_arg, in_size, out_arg, out_size, &returned, &error) ||
        error != ERROR_INVALID_PARAMETER) {
        printf("  %s with %s (in %lu, out %lu): error %lu\n", name, what, in_size, out_size, error);
        ++check_case_failures;
    }
}

static int read_board(void) {
    unsigned char out[MAX_REPLY];
    struct zq_sim_state state;
    int r;

    case_begin("every getter answers with exactly its reply size, nothing written past it");
    for (r = 0; r < ZQ_REQ_COUNT; ++r) {
        const struct zq_request_info *info = &zq_requests[r];
        if (info->out_size == 0)
            continue;
        if (read_exact(zq_request_code((enum zq_request)r), info->name,
                       info->in_size ? input_of((enum zq_request)r) : NULL, info->in_size, out,
                       info->out_size))
            print_hex(info->name, out, info->out_size);
    }
    case_end();

    case_begin("a buffer one byte longer or shorter is refused, for every request");
    for (r = 0; r < ZQ_REQ_COUNT; ++r) {
        const struct zq_request_info *info = &zq_requests[r];
        DWORD code = zq_request_code((enum zq_request)r);
        expect_refused(info->name, "one input byte more", code, info->in_size + 1, info->out_size);
        expect_refused(info->name, "one reply byte more", code, info->in_size, info->out_size + 1);
        if (info->in_size)
            expect_refused(info->name, "one input byte less", code, info->in_size - 1,
                           info->out_size);
        if (info->out_size)
            expect_refused(info->name, "one reply byte less", code, info->in_size,
                           info->out_size - 1);
    }
    case_end();

    case_begin("the dump record: 84 bytes, every field where the writer put it");
    if (read_exact(ZQ_SIM_DUMP, "dump", NULL, 0, out, sizeof state)) {
        print_hex("dump", out, sizeof state);
        memcpy(&state, out, sizeof state);
        EXPECT_EQ(state.version[0], 0x5A);
        EXPECT_EQ(state.version[1], 0xA5);
        EXPECT_EQ(state.fan[0], 0x1234);
        EXPECT_EQ(state.fan[1], 0xBEEF);
        EXPECT_EQ(state.fan_param[2], 0x0102);
        EXPECT_EQ(state.temp[0], -5);
        EXPECT_EQ(state.temp_param[2], 99);
        /* 0x81 set, 0x02 raised by universal input 2, 0x80 cleared */
        EXPECT_EQ(state.events[3], 0x03);
        EXPECT_EQ(state.setup[1], 0x2A);
        EXPECT_EQ(state.uin[1], 9);
        EXPECT_EQ(state.uin[0], 0);
        EXPECT_EQ(state.uin_mask[0], 1);
        EXPECT_EQ(state.ide_hard, 3);
        EXPECT_EQ(state.ide_err, 1);
        EXPECT_EQ(state.reset_mask, 1);
        EXPECT_EQ(state.warning_out[1], 0x80);
        EXPECT_EQ(state.warning_out[2], 1);
        EXPECT_EQ(state.wdt_counter, 77);
        EXPECT_EQ(state.wdt_mask[1], 1);
        EXPECT_EQ(state.buzzer_sounding, 1);
        EXPECT_EQ(state.buzzer_param[0], 0x1234);
        EXPECT_EQ(state.buzzer_param[1], 0xABCD);
    }
    case_end();

    case_begin("the stats record: its exact size");
    read_exact(ZQ_SIM_STATS, "stats", NULL, 0, out, sizeof(struct zq_sim_stats));
    case_end();
    return check_summary();
}

int main(int argc, char **argv) {
    int rc, writing = argc == 2 && strcmp(argv[1], "write") == 0;
    if (argc != 2 || (!writing && strcmp(argv[1], "read") != 0)) {
        fprintf(stderr, "usage: zq_wire_test write|read\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    printf("caller: %d-bit\n", (int)(8 * sizeof(void *)));
    device = CreateFileA(ZQ_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    case_begin("the device opens");
    if (!EXPECT_TRUE(device != INVALID_HANDLE_VALUE))
        printf("  CreateFileA(%s): error %lu\n", ZQ_DEVICE_PATH, GetLastError());
    case_end();
    if (device == INVALID_HANDLE_VALUE)
        return check_summary();
    rc = writing ? write_board() : read_board();
    CloseHandle(device);
    return rc;
}
