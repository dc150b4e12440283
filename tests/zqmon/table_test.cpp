// The table of `zqmon show` from fixture snapshots.
#include "fixtures.h"
#include "print/output.h"

#include <gtest/gtest.h>

using namespace zqmon;
using fixture::v;

namespace {

// Checks the text that print_table and print_wdt give for a snapshot, down to the padding. Tests
// start from fixture::board_start(), change a few fields by index where they need to, print, and
// compare the whole text or single rows picked out by line(). In the item array 0 to 5 are in0 to
// in5, 6 to 8 are fan1 to fan3 and 9 to 11 are temp1 to temp3, the order of the rows here. The
// text below is compared byte for byte, so its spaces and final newline count.
const char *const board_start_table = R"(driver:       version 2.1
in0:           +1.50 V    (min =  +1.34 V, max =  +1.65 V)
in1:           +3.31 V    (min =  +2.96 V, max =  +3.63 V)
in2:          +12.03 V    (min = +10.82 V, max = +13.18 V)
in3:           -5.01 V    (min =  -5.49 V, max =  -4.51 V)
in4:          -12.03 V    (min = -13.18 V, max = -10.82 V)
in5:           +2.50 V    (min =  +2.24 V, max =  +2.74 V)
fan1:           3000 RPM  (limit =   2800 RPM)
fan2:           3375 RPM  (limit =   2800 RPM)
fan3:           4500 RPM  (limit =   2800 RPM)
temp1:           +40 °C   (limit =    +70 °C)
temp2:           +42 °C   (limit =    +75 °C)
temp3:           +38 °C   (limit =    +65 °C)
watchdog:     stopped
wdt counter:  30 s
wdt time-out: no
wdt masks:    mask2 = 0, mask3 = 0
out1 (DOUT):  off
out2:         off
out3:         off
uin1:         0 (mask = 0)
uin2:         0 (mask = 0)
reset mask:   0
IDE error:    0 (hard bit0 = 0, bit1 = 0)
buzzer:       silent
)";

