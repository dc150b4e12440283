/*
 * Models the registers of a monitor board in memory and answers the driver's requests against
 * them. A request first brings the watchdog up to the given clock value, then goes by its code
 * either to the library's table or to the simulation control path. Library requests pass a size
 * check and the injected faults before a register is touched; control requests skip the faults.
 * Readings and limits meet in one conversion step, which latches event bits in the same state that
 * both paths read and write. All state lives in the caller's zq_board, which zq_board_init must
 * fill before any other call.
 */
#include "zq_board.h"

namespace {

// Start readings in raw counts; see zq_board.h for what they stand for.
// Indexed by voltage item, mapped to the driver's slots by zq_volt_slot.
const uint8_t start_volt[ZQ_VOLT_COUNT] = {94, 123, 188, 188, 188, 156};
const uint16_t start_fan[ZQ_FAN_COUNT] = {450, 400, 300};
// 1350000 / 482 gives 2800 rpm. All three start counts are faster than that, so no fan event
// latches until a reading or a limit is changed.
const uint16_t start_fan_param = 482;
const int8_t start_temp[ZQ_TEMP_COUNT] = {40, 42, 38};
const int8_t start_temp_param[ZQ_TEMP_COUNT] = {70, 75, 65};
const uint8_t start_wdt_counter = 30;

// A plain byte loop, because the board code has to build without a C library.
void clear_bytes(void *p, uint32_t n) {
    uint8_t *b = static_cast<uint8_t *>(p);
    for (uint32_t i = 0; i < n; ++i)
        b[i] = 0;
}

void copy_bytes(uint8_t *to, const void *from, uint32_t n) {
    const uint8_t *f = static_cast<const uint8_t *>(from);
    for (uint32_t i = 0; i < n; ++i)
        to[i] = f[i];
}

// Reads byte by byte, so p needs no alignment and the result does not depend on the host's byte
// order. Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t get_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Low byte first: a fan count of 450 (0x01C2) goes out as C2 01.
void put_u16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The index found is also the zq_request value that answer() switches on and the index into
// zq_requests and the request counters. -1 sends the code on to the control path.
int find_request(uint32_t code) {
    for (int r = 0; r < ZQ_REQ_COUNT; ++r)
        if (zq_request_code(static_cast<zq_request>(r)) == code)
            return r;
    return -1;
}

// Brings the watchdog up to now. A clock that went back counts as no time.
void advance(zq_board *b, uint64_t now_ms) {
    uint64_t elapsed = now_ms > b->clock_ms ? now_ms - b->clock_ms : 0;
    // Stored even while the watchdog is stopped. Otherwise the idle time would be charged to the
    // countdown on the first call after a start.
    b->clock_ms = now_ms;
    zq_sim_state &r = b->regs;
    if (!r.wdt_running)
        return;
    // An elapsed time equal to the remainder counts as expiry, so a running watchdog has at least
    // 1 ms left after this step. The cast below loses nothing, since elapsed is smaller than a
    // 32-bit value here.
    if (elapsed < r.wdt_remaining_ms) {
        r.wdt_remaining_ms -= uint32_t(elapsed);
        return;
    }
    // Expiry happens once per start: with wdt_running at 0, later calls return early and leave a
    // cleared time-out state or event bit alone.
    r.wdt_remaining_ms = 0;
    r.wdt_running = 0;
    r.wdt_timeout = 1;
    const zq_bit &bit = zq_event_bits[ZQ_EVENT_WDT];
    r.events[bit.byte] |= bit.mask;
}

// The largest counter, 255, gives 255000 ms, far inside 32 bits.
void load_watchdog(zq_sim_state &r) {
    r.wdt_remaining_ms = uint32_t(r.wdt_counter) * 1000u;
}

uint8_t wdt_counter_reading(const zq_sim_state &r) {
    if (!r.wdt_running)
        return r.wdt_counter;
    // Rounds up: 29001 to 30000 ms read as 30, and 1 ms still reads as 1. A running watchdog
    // therefore never reads 0, and the largest load, 255000 ms, still fits the byte.
    return uint8_t((r.wdt_remaining_ms + 999u) / 1000u);
}

// The monitor compares each conversion of a monitored item with the item's
// limits and latches the item's event bit while it is beyond them; only
// ClearEvent takes the bit back, and the next conversion sets it again if
// the condition lasts.

// The library's reading of a fan count: 1350000 / count rpm, with a count
// of 0 and any speed of 2700 rpm or less (counts of 500 and up) read as a
// stopped fan. Below 500 neighbouring counts lie more than 5 rpm apart, so
// whole-rpm division orders counts as the library's converter does.
uint32_t fan_speed(uint16_t count) {
    // The product is unsigned and cannot overflow: 2700 * 65535 is about 177 million. At the edge,
    // count 499 gives 2705 rpm while count 500 gives exactly 1350000 and reads as 0.
    if (count == 0 || 2700u * count >= 1350000u)
        return 0;
    return 1350000u / count;
}

// The limits themselves are still inside: an item is beyond them only when strictly past. The item
// must have a place in the register arrays, which convert() checks before it calls.
bool beyond_limits(const zq_sim_state &r, int item) {
    if (item <= ZQ_VOLT_LAST) {
        // Every count of a rail is scaled by one factor, negative on the
        // negative rails: that reverses the order of reading and limits in
        // volts but not which readings lie between them, so the raw bytes
        // decide. The two parameter bytes are a range in either order.
        uint8_t slot = zq_volt_slot[item];
        uint8_t v = r.volt[slot], a = r.volt_param[2 * slot], b = r.volt_param[2 * slot + 1];
        // Start state of item 0: v = 94, a = 103, b = 84. As a is the larger, the second form
        // applies, and 94 is neither below 84 nor above 103, so the item is within its limits.
        return a < b ? v < a || v > b : v < b || v > a;
    }
    if (item <= ZQ_FAN_LAST) {
        // A higher count is a slower fan: compare the speeds, so that a
        // limit the library reads as 0 rpm is never undercut.
        int i = item - ZQ_FAN_FIRST;
        // With the start limit of 482 (2800 rpm), a count of 450 is 3000 rpm and passes, while 483
        // is 2795 rpm and is beyond the limit.
        return fan_speed(r.fan[i]) < fan_speed(r.fan_param[i]);
    }
    int i = item - ZQ_TEMP_FIRST;
    return r.temp[i] > r.temp_param[i];
}

// One conversion of one item. It can only set an event bit, never clear one, so calling it again
// does no harm. Item numbers double as indices into the setup and event bit tables, which is why
// the range check has to come first; it also drops the -1 that volt_item_of_slot returns for a
// slot without an item.
void convert(zq_sim_state &r, int item) {
    if (item < 0 || item >= ZQ_EVENT_UIN_FIRST) // temperature 3 has no event bit
        return;
    const zq_bit &setup = zq_setup_bits[item];
    if (!(r.setup[setup.byte] & setup.mask) || !beyond_limits(r, item))
        return;
    const zq_bit &event = zq_event_bits[item];
    r.events[event.byte] |= event.mask;
}

// Both ends are included.
void convert_items(zq_sim_state &r, int first, int last) {
    for (int item = first; item <= last; ++item)
        convert(r, item);
}

// The voltage item of a reading slot; -1 for the unused slot.
int volt_item_of_slot(uint8_t slot) {
    for (int i = 0; i < ZQ_VOLT_COUNT; ++i)
        if (zq_volt_slot[i] == slot)
            return ZQ_VOLT_FIRST + i;
    return -1;
}

bool is_flag(uint8_t v) {
    return v <= 1;
}
bool in_range(uint8_t v, uint8_t lo, uint8_t hi) {
    return v >= lo && v <= hi;
}

// One library request whose sizes already match the table. in holds a copy
// of the input, so out may overwrite the caller's buffer.
zq_board_status answer(zq_board *b, int req, const uint8_t *in, uint8_t *out) {
    // Each case either refuses before it changes a register or completes, so a refused request
    // leaves the registers as they were.
    zq_sim_state &r = b->regs;
    switch (req) {
    case ZQ_REQ_GET_DRV_VERSION:
        copy_bytes(out, r.version, sizeof r.version);
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_MONITOR_SETUP:
        copy_bytes(out, r.setup, sizeof r.setup);
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_VOLT_PARAM:
        copy_bytes(out, r.volt_param, sizeof r.volt_param);
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_CURRENT_VOLT:
        // Reading is what triggers the comparison: a limit crossed earlier shows in the events
        // only after a conversion. The values returned are not changed by it.
        convert_items(r, ZQ_VOLT_FIRST, ZQ_VOLT_LAST);
        copy_bytes(out, r.volt, sizeof r.volt);
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_FAN_PARAM:
    case ZQ_REQ_GET_CURRENT_FAN: {
        // Only the reading request converts; asking for the limits leaves the events alone.
        if (req == ZQ_REQ_GET_CURRENT_FAN)
            convert_items(r, ZQ_FAN_FIRST, ZQ_FAN_LAST);
        const uint16_t *f = req == ZQ_REQ_GET_FAN_PARAM ? r.fan_param : r.fan;
        for (int i = 0; i < ZQ_FAN_COUNT; ++i)
            put_u16(out + 2 * i, f[i]);
        return ZQ_BOARD_OK;
    }
    case ZQ_REQ_GET_TEMP_PARAM:
        // Two bytes per item; the second has no meaning on this board.
        for (int i = 0; i < ZQ_TEMP_COUNT; ++i) {
            // A negative limit keeps its two's complement byte: -5 goes out as 0xFB.
            out[zq_temp_param_offset[i]] = uint8_t(r.temp_param[i]);
            out[zq_temp_param_offset[i] + 1] = 0;
        }
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_CURRENT_TEMP:
        convert_items(r, ZQ_TEMP_FIRST, ZQ_TEMP_LAST);
        for (int i = 0; i < ZQ_TEMP_COUNT; ++i)
            out[zq_temp_reading_offset[i]] = uint8_t(r.temp[i]);
        return ZQ_BOARD_OK;

    case ZQ_REQ_SET_WDT_COUNTER:
        // Refusing 0 keeps the countdown nonzero after every load, which advance() and the
        // rounded-up reading rely on.
        if (in[0] == 0)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.wdt_counter = in[0];
        // While stopped, only the programmed value changes; the next start loads it.
        if (r.wdt_running)
            load_watchdog(r);
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_WDT_COUNTER:
        out[0] = wdt_counter_reading(r);
        return ZQ_BOARD_OK;
    case ZQ_REQ_SET_WDT_MASK:
        if (!in_range(in[0], 2, 3) || !is_flag(in[1]))
            return ZQ_BOARD_INVALID_PARAMETER;
        // Mask numbers 2 and 3 are kept at indices 0 and 1.
        r.wdt_mask[in[0] - 2] = in[1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_WDT_MASK:
        if (!in_range(in[0], 2, 3))
            return ZQ_BOARD_INVALID_PARAMETER;
        out[0] = r.wdt_mask[in[0] - 2];
        return ZQ_BOARD_OK;
    case ZQ_REQ_START_WDT:
    case ZQ_REQ_RESTART_WDT:
        // Starting a watchdog that already runs gives it the full time again. An earlier time-out
        // state is not cleared by this.
        load_watchdog(r);
        r.wdt_running = 1;
        return ZQ_BOARD_OK;
    case ZQ_REQ_STOP_WDT:
        // The time left stays in wdt_remaining_ms, where a dump shows it, but a later start
        // reloads it instead of resuming.
        r.wdt_running = 0;
        return ZQ_BOARD_OK;
    case ZQ_REQ_RUNNING_WDT:
        out[0] = r.wdt_running;
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_WDT_TIMEOUT:
        out[0] = r.wdt_timeout;
        return ZQ_BOARD_OK;
    case ZQ_REQ_CLEAR_WDT_TIMEOUT:
        r.wdt_timeout = 0;
        return ZQ_BOARD_OK;

    case ZQ_REQ_SET_WARNING_OUT:
        if (!in_range(in[0], 1, 3) || !is_flag(in[1]))
            return ZQ_BOARD_INVALID_PARAMETER;
        r.warning_out[in[0] - 1] = in[1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_WARNING_OUT:
        if (!in_range(in[0], 1, 3))
            return ZQ_BOARD_INVALID_PARAMETER;
        out[0] = r.warning_out[in[0] - 1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_UNIVERSAL_IN:
        if (!in_range(in[0], 1, 2))
            return ZQ_BOARD_INVALID_PARAMETER;
        out[0] = r.uin[in[0] - 1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_CLEAR_UNIVERSAL_IN:
        if (!in_range(in[0], 1, 2))
            return ZQ_BOARD_INVALID_PARAMETER;
        r.uin[in[0] - 1] = 0;
        return ZQ_BOARD_OK;
    case ZQ_REQ_SET_UNIVERSAL_IN_MASK:
        if (!in_range(in[0], 1, 2) || !is_flag(in[1]))
            return ZQ_BOARD_INVALID_PARAMETER;
        r.uin_mask[in[0] - 1] = in[1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_UNIVERSAL_IN_MASK:
        if (!in_range(in[0], 1, 2))
            return ZQ_BOARD_INVALID_PARAMETER;
        out[0] = r.uin_mask[in[0] - 1];
        return ZQ_BOARD_OK;
    case ZQ_REQ_SET_RESET_MASK:
        if (!is_flag(in[0]))
            return ZQ_BOARD_INVALID_PARAMETER;
        r.reset_mask = in[0];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_RESET_MASK:
        out[0] = r.reset_mask;
        return ZQ_BOARD_OK;
    case ZQ_REQ_SET_IDE_ERR:
        if (!is_flag(in[0]))
            return ZQ_BOARD_INVALID_PARAMETER;
        // Kept apart from ide_hard, which library requests can only read; that one is set through
        // the control path.
        r.ide_err = in[0];
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_IDE_ERR:
        out[0] = r.ide_err;
        return ZQ_BOARD_OK;
    case ZQ_REQ_GET_IDE_ERR_HARD:
        out[0] = r.ide_hard;
        return ZQ_BOARD_OK;

    case ZQ_REQ_GET_EVENT:
        copy_bytes(out, r.events, sizeof r.events);
        return ZQ_BOARD_OK;
    case ZQ_REQ_CLEAR_EVENT:
        // A 1 bit in the input clears the event, a 0 bit keeps it: events 0x81 with input 0x80
        // leave 0x01. A client can thus clear just the bits it has seen without losing others.
        for (uint32_t i = 0; i < sizeof r.events; ++i)
            r.events[i] = uint8_t(r.events[i] & ~in[i]);
        return ZQ_BOARD_OK;

    case ZQ_REQ_START_INSIDE_BUZZER:
        // Two little-endian 16-bit parameters, stored without a range check. Starting again while
        // sounding simply replaces them.
        r.buzzer_param[0] = uint16_t(in[0] | in[1] << 8);
        r.buzzer_param[1] = uint16_t(in[2] | in[3] << 8);
        r.buzzer_sounding = 1;
        return ZQ_BOARD_OK;
    case ZQ_REQ_STOP_INSIDE_BUZZER:
        r.buzzer_sounding = 0;
        return ZQ_BOARD_OK;
    case ZQ_REQ_CHK_INSIDE_BUZZER:
        out[0] = r.buzzer_sounding;
        return ZQ_BOARD_OK;
    }
    // Reached by a request that has no case above; library_request counts it as refused.
    return ZQ_BOARD_INVALID_REQUEST;
}

// The order of the checks matters: every request is counted as received, a malformed one is
// refused before it can use up an injected fault, and only a well-formed one that meets no fault
// reaches answer().
zq_board_status library_request(zq_board *b, int req, const uint8_t *in, uint32_t in_size,
                                uint8_t *out, uint32_t out_size, uint32_t *returned) {
    const zq_request_info &info = zq_requests[req];
    zq_sim_stats &s = b->stats;
    ++s.requests[req];
    // Sizes must match exactly; a larger buffer is refused too. A null pointer is accepted only
    // together with a size of 0.
    if (in_size != info.in_size || out_size != info.out_size || (in_size && !in) ||
        (out_size && !out)) {
        ++s.refused;
        return ZQ_BOARD_INVALID_PARAMETER;
    }
    // The kernel's system buffer is also the reply buffer: take the input
    // before anything is written.
    uint8_t local_in[ZQ_MAX_INPUT_SIZE] = {0};
    // Bounded by the local buffer as well as by the request; bytes not supplied stay 0.
    copy_bytes(local_in, in, in_size < sizeof local_in ? in_size : sizeof local_in);

    zq_sim_state &r = b->regs;
    // Busy answers are used up first and leave the failure count untouched. With fault_busy 2 and
    // fault_fail 1, the next requests get busy, busy, failed, and then a normal answer.
    if (r.fault_busy) {
        --r.fault_busy;
        ++s.answered_busy;
        return ZQ_BOARD_BUSY;
    }
    // The counted failure runs down by one each time, also when the code matches. The failing code
    // stays in force until it is replaced, set to 0, or the board is reset.
    if (r.fault_fail ||
        (r.fault_fail_code && r.fault_fail_code == zq_request_code(zq_request(req)))) {
        if (r.fault_fail)
            --r.fault_fail;
        ++s.answered_failed;
        return ZQ_BOARD_FAILED;
    }
    zq_board_status st = answer(b, req, local_in, out);
    // *returned is left at the 0 that zq_board_request stored.
    if (st != ZQ_BOARD_OK) {
        ++s.refused;
        return st;
    }
    *returned = info.out_size;
    return ZQ_BOARD_OK;
}

bool in_signed_range(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// Writes one register from an 8-byte zq_sim_set record. Index and value are checked before
// anything is stored, so a refused write changes nothing.
zq_board_status set_register(zq_sim_state &r, const uint8_t *in) {
    uint8_t reg = in[0], index = in[1];
    // Offset 4 is the value field, after reg, index and the two zero bytes. Negative temperatures
    // arrive in two's complement: FB FF FF FF is -5.
    int32_t v = int32_t(get_u32(in + 4));
    if (in[2] || in[3])
        return ZQ_BOARD_INVALID_PARAMETER;
    bool byte_value = in_signed_range(v, 0, 255);
    bool signed_byte = in_signed_range(v, -128, 127);
    bool word_value = in_signed_range(v, 0, 65535);

    switch (reg) {
    case ZQ_SIM_REG_VOLT:
    case ZQ_SIM_REG_VOLT_PARAM1:
    case ZQ_SIM_REG_VOLT_PARAM2: {
        if (index > ZQ_VOLT_LAST || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        uint8_t slot = zq_volt_slot[index];
        // Each slot owns two neighbouring limit bytes; the comparison adds 1 to reach the second.
        if (reg == ZQ_SIM_REG_VOLT)
            r.volt[slot] = uint8_t(v);
        else
            r.volt_param[2 * slot + (reg == ZQ_SIM_REG_VOLT_PARAM2)] = uint8_t(v);
        // Converts at once, so a test sees the event without asking for a reading first. Moving a
        // limit can latch an event just as moving the reading can.
        convert(r, index);
        return ZQ_BOARD_OK;
    }
    case ZQ_SIM_REG_VOLT_SLOT:
        if (index >= sizeof r.volt || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.volt[index] = uint8_t(v);
        // The slot without an item yields -1, which convert() ignores: the byte is stored and no
        // event follows.
        convert(r, volt_item_of_slot(index));
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_FAN:
    case ZQ_SIM_REG_FAN_PARAM:
        if (!in_range(index, ZQ_FAN_FIRST, ZQ_FAN_LAST) || !word_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        (reg == ZQ_SIM_REG_FAN ? r.fan : r.fan_param)[index - ZQ_FAN_FIRST] = uint16_t(v);
        convert(r, index);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_TEMP:
    case ZQ_SIM_REG_TEMP_PARAM:
        if (!in_range(index, ZQ_TEMP_FIRST, ZQ_TEMP_LAST) || !signed_byte)
            return ZQ_BOARD_INVALID_PARAMETER;
        (reg == ZQ_SIM_REG_TEMP ? r.temp : r.temp_param)[index - ZQ_TEMP_FIRST] = int8_t(v);
        convert(r, index);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_SETUP:
        if (index >= sizeof r.setup || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        // No conversion here: an item newly monitored while beyond its limits latches at its next
        // conversion.
        r.setup[index] = uint8_t(v);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_EVENT:
        if (index >= sizeof r.events || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        // Replaces the whole byte, so unlike a conversion it can also clear bits.
        r.events[index] = uint8_t(v);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_UIN:
        if (!in_range(index, 1, 2) || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.uin[index - 1] = uint8_t(v);
        // The mask counts only at the moment the value is written. Unmasking an input that is
        // already nonzero raises no event later.
        if (v && !r.uin_mask[index - 1]) {
            const zq_bit &bit = zq_event_bits[ZQ_EVENT_UIN_FIRST + index - 1];
            r.events[bit.byte] |= bit.mask;
        }
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_IDE_HARD:
        if (index != 0 || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.ide_hard = uint8_t(v);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_OUT:
        if (!in_range(index, 1, 3) || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        // Takes any byte, while the library's own request accepts only 0 and 1; GetWarningOut then
        // returns the raw value.
        r.warning_out[index - 1] = uint8_t(v);
        return ZQ_BOARD_OK;
    case ZQ_SIM_REG_VERSION:
        if (index > 1 || !byte_value)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.version[index] = uint8_t(v);
        return ZQ_BOARD_OK;
    }
    return ZQ_BOARD_INVALID_PARAMETER;
}

// Control requests bypass the injected faults, so a test can always lift a fault it has set. Of
// the statistics, only unknown codes are counted here; a control request with a wrong size or
// value does not add to refused.
zq_board_status control_request(zq_board *b, uint32_t code, const uint8_t *in, uint32_t in_size,
                                uint8_t *out, uint32_t out_size, uint32_t *returned,
                                uint64_t now_ms) {
    struct shape {
        uint32_t code, in_size, out_size;
    };
    // Each control code with the exact sizes it takes. A new code needs a row here as well as a
    // case in the switch below.
    static const shape shapes[] = {
        {ZQ_SIM_SET, sizeof(zq_sim_set), 0},
        {ZQ_SIM_BUSY, 4, 0},
        {ZQ_SIM_FAIL, 4, 0},
        {ZQ_SIM_FAIL_CODE, 4, 0},
        {ZQ_SIM_DUMP, 0, sizeof(zq_sim_state)},
        {ZQ_SIM_RESET, 0, 0},
        {ZQ_SIM_STATS, 0, sizeof(zq_sim_stats)},
    };
    const shape *sh = 0;
    for (const shape &s : shapes)
        if (s.code == code)
            sh = &s;
    if (!sh) {
        ++b->stats.unknown_requests;
        return ZQ_BOARD_INVALID_REQUEST;
    }
    if (in_size != sh->in_size || out_size != sh->out_size || (in_size && !in) ||
        (out_size && !out))
        return ZQ_BOARD_INVALID_PARAMETER;

    // zq_sim_set is the largest input in the table, so every control input fits.
    uint8_t local_in[sizeof(zq_sim_set)] = {0};
    copy_bytes(local_in, in, in_size < sizeof local_in ? in_size : sizeof local_in);
    zq_sim_state &r = b->regs;
    switch (code) {
    case ZQ_SIM_SET: {
        zq_board_status st = set_register(r, local_in);
        if (st != ZQ_BOARD_OK)
            return st;
        break;
    }
    case ZQ_SIM_BUSY:
        // Replaces the pending count rather than adding to it; 0 cancels the fault.
        r.fault_busy = get_u32(local_in);
        break;
    case ZQ_SIM_FAIL:
        r.fault_fail = get_u32(local_in);
        break;
    case ZQ_SIM_FAIL_CODE: {
        uint32_t c = get_u32(local_in);
        // Only a library code can be made to fail. 0 is let through because it switches the fault
        // off.
        if (c && find_request(c) < 0)
            return ZQ_BOARD_INVALID_PARAMETER;
        r.fault_fail_code = c;
        break;
    }
    case ZQ_SIM_DUMP:
        // The watchdog was advanced before this point, so the remaining time in the dump is
        // current.
        copy_bytes(out, &b->regs, sizeof(zq_sim_state));
        break;
    case ZQ_SIM_RESET:
        // Clears pending faults and the request statistics along with the registers.
        zq_board_reset(b, now_ms);
        break;
    case ZQ_SIM_STATS:
        copy_bytes(out, &b->stats, sizeof(zq_sim_stats));
        break;
    }
    *returned = sh->out_size;
    return ZQ_BOARD_OK;
}

} // namespace

extern "C" {

void zq_board_init(zq_board *b, uint64_t now_ms) {
    // Needed before the reset, which leaves the handle counters alone: in fresh storage they would
    // otherwise start with whatever was there.
    clear_bytes(&b->stats, sizeof b->stats);
    zq_board_reset(b, now_ms);
}

void zq_board_reset(zq_board *b, uint64_t now_ms) {
    // Everything not assigned below starts at 0 through this, including faults, events, masks and
    // the limits of the unused voltage slot.
    clear_bytes(&b->regs, sizeof b->regs);
    // Cleared field by field, because clearing the whole record would lose creates, closes and
    // open_handles.
    for (int i = 0; i < ZQ_REQ_COUNT; ++i)
        b->stats.requests[i] = 0;
    b->stats.unknown_requests = 0;
    b->stats.answered_busy = 0;
    b->stats.answered_failed = 0;
    b->stats.refused = 0;
    b->clock_ms = now_ms;

    zq_sim_state &r = b->regs;
    r.version[0] = 2;
    r.version[1] = 1;
    // Sets bits by OR, which relies on the setup bytes having been zeroed above.
    for (int i = 0; i < ZQ_SETUP_ITEMS; ++i)
        r.setup[zq_setup_bits[i].byte] |= zq_setup_bits[i].mask;
    for (int i = 0; i < ZQ_VOLT_COUNT; ++i) {
        uint8_t slot = zq_volt_slot[i];
        // Held in 32 bits so that the product is formed before the division: 188 gives 2068 / 10 =
        // 206 and 1692 / 10 = 169. A start count above 232 would push the upper limit past 255 and
        // wrap it in the byte.
        uint32_t raw = start_volt[i];
        r.volt[slot] = uint8_t(raw);
        r.volt_param[2 * slot] = uint8_t(raw * 11 / 10);
        r.volt_param[2 * slot + 1] = uint8_t(raw * 9 / 10);
    }
    for (int i = 0; i < ZQ_FAN_COUNT; ++i) {
        r.fan[i] = start_fan[i];
        r.fan_param[i] = start_fan_param;
    }
    for (int i = 0; i < ZQ_TEMP_COUNT; ++i) {
        r.temp[i] = start_temp[i];
        r.temp_param[i] = start_temp_param[i];
    }
    // Programmed only: the watchdog stays stopped with no time left until a start loads these
    // seconds.
    r.wdt_counter = start_wdt_counter;
}

void zq_board_opened(zq_board *b) {
    ++b->stats.creates;
    ++b->stats.open_handles;
}

// A close without a matching open is still counted in closes, but the guard keeps open_handles
// from wrapping below 0.
void zq_board_closed(zq_board *b) {
    ++b->stats.closes;
    if (b->stats.open_handles)
        --b->stats.open_handles;
}

zq_board_status zq_board_request(zq_board *b, uint32_t code, const uint8_t *in, uint32_t in_size,
                                 uint8_t *out, uint32_t out_size, uint32_t *returned,
                                 uint64_t now_ms) {
    *returned = 0;
    // Comes before the dispatch, so that the request already sees an expiry that is due. Started
    // at clock 0 with 30 s, the watchdog reads 1 second at 29999; a request at 30000 finds it
    // stopped and timed out. Codes that turn out to be unknown move the clock too.
    advance(b, now_ms);
    int req = find_request(code);
    if (req >= 0)
        return library_request(b, req, in, in_size, out, out_size, returned);
    return control_request(b, code, in, in_size, out, out_size, returned, now_ms);
}

} // extern "C"
