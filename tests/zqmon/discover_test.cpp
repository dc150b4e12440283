// zqmon discover --zabbix against the board model: the array a Zabbix
// server takes for low-level discovery, and that it only reads.
#include "board_fixture.h"
#include "cmd/cli.h"
#include "judge/config.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace zqmon;
using nlohmann::json;

namespace {

// Runs the command through the fixture's run, then reads what it printed from c.out_text and
// c.err_text, so every check below concerns the latest run.
class Discover : public fixture::CommandLine {
protected:
    // Parses the output afresh on each call, so it must follow the run it is about. Two rows for
    // one sensor collapse into the later one; size() therefore counts distinct sensors, not rows.
    json rows_by_sensor() const {
        json by = json::object();
        for (const json &row : json::parse(c.out_text))
            by[row["{#SENSOR}"].get<std::string>()] = row;
        return by;
    }
};

} // namespace

TEST_F(Discover, OneFlatRowPerSensorWithUpperCaseMacrosAndNumericLimits) {
    ASSERT_EQ(run({"discover", "--zabbix"}), 0) << c.err_text;
    EXPECT_EQ(c.err_text, "");
    json rows = json::parse(c.out_text);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), size_t(reading_count));
    // regex_match needs the whole key to fit: {#MIN} passes, {#min} or a bare MIN does not.
    const std::regex macro(R"(\{#[A-Z0-9_.]+\})");
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i].is_object());
        EXPECT_EQ(rows[i]["{#SENSOR}"], readings[i].name); // item order
        for (auto &[key, value] : rows[i].items()) {
            EXPECT_TRUE(std::regex_match(key, macro)) << key;
            // nlohmann counts null among the primitives, so it has to be ruled out separately.
            EXPECT_TRUE(value.is_primitive() && !value.is_null()) << key << " " << value;
        }
    }

    // The board's limits in the reading's unit, one macro per bound it has.
    struct Case {
        // The degree sign is written apart from the C in the temp2 row because C is a hex digit
        // and would be taken into the \xB0 escape.
        const char *sensor, *kind, *unit, *label;
        json min, max; // null: the macro is absent
    } cases[] = {
        {"in3", "voltage", "V", "voltage 4", -5.493, -4.506},
        {"in0", "voltage", "V", "voltage 1", 1.344, 1.648},
        {"fan1", "fan", "RPM", "fan 1", 2800, nullptr},
        {"temp2", "temperature",
         "\xC2\xB0"
         "C",
         "temperature 2", nullptr, 75},
    };
    json by = rows_by_sensor();
    for (const Case &k : cases) {
        const json &row = by[k.sensor];
        EXPECT_EQ(row["{#KIND}"], k.kind) << k.sensor;
        EXPECT_EQ(row["{#UNIT}"], k.unit) << k.sensor;
        // Asks label_of with a default Config for the expected text. find_reading is dereferenced
        // unchecked, so each sensor in the table must be a known name.
        EXPECT_EQ(row["{#LABEL}"], json(label_of(Config{}, find_reading(k.sensor)->item)))
            << k.sensor;
        for (auto [macro, want] : {std::pair{"{#MIN}", k.min}, std::pair{"{#MAX}", k.max}}) {
            if (want.is_null()) {
                EXPECT_FALSE(row.contains(macro)) << k.sensor << " " << macro;
            } else {
                ASSERT_TRUE(row.contains(macro) && row[macro].is_number()) << k.sensor << macro;
                // Both sides are read as double, so a limit printed as the integer 2800 compares
                // equally well with the fractional volts.
                EXPECT_DOUBLE_EQ(row[macro].get<double>(), want.get<double>()) << k.sensor;
            }
        }
    }
}

TEST_F(Discover, LabelsFromTheConfigurationAndIgnoredSensorsLeftOut) {
    const std::string file = ::testing::TempDir() + "zqmon-discover.toml";
    // The temporary stream closes at the end of this statement, which puts the text on disk before
    // run opens the file.
    std::ofstream(file) << "[temp1]\nlabel = \"CPU\"\ncritical = \"~:60\"\n"
                           "[fan3]\nignore = true\n";
    ASSERT_EQ(run({"--config", file, "discover", "--zabbix"}), 0) << c.err_text;
    json by = rows_by_sensor();
    EXPECT_EQ(by.size(), size_t(reading_count - 1));
    EXPECT_FALSE(by.contains("fan3"));
    EXPECT_EQ(by["temp1"]["{#LABEL}"], "CPU");
    EXPECT_EQ(by["temp1"]["{#MAX}"], 70); // the board's limit, as the table shows it
}

TEST_F(Discover, OnlyReadsTheBoard) {
    set(ZQ_SIM_REG_TEMP, 9, 71); // temp1 beyond its limit latches its event
    // A copy, taken after set so that the latched event is part of the state that must survive.
    const zq_sim_state before = regs();
    // The memory comparison would miss a request that writes back the value already there; the
    // request counts catch it. They are compared with this starting figure, not with zero.
    const uint32_t writes = count(ZQ_REQ_START_WDT) + count(ZQ_REQ_STOP_WDT) +
                            count(ZQ_REQ_RESTART_WDT) + count(ZQ_REQ_SET_WDT_COUNTER) +
                            count(ZQ_REQ_CLEAR_WDT_TIMEOUT) + count(ZQ_REQ_CLEAR_EVENT);
    // Exit 0 although temp1 reads 71: a reading beyond its limit does not affect the status here.
    EXPECT_EQ(run({"discover", "--zabbix"}), 0);
    EXPECT_EQ(std::memcmp(&before, &regs(), sizeof before), 0);
    EXPECT_EQ(count(ZQ_REQ_START_WDT) + count(ZQ_REQ_STOP_WDT) + count(ZQ_REQ_RESTART_WDT) +
                  count(ZQ_REQ_SET_WDT_COUNTER) + count(ZQ_REQ_CLEAR_WDT_TIMEOUT) +
                  count(ZQ_REQ_CLEAR_EVENT),
              writes);
    EXPECT_EQ(kernel.opens.size(), kernel.closes.size());
}

TEST_F(Discover, FailuresAndBadArguments) {
    // A limit that could not be read: its macro is left out, exit 3.
    fail_code(zq_request_code(ZQ_REQ_GET_TEMP_PARAM));
    EXPECT_EQ(run({"discover", "--zabbix"}), 3);
    json by = rows_by_sensor();
    EXPECT_FALSE(by["temp1"].contains("{#MAX}"));
    EXPECT_EQ(by["fan1"]["{#MIN}"], 2800);
    // One failed limit read for each of the three temperatures; the fan limit above still arrives.
    EXPECT_EQ(c.err_text, "zqmon: 3 of the reads failed (their limits left out)\n");

    // The format must be named; nothing reaches the driver.
    kernel.requests.clear();
    // Empties the logs of the run above, so that anything found in them later comes from the run
    // without a format.
    kernel.opens.clear();
    EXPECT_EQ(run({"discover"}), 2);
    EXPECT_NE(c.err_text.find("--zabbix"), std::string::npos) << c.err_text;
    EXPECT_TRUE(kernel.opens.empty() && kernel.requests.empty());

    // No driver: no array a server could take for "no sensors".
    kernel.open_fails(2);
    EXPECT_EQ(run({"discover", "--zabbix"}), 3);
    // The exit status is 3 here as for the partial failure above, but that run still printed its
    // rows, while this one must print nothing, not even an empty array.
    EXPECT_EQ(c.out_text, "");
    EXPECT_NE(c.err_text.find("monitor driver not found"), std::string::npos) << c.err_text;
}