// The lines of a table that begin with a label.
std::string line(const std::string &table, const std::string &label) {
    // The newline ties the match to the start of a row: a bare "in1:" would also be found inside
    // "uin1:".
    size_t at = table.find("\n" + label);
    // The first row has no newline before it, so "driver:" is found here. A label found nowhere
    // gives an empty string, which fails the caller's comparison.
    if (at == std::string::npos)
        return table.compare(0, label.size(), label) == 0 ? table.substr(0, table.find('\n')) : "";
    // The length leaves out both newlines: in "a\nin0: x\n" at is 1 and the next newline is at 8,
    // so 8 - 1 - 1 = 6 characters, "in0: x".
    return table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(Table, BoardStartStateLinesUp) {
    EXPECT_EQ(print_table(fixture::board_start(), true), board_start_table);
}

TEST(Table, PlainCWhereTheConsoleCannotShowTheDegreeSign) {
    std::string t = print_table(fixture::board_start(), false);
    // These two bytes are the degree sign in UTF-8.
    EXPECT_EQ(t.find("\xC2\xB0"), std::string::npos);
    // One more space after the C makes up for the missing sign, so the limits start in the same
    // column in both forms.
    EXPECT_EQ(line(t, "temp1:"), "temp1:           +40 C    (limit =    +70 C)");
}

TEST(Table, MarksAlarmsUnmonitoredItemsAndTheRestOfTheState) {
    Snapshot s = fixture::board_start();
    // The reading stays within its limits, so the alarm bit alone gives a warning and not a
    // critical state.
    s.item[3].alarm = v(1);
    s.item[7].monitored = v(0);
    s.item[11].monitored = v(0);
    // The values go in by position, so a change in the order of the struct's members would shift
    // them. 12 is the counter, and the inner pair is mask2 and mask3.
    s.wdt = {v(1), v(12), v(1), {v(1), v(0)}, v(1)};
    s.out[0] = v(1);
    s.out[2] = v(1);
    s.input[1] = {v(1), v(1), v(1)};
    s.ide_err = v(1);
    s.ide_hard[1] = v(1);
    s.buzzer = v(1);
    std::string t = print_table(s, true);
    EXPECT_EQ(line(t, "in3:"),
              "in3:           -5.01 V    (min =  -5.49 V, max =  -4.51 V)  ALARM (warning)");
    EXPECT_EQ(line(t, "fan2:"),
              "fan2:           3375 RPM  (limit =   2800 RPM)              not monitored");
    EXPECT_EQ(line(t, "temp3:"),
              "temp3:           +38 °C   (limit =    +65 °C)               not monitored");
    EXPECT_EQ(line(t, "watchdog:"), "watchdog:     running");
    EXPECT_EQ(line(t, "wdt counter:"), "wdt counter:  12 s");
    EXPECT_EQ(line(t, "wdt time-out:"),
              "wdt time-out: timed out, latched                            ALARM (critical)");
    EXPECT_EQ(line(t, "wdt masks:"), "wdt masks:    mask2 = 1, mask3 = 0");
    EXPECT_EQ(line(t, "out1 (DOUT):"), "out1 (DOUT):  on");
    EXPECT_EQ(line(t, "out2:"), "out2:         off");
    EXPECT_EQ(line(t, "out3:"), "out3:         on");
    EXPECT_EQ(line(t, "uin2:"),
              "uin2:         1 (mask = 1), latched                         ALARM (critical)");
    EXPECT_EQ(line(t, "IDE error:"),
              "IDE error:    1 (hard bit0 = 0, bit1 = 1)                   ALARM (warning)");
    EXPECT_EQ(line(t, "buzzer:"), "buzzer:       sounding");
}

TEST(Table, UnreadValuesShowAsNotAvailableAndTheRestStillPrints) {
    Snapshot s = fixture::board_start();
    // One unread half is enough to make the whole version N/A.
    s.version_minor = {};
    s.item[0].reading = {};
    s.item[6].limit = {};
    // The reading of 40 is well under 70, yet an unread alarm bit leaves the state unknown, so the
    // row ends in N/A. The unread monitored flag of temp2 does the same.
    s.item[9].alarm = {};
    s.item[10].monitored = {};
    s.wdt.counter = {};
    s.out[1] = {};
    s.buzzer = {};
    std::string t = print_table(s, true);
    EXPECT_EQ(line(t, "driver:"), "driver:       version N/A");
    EXPECT_EQ(line(t, "in0:"), "in0:             N/A      (min =  +1.34 V, max =  +1.65 V)  N/A");
    EXPECT_EQ(line(t, "fan1:"), "fan1:           3000 RPM  (limit =    N/A)                  N/A");
    EXPECT_EQ(line(t, "temp1:"), "temp1:           +40 °C   (limit =    +70 °C)               N/A");
    EXPECT_EQ(line(t, "temp2:"), "temp2:           +42 °C   (limit =    +75 °C)               N/A");
    EXPECT_EQ(line(t, "wdt counter:"), "wdt counter:  N/A");
    EXPECT_EQ(line(t, "out2:"), "out2:         N/A");
    EXPECT_EQ(line(t, "buzzer:"), "buzzer:       N/A");
    EXPECT_EQ(line(t, "in1:"), "in1:           +3.31 V    (min =  +2.96 V, max =  +3.63 V)");
}

TEST(Table, WatchdogAlone) {
    EXPECT_EQ(print_wdt(fixture::board_start(), Config{}), "watchdog:     stopped\n"
                                                           "wdt counter:  30 s\n"
                                                           "wdt time-out: no\n"
                                                           "wdt masks:    mask2 = 0, mask3 = 0\n");
}

// Readings past their limits are marked by the verdict, and configured
// labels join the sensor's name while the columns stay lined up.
TEST(Table, MarksReadingsPastTheirLimitsAndShowsLabels) {
    // Snapshot voltages are in millivolts: 1300 prints as +1.30 V and is compared with 1344, which
    // the table rounds to 1.34.
    Snapshot s = fixture::board_start();
    s.item[9].reading = v(71);   // temp1 above 70
    s.item[8].reading = v(0);    // fan3 stopped
    s.item[0].reading = v(1300); // in0 below 1.344
    s.item[11].reading = v(-128);
    Config c;
    c.item[9].label = "CPU";
    c.item[7].ignore = true;
    // The printer takes the verdict as an argument, so it must be judged from the same snapshot
    // and configuration that are printed.
    std::string t = print_table(s, judge(s, c), c, false);
    EXPECT_EQ(line(t, "in0:"),
              "in0:           +1.30 V    (min =  +1.34 V, max =  +1.65 V)  LOW (critical)");
    EXPECT_EQ(line(t, "fan2:"),
              "fan2:           3375 RPM  (limit =   2800 RPM)              ignored");
    EXPECT_EQ(line(t, "fan3:"),
              "fan3:              0 RPM  (limit =   2800 RPM)              LOW (critical)");
    EXPECT_EQ(line(t, "temp1 (CPU):"),
              "temp1 (CPU):     +71 C    (limit =    +70 C)                HIGH (critical)");
    // A fault still prints the raw value, but its marker has no state in brackets, unlike LOW and
    // HIGH.
    EXPECT_EQ(line(t, "temp3:"),
              "temp3:          -128 C    (limit =    +65 C)                FAULT");
}
