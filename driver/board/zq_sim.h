/*
 * The simulation control path of the simulated monitor driver.
 *
 * Private requests on the same device ("\\.\Zqgauge") with which tests and
 * demonstrations set readings, inject faults, dump the board and read its
 * counters. They use function numbers 0xF00 and up, far from the library's
 * 0xA00..0xC02, all METHOD_BUFFERED, with write access for the requests that
 * change the board and read access for the others. Faults injected here act
 * on the library's requests only, never on these.
 *
 * Every multi-byte field on the wire is little-endian. The dump and stats
 * records contain only naturally aligned fields of at most 32 bits, so their
 * layout is the same for every compiler of this project (checked below).
 *
 * Plain C-compatible declarations: built into the kernel driver, the
 * console tool and the native tests.
 */
#ifndef ZQ_SIM_H
#define ZQ_SIM_H

#include <stdint.h>

#include "zq_requests.h"

#define ZQ_SIM_FN_SET 0xF00       /* in: struct zq_sim_set (8), out: none */
#define ZQ_SIM_FN_BUSY 0xF01      /* in: uint32 N, out: none */
#define ZQ_SIM_FN_FAIL 0xF02      /* in: uint32 N, out: none */
#define ZQ_SIM_FN_FAIL_CODE 0xF03 /* in: uint32 control code (0: none), out: none */
#define ZQ_SIM_FN_DUMP 0xF04      /* in: none, out: struct zq_sim_state */
#define ZQ_SIM_FN_RESET 0xF05     /* in: none, out: none */
#define ZQ_SIM_FN_STATS 0xF06     /* in: none, out: struct zq_sim_stats */

/* The access field makes the I/O manager check the caller's handle before
 * the driver sees the request: changing the board takes a handle opened for
 * writing, reading it one opened for reading. The simulator may be loaded on
 * a developer's machine, where any process can open the device. */
#define ZQ_SIM_SET ZQ_CONTROL_CODE(ZQ_SIM_FN_SET, ZQ_ACCESS_WRITE)             /* 0xA028BC00 */
#define ZQ_SIM_BUSY ZQ_CONTROL_CODE(ZQ_SIM_FN_BUSY, ZQ_ACCESS_WRITE)           /* 0xA028BC04 */
#define ZQ_SIM_FAIL ZQ_CONTROL_CODE(ZQ_SIM_FN_FAIL, ZQ_ACCESS_WRITE)           /* 0xA028BC08 */
#define ZQ_SIM_FAIL_CODE ZQ_CONTROL_CODE(ZQ_SIM_FN_FAIL_CODE, ZQ_ACCESS_WRITE) /* 0xA028BC0C */
#define ZQ_SIM_DUMP ZQ_CONTROL_CODE(ZQ_SIM_FN_DUMP, ZQ_ACCESS_READ)            /* 0xA0287C10 */
#define ZQ_SIM_RESET ZQ_CONTROL_CODE(ZQ_SIM_FN_RESET, ZQ_ACCESS_WRITE)         /* 0xA028BC14 */
#define ZQ_SIM_STATS ZQ_CONTROL_CODE(ZQ_SIM_FN_STATS, ZQ_ACCESS_READ)          /* 0xA0287C18 */

/* Registers that ZQ_SIM_SET writes, with the meaning of index and the
 * accepted values. Anything else is refused as an invalid parameter. */
enum zq_sim_register {
    ZQ_SIM_REG_VOLT = 1,        /* index: voltage item 0..5; raw count 0..255 */
    ZQ_SIM_REG_VOLT_PARAM1 = 2, /* index: voltage item 0..5; first parameter byte */
    ZQ_SIM_REG_VOLT_PARAM2 = 3, /* index: voltage item 0..5; second parameter byte */
    ZQ_SIM_REG_VOLT_SLOT = 4,   /* index: reading slot 0..6 (slot 1 has no item); 0..255 */
    ZQ_SIM_REG_FAN = 5,         /* index: fan item 6..8; count 0..65535 */
    ZQ_SIM_REG_FAN_PARAM = 6,   /* index: fan item 6..8; count 0..65535 */
    ZQ_SIM_REG_TEMP = 7,        /* index: temperature item 9..11; degrees -128..127 */
    ZQ_SIM_REG_TEMP_PARAM = 8,  /* index: temperature item 9..11; degrees -128..127 */
    ZQ_SIM_REG_SETUP = 9,       /* index: setup byte 0..1; 0..255 */
    ZQ_SIM_REG_EVENT = 10,      /* index: event byte 0..3; 0..255 */
    ZQ_SIM_REG_UIN = 11,        /* index: universal input 1..2; 0..255 (see zq_board.h) */
    ZQ_SIM_REG_IDE_HARD = 12,   /* index 0; 0..255, bits 0 and 1 are the hard IDE errors */
    ZQ_SIM_REG_OUT = 13,        /* index: warning output 1..3 (1 is DOUT); raw 0..255 */
    ZQ_SIM_REG_VERSION = 14     /* index: version byte 0..1; 0..255 */
};

struct zq_sim_set {
    uint8_t reg; /* enum zq_sim_register */
    uint8_t index;
    uint8_t zero[2]; /* must be 0 */
    int32_t value;
};

/* The whole board as ZQ_SIM_DUMP returns it. Voltages in the driver's slot
 * order (slot 1 unused), fans and temperatures in item order. */
struct zq_sim_state {
    uint8_t version[2];
    uint8_t setup[2];
    uint8_t events[4];
    uint8_t volt[7];
    uint8_t volt_param[14];
    int8_t temp[ZQ_TEMP_COUNT];
    int8_t temp_param[ZQ_TEMP_COUNT];
    uint8_t warning_out[3];
    uint8_t uin[2];
    uint8_t uin_mask[2];
    uint8_t reset_mask;
    uint8_t ide_err;
    uint8_t ide_hard;
    uint8_t buzzer_sounding;
    uint8_t wdt_counter; /* programmed time-out, seconds */
    uint8_t wdt_mask[2]; /* masks 2 and 3 */
    uint8_t wdt_running;
    uint8_t wdt_timeout;
    uint8_t reserved; /* 0 */
    uint16_t fan[ZQ_FAN_COUNT];
    uint16_t fan_param[ZQ_FAN_COUNT];
    uint16_t buzzer_param[2];
    uint32_t wdt_remaining_ms;
    uint32_t fault_busy;      /* library requests still to answer busy */
    uint32_t fault_fail;      /* library requests still to fail */
    uint32_t fault_fail_code; /* control code that always fails, 0: none */
};

struct zq_sim_stats {
    uint32_t creates;
    uint32_t closes;
    uint32_t open_handles;
    uint32_t unknown_requests; /* codes in neither table */
    uint32_t answered_busy;
    uint32_t answered_failed;
    uint32_t refused;                /* wrong size or out-of-range byte */
    uint32_t requests[ZQ_REQ_COUNT]; /* library requests received, by enum zq_request */
};

#ifdef __cplusplus
static_assert(sizeof(struct zq_sim_set) == 8, "wire layout");
static_assert(sizeof(struct zq_sim_state) == 84, "wire layout");
static_assert(sizeof(struct zq_sim_stats) == 4 * (7 + ZQ_REQ_COUNT), "wire layout");
#endif

#endif
