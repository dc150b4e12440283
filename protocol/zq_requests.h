/*
 * The monitor driver's request protocol, shared by the control library and
 * the simulated monitor driver.
 *
 * Every request is a METHOD_BUFFERED device I/O control on "\\.\Zqgauge":
 * the kernel copies the input bytes into one system buffer, the driver writes
 * its reply over the same buffer, and the kernel copies the reply back to the
 * caller's output buffer. The sizes below are exact: the driver refuses a
 * request whose buffers differ from them.
 *
 * Plain C-compatible declarations with no library dependency, so that this
 * header builds into a freestanding kernel driver as well as user mode.
 */
#ifndef ZQ_REQUESTS_H
#define ZQ_REQUESTS_H

/* CTL_CODE layout: device type in bits 16..31, access in bits 14..15,
 * function in bits 2..13, transfer method in bits 0..1. */
#define ZQ_DEVICE_TYPE 0xA028u
#define ZQ_METHOD_BUFFERED 0u
#define ZQ_ACCESS_ANY 0u
#define ZQ_ACCESS_READ 1u
#define ZQ_ACCESS_WRITE 2u
#define ZQ_ACCESS_READ_WRITE 3u
#define ZQ_CONTROL_CODE(function, access)                                                          \
    ((ZQ_DEVICE_TYPE << 16) | ((unsigned)(access) << 14) | ((unsigned)(function) << 2) |           \
     ZQ_METHOD_BUFFERED)

/* The device the library opens; the kernel names of the same device. */
#define ZQ_DEVICE_PATH "\\\\.\\Zqgauge"
#define ZQ_KERNEL_DEVICE_NAME L"\\Device\\Zqgauge"
#define ZQ_KERNEL_LINK_NAME L"\\DosDevices\\Zqgauge"

/* One entry per request the library sends. */
enum zq_request {
    ZQ_REQ_GET_DRV_VERSION,
    ZQ_REQ_GET_MONITOR_SETUP,
    ZQ_REQ_GET_VOLT_PARAM,
    ZQ_REQ_GET_CURRENT_VOLT,
    ZQ_REQ_GET_FAN_PARAM,
    ZQ_REQ_GET_CURRENT_FAN,
    ZQ_REQ_GET_TEMP_PARAM,
    ZQ_REQ_GET_CURRENT_TEMP,
    ZQ_REQ_SET_WDT_COUNTER,
    ZQ_REQ_GET_WDT_COUNTER,
    ZQ_REQ_SET_WDT_MASK,
    ZQ_REQ_GET_WDT_MASK,
    ZQ_REQ_START_WDT,
    ZQ_REQ_STOP_WDT,
    ZQ_REQ_RESTART_WDT,
    ZQ_REQ_RUNNING_WDT,
    ZQ_REQ_GET_WDT_TIMEOUT,
    ZQ_REQ_CLEAR_WDT_TIMEOUT,
    ZQ_REQ_SET_WARNING_OUT,
    ZQ_REQ_GET_WARNING_OUT,
    ZQ_REQ_GET_UNIVERSAL_IN,
    ZQ_REQ_CLEAR_UNIVERSAL_IN,
    ZQ_REQ_SET_UNIVERSAL_IN_MASK,
    ZQ_REQ_GET_UNIVERSAL_IN_MASK,
    ZQ_REQ_SET_RESET_MASK,
    ZQ_REQ_GET_RESET_MASK,
    ZQ_REQ_SET_IDE_ERR,
    ZQ_REQ_GET_IDE_ERR,
    ZQ_REQ_GET_IDE_ERR_HARD,
    ZQ_REQ_GET_EVENT,
    ZQ_REQ_CLEAR_EVENT,
    ZQ_REQ_START_INSIDE_BUZZER,
    ZQ_REQ_STOP_INSIDE_BUZZER,
    ZQ_REQ_CHK_INSIDE_BUZZER,
    ZQ_REQ_COUNT
};

/* Item numbers, as the library's getters and the driver's slots count them:
 * six voltage rails, three fans, three temperatures. */
enum {
    ZQ_VOLT_FIRST = 0,
    ZQ_VOLT_LAST = 5,
    ZQ_FAN_FIRST = 6,
    ZQ_FAN_LAST = 8,
    ZQ_TEMP_FIRST = 9,
    ZQ_TEMP_LAST = 11
};
#define ZQ_VOLT_COUNT (ZQ_VOLT_LAST - ZQ_VOLT_FIRST + 1)
#define ZQ_FAN_COUNT (ZQ_FAN_LAST - ZQ_FAN_FIRST + 1)
#define ZQ_TEMP_COUNT (ZQ_TEMP_LAST - ZQ_TEMP_FIRST + 1)

/* Event numbers. Events 0..10 share their number with the reading items
 * (temperature 3, item 11, has no event bit); 11 and 12 are universal inputs
 * 1 and 2, 13 the watchdog time-out. */
enum { ZQ_EVENT_UIN_FIRST = 11, ZQ_EVENT_UIN_LAST = 12, ZQ_EVENT_WDT = 13 };

/* The largest reply of any request in the table below (GetVoltParam); reply
 * buffers are sized by it, and a test holds it to the table. */
#define ZQ_MAX_REPLY_SIZE 14u
/* The largest input of any request in the table (ClearEvent,
 * StartInsideBuzzer); the driver copies the input out of the shared system
 * buffer into one of this size before it writes a reply. */
#define ZQ_MAX_INPUT_SIZE 4u

struct zq_request_info {
    const char *name; /* also the trace name of the operation that sends it */
    unsigned function;
    unsigned access;
    unsigned in_size;  /* bytes the caller sends; 0: no input buffer */
    unsigned out_size; /* bytes the driver replies; 0: no reply buffer */
};

