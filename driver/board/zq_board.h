/*
 * The simulated monitor board: the registers behind the monitor driver and
 * the logic that answers the driver's requests.
 *
 * Freestanding: no heap, no exceptions, no global constructors, nothing
 * beyond <stdint.h>, so the same code runs inside the kernel driver and in
 * the native tests. The caller owns the storage and serialises access; the
 * board keeps no pointers and starts no timers. Time comes in with each
 * call as a millisecond clock value, and the watchdog advances by the time
 * passed since the previous call.
 *
 * Start state (zq_board_init, zq_board_reset):
 *   version 2.1; every setup bit of the 12 items set; no events;
 *   voltages (raw 16 mV counts): item 0 = 1.5 V (94), item 1 = 3.3 V (123),
 *   item 2 = 12 V (188), item 3 = -5 V (188), item 4 = -12 V (188),
 *   item 5 = 2.5 V (156), unused slot 1 = 0; parameters per item the raw
 *   reading +10% and -10% (first, second);
 *   fans 6..8 at 3000, 3375 and 4500 rpm (counts 450, 400, 300; count =
 *   1350000 / rpm, and the library reads counts of 500 and up as 0 rpm),
 *   parameter count 482 (2800 rpm) for each;
 *   temperatures 9..11 at 40, 42 and 38 degrees, parameters 70, 75, 65;
 *   warning outputs off, universal inputs 0 and unmasked, reset mask 0,
 *   IDE error 0, hard IDE bits 0, buzzer silent (parameters 0);
 *   watchdog stopped, counter 30 s, masks 0, no time-out; no faults.
 *
 * Semantics where the protocol leaves the meaning to the driver:
 *   Watchdog: SetWdtCounter programs the time-out in seconds (1..255) and,
 *   when running, reloads the countdown. StartWdt and RestartWdt both
 *   (re)load the countdown from the counter and run it; StopWdt halts it and
 *   keeps the remaining time. GetWdtCounter reads the remaining whole
 *   seconds (rounded up) while running, else the programmed counter. On
 *   expiry the watchdog stops, its time-out state becomes 1 and event bit
 *   0x80 of byte 3 is set. ClearWdtTimeout clears the time-out state only;
 *   the event bit stays until ClearEvent. Masks 2 and 3 gate the board's
 *   reset and interrupt lines, which the simulation has not: they are kept
 *   and read back, nothing more.
 *   Universal inputs: the control path sets an input's value; a nonzero
 *   value also sets the input's event bit (byte 3, 0x01 or 0x02) unless the
 *   input is masked. ClearUniversalIn sets the value to 0 and leaves the
 *   event bit; ClearEvent clears event bits.
 *   ChkInsideBuzzer reads 1 while sounding, else 0.
 *   Limits: the monitor compares an item with its limits at each
 *   conversion, that is when it answers the item's reading request
 *   (GetCurrentVolt converts the six rails, GetCurrentFan the three fans,
 *   GetCurrentTemp the temperatures) and when the control path sets the
 *   item's reading or limit. A monitored item (setup bit set) beyond its
 *   limits latches its event bit: a voltage whose count lies outside the
 *   range of its two parameter bytes (in either order: the library reads
 *   the smaller and the larger; on the negative rails the order in volts is
 *   the reverse of the counts', the range the same), a fan whose speed as
 *   the library reads it is below the speed of its parameter count (a
 *   higher count is a slower fan; counts of 0 and of 500 and up read as
 *   0 rpm, so such a limit is never undercut), a temperature above its
 *   parameter. The bit stays until ClearEvent, and the next conversion sets
 *   it again while the condition lasts. Unmonitored items and temperature 3
 *   (item 11, which has no event bit) never latch.
 *
 * Refusals: a library code with other buffer sizes than the protocol table,
 * or an input byte out of range (output 0 or 4, state 2, input 3, mask
 * number 1, counter 0...) is ZQ_BOARD_INVALID_PARAMETER; a code of neither
 * table is ZQ_BOARD_INVALID_REQUEST. Injected faults answer ZQ_BOARD_BUSY or
 * ZQ_BOARD_FAILED to well-formed library requests.
 */
#ifndef ZQ_BOARD_H
#define ZQ_BOARD_H

#include <stdint.h>

#include "zq_sim.h"

#ifdef __cplusplus
extern "C" {
#endif

enum zq_board_status {
    ZQ_BOARD_OK = 0,
    ZQ_BOARD_INVALID_PARAMETER, /* kernel: STATUS_INVALID_PARAMETER */
    ZQ_BOARD_INVALID_REQUEST,   /* kernel: STATUS_INVALID_DEVICE_REQUEST */
    ZQ_BOARD_BUSY,              /* kernel: STATUS_DEVICE_BUSY */
    ZQ_BOARD_FAILED             /* kernel: STATUS_IO_DEVICE_ERROR */
};

struct zq_board {
    struct zq_sim_state regs; /* the register file, also the dump record */
    struct zq_sim_stats stats;
    uint64_t clock_ms; /* clock value of the previous call */
};

/* Everything to the start state, counters included. */
void zq_board_init(struct zq_board *board, uint64_t now_ms);

/* Registers and faults to the start state, request counters to 0; the
 * handle counters stay, since clients may still hold handles. */
void zq_board_reset(struct zq_board *board, uint64_t now_ms);

/* Handle bookkeeping, called by the kernel shell on create and close. */
void zq_board_opened(struct zq_board *board);
void zq_board_closed(struct zq_board *board);

/* Answers one request, of the library's table or of the control path.
 * in and out may be the same buffer (METHOD_BUFFERED): all input is read
 * before any output is written. *returned receives the reply size, 0 on
 * any refusal. */
enum zq_board_status zq_board_request(struct zq_board *board, uint32_t code, const uint8_t *in,
                                      uint32_t in_size, uint8_t *out, uint32_t out_size,
                                      uint32_t *returned, uint64_t now_ms);

#ifdef __cplusplus
}
#endif

#endif