/* Indexed by enum zq_request. GetWarningOut has read access although it
 * sends an input byte, unlike the read-write requests of the same shape:
 * that is how the driver declares it, so it is kept. */
static const struct zq_request_info zq_requests[ZQ_REQ_COUNT] = {
    {"GetDrvVersion", 0xA00, ZQ_ACCESS_READ, 0, 2},
    {"GetMonitorSetup", 0xA10, ZQ_ACCESS_READ, 0, 2},
    {"GetVoltParam", 0xA20, ZQ_ACCESS_READ, 0, 14},
    {"GetCurrentVolt", 0xA21, ZQ_ACCESS_READ, 0, 7},
    {"GetFanParam", 0xA30, ZQ_ACCESS_READ, 0, 6},
    {"GetCurrentFan", 0xA31, ZQ_ACCESS_READ, 0, 6},
    {"GetTempParam", 0xA40, ZQ_ACCESS_READ, 0, 6},
    {"GetCurrentTemp", 0xA41, ZQ_ACCESS_READ, 0, 3},
    {"SetWdtCounter", 0xA50, ZQ_ACCESS_WRITE, 1, 0},
    {"GetWdtCounter", 0xA51, ZQ_ACCESS_READ, 0, 1},
    {"SetWdtMask", 0xA52, ZQ_ACCESS_WRITE, 2, 0},
    {"GetWdtMask", 0xA53, ZQ_ACCESS_READ_WRITE, 1, 1},
    {"StartWdt", 0xA54, ZQ_ACCESS_ANY, 0, 0},
    {"StopWdt", 0xA55, ZQ_ACCESS_ANY, 0, 0},
    {"RestartWdt", 0xA56, ZQ_ACCESS_ANY, 0, 0},
    {"RunningWdt", 0xA57, ZQ_ACCESS_READ, 0, 1},
    {"GetWdtTimeout", 0xA58, ZQ_ACCESS_READ, 0, 1},
    {"ClearWdtTimeout", 0xA59, ZQ_ACCESS_ANY, 0, 0},
    {"SetWarningOut", 0xA60, ZQ_ACCESS_WRITE, 2, 0},
    {"GetWarningOut", 0xA61, ZQ_ACCESS_READ, 1, 1},
    {"GetUniversalIn", 0xA70, ZQ_ACCESS_READ_WRITE, 1, 1},
    {"ClearUniversalIn", 0xA71, ZQ_ACCESS_WRITE, 1, 0},
    {"SetUniversalInMask", 0xA72, ZQ_ACCESS_WRITE, 2, 0},
    {"GetUniversalInMask", 0xA73, ZQ_ACCESS_READ_WRITE, 1, 1},
    {"SetResetMask", 0xA80, ZQ_ACCESS_WRITE, 1, 0},
    {"GetResetMask", 0xA81, ZQ_ACCESS_READ, 0, 1},
    {"SetIdeErr", 0xA90, ZQ_ACCESS_WRITE, 1, 0},
    {"GetIdeErr", 0xA91, ZQ_ACCESS_READ, 0, 1},
    {"GetIdeErrHard", 0xA92, ZQ_ACCESS_READ, 0, 1},
    {"GetEvent", 0xAA0, ZQ_ACCESS_READ, 0, 4},
    {"ClearEvent", 0xAA1, ZQ_ACCESS_WRITE, 4, 0},
    {"StartInsideBuzzer", 0xC00, ZQ_ACCESS_WRITE, 4, 0},
    {"StopInsideBuzzer", 0xC01, ZQ_ACCESS_ANY, 0, 0},
    {"ChkInsideBuzzer", 0xC02, ZQ_ACCESS_READ, 0, 1},
};

static inline unsigned zq_request_code(enum zq_request r) {
    return ZQ_CONTROL_CODE(zq_requests[r].function, zq_requests[r].access);
}

/* Bit layouts of the setup reply (2 bytes) and of the event reply and
 * clear input (4 bytes). The voltage bits are not in item order; mask 0x02
 * of byte 0 belongs to no item. The temperatures sit in byte 1 of the setup
 * bits but in byte 2 of the event bits, and event items 11..13 are the
 * universal inputs and the watchdog time-out, not temperature item 11. */
struct zq_bit {
    unsigned char byte;
    unsigned char mask;
};

#define ZQ_SETUP_ITEMS 12
#define ZQ_EVENT_ITEMS 14

static const struct zq_bit zq_setup_bits[ZQ_SETUP_ITEMS] = {
    {0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40}, {0, 0x20}, {0, 0x01},
    {1, 0x01}, {1, 0x02}, {1, 0x04}, {1, 0x08}, {1, 0x10}, {1, 0x20},
};

static const struct zq_bit zq_event_bits[ZQ_EVENT_ITEMS] = {
    {0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40}, {0, 0x20}, {0, 0x01}, {1, 0x01},
    {1, 0x02}, {1, 0x04}, {2, 0x01}, {2, 0x02}, {3, 0x01}, {3, 0x02}, {3, 0x80},
};

/* Reply slots of the voltage requests, indexed by item 0..5: the driver
 * reports item 5 first, an unused slot 1, and item 4 before item 3. The
 * reading reply has one byte per slot, the parameter reply two. */
static const unsigned char zq_volt_slot[ZQ_VOLT_COUNT] = {2, 3, 4, 6, 5, 0};

/* Offset of each temperature item (9..11) in the parameter reply, which has
 * a two-byte slot per item of which only the first byte is meaningful, and
 * in the reading reply, one byte per item. */
static const unsigned char zq_temp_param_offset[ZQ_TEMP_COUNT] = {0, 2, 4};
static const unsigned char zq_temp_reading_offset[ZQ_TEMP_COUNT] = {0, 1, 2};

#endif
