// The simulated temperature and voltage sensors. Every reading swings slowly
// about its middle value, as a board's readings wander with load and airflow;
// the CPU, chipset and system temperatures are readings of listed sensors, so
// the list and the role calls always agree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

struct Sensor {
    SensorRecord record{};  // the name, and the middle reading in `value`
    int64_t swing = 0;      // the most the reading moves either side of the middle
    int64_t period = 60;    // seconds of one full swing
    double phase = 0;       // so that neighbouring sensors do not move in step
};

struct SensorState {
    std::vector<Sensor> temperatures;  // degrees Celsius
    std::vector<Sensor> voltages;      // millivolts
    std::vector<int64_t> cpuSensors;   // per CPU number: a temperature sensor
    int64_t chipsetSensor = -1;
    int64_t systemSensor = -1;
} state;

const char *const kDemo = R"({
  "tempSensors": [
    {"name": "CPU", "value": 52, "swing": 6, "period": 90},
    {"name": "Chipset", "value": 47, "swing": 2, "period": 240},
    {"name": "System", "value": 36, "swing": 1, "period": 600},
    {"name": "DIMM", "value": 41, "swing": 2, "period": 300}
  ],
  "cpuTempSensors": [0],
  "chipsetTempSensor": 1,
  "systemTempSensor": 2,
  "voltageSensors": [
    {"name": "VCORE", "value": 1100, "swing": 15, "period": 20},
    {"name": "+3.3V", "value": 3312, "swing": 8, "period": 45},
    {"name": "+5V", "value": 5040, "swing": 12, "period": 60},
    {"name": "+12V", "value": 12096, "swing": 40, "period": 75},
    {"name": "VBAT", "value": 3020, "swing": 2, "period": 900}
  ]
})";

constexpr int64_t kMaxReading = std::numeric_limits<int32_t>::max();

double readingOf(const Sensor &sensor) {
    double angle = 2 * std::numbers::pi * secondsSinceInit() / static_cast<double>(sensor.period);
    return sensor.record.value + static_cast<double>(sensor.swing) * std::sin(angle + sensor.phase);
}

// The reading as the library reports it: whole units, within a 32-bit value.
int32_t reportedReading(const Sensor &sensor) {
    double reading = std::round(readingOf(sensor));
    return static_cast<int32_t>(std::clamp(reading, -kMaxReading - 1.0, double(kMaxReading)));
}

const Sensor *find(const std::vector<Sensor> &sensors, int64_t nr) {
    return deviceAt(sensors, nr);
}

std::vector<Sensor> loadSensors(json_t *board, const char *key, const char *defaultName,
                                BoardErrors &errors) {
    std::vector<Sensor> sensors;
    json_t *list = readArray(board, key, "", errors);
    for (size_t i = 0; i < json_array_size(list); i++) {
        std::string path = std::string(key) + "[" + std::to_string(i) + "]";
        json_t *object = json_array_get(list, i);
        Sensor sensor;
        std::snprintf(sensor.record.name, sizeof sensor.record.name, "%s %zu", defaultName, i);
        writeRecord(sensor.record, object, path, errors);
        sensor.swing = readInteger(object, "swing", 0, 0, kMaxReading, path, errors);
        sensor.period = readInteger(object, "period", 60, 1, kMaxReading, path, errors);
        sensor.phase = 2.1 * static_cast<double>(i);
        sensors.push_back(sensor);
    }
    return sensors;
}

void load(json_t *board, BoardErrors &errors) {
    state = {};
    state.temperatures = loadSensors(board, "tempSensors", "Temperature", errors);
    state.voltages = loadSensors(board, "voltageSensors", "Voltage", errors);
    json_t *cpus = readArray(board, "cpuTempSensors", "", errors);
    for (size_t i = 0; i < json_array_size(cpus); i++) {
        json_t *nr = json_array_get(cpus, i);
        if (!json_is_integer(nr))
            errors.add("cpuTempSensors[" + std::to_string(i) + "]", "expected an integer");
        state.cpuSensors.push_back(json_integer_value(nr));
    }
    state.chipsetSensor = readInteger(board, "chipsetTempSensor", -1, "", errors);
    state.systemSensor = readInteger(board, "systemTempSensor", -1, "", errors);
}

uint32_t countOf(const std::vector<Sensor> &sensors, int32_t *count) {
    *count = static_cast<int32_t>(sensors.size());
    return 0;
}

// Fills as many records as the board has sensors, at most `count`; the rest
// of the caller's buffer is left as it was.
uint32_t listOf(const std::vector<Sensor> &sensors, SensorRecord *records, int32_t count) {
    for (int32_t i = 0; records && i < count && i < static_cast<int32_t>(sensors.size()); i++) {
        records[i] = sensors[static_cast<size_t>(i)].record;
        records[i].value = reportedReading(sensors[static_cast<size_t>(i)]);
    }
    return 0;
}

uint32_t readOne(const std::vector<Sensor> &sensors, int64_t nr, int32_t *value) {
    const Sensor *sensor = find(sensors, nr);
    if (!sensor) return SIM_NO_DEVICE;
    *value = reportedReading(*sensor);
    return 0;
}

uint32_t tempCount(int32_t *n) {
    return countOf(state.temperatures, n);
}
uint32_t tempList(SensorRecord *records, int32_t n) {
    return listOf(state.temperatures, records, n);
}
uint32_t tempValue(int32_t nr, int32_t *v) {
    return readOne(state.temperatures, nr, v);
}
uint32_t voltageCount(int32_t *n) {
    return countOf(state.voltages, n);
}
uint32_t voltageList(SensorRecord *records, int32_t n) {
    return listOf(state.voltages, records, n);
}
uint32_t voltageValue(int32_t nr, int32_t *v) {
    return readOne(state.voltages, nr, v);
}

uint32_t cpuTemp(int32_t cpuNr, int32_t *temperature) {
    if (cpuNr < 0 || cpuNr >= static_cast<int32_t>(state.cpuSensors.size())) return SIM_NO_DEVICE;
    return readOne(state.temperatures, state.cpuSensors[static_cast<size_t>(cpuNr)], temperature);
}

uint32_t chipsetTemp(int32_t *temperature) {
    return readOne(state.temperatures, state.chipsetSensor, temperature);
}

uint32_t systemTemp(int32_t *temperature) {
    return readOne(state.temperatures, state.systemSensor, temperature);
}

}  // namespace

extern const SimFamily sensorsFamily;
const SimFamily sensorsFamily{kDemo, load};

// For the fans' thermal cruise: the unrounded reading, so a fan follows it smoothly.
bool temperatureReading(int64_t sensorNr, double &celsius) {
    const Sensor *sensor = find(state.temperatures, sensorNr);
    if (sensor) celsius = readingOf(*sensor);
    return sensor != nullptr;
}

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetTempSensorCount(uint32_t zero, int32_t *count) {
    return enter<tempCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetTempSensorList(uint32_t zero, SensorRecord *sensors, int32_t count) {
    return enter<tempList>(__func__, {In, List(2), In}, zero, sensors, count);
}

uint32_t TolviGetTempSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value) {
    return enter<tempValue>(__func__, {In, In, Out}, zero, sensorNr, value);
}

uint32_t TolviGetCpuTemp(uint32_t zero, int32_t cpuNr, int32_t *temperature) {
    return enter<cpuTemp>(__func__, {In, In, Out}, zero, cpuNr, temperature);
}

uint32_t TolviGetChipsetTemp(uint32_t zero, int32_t *temperature) {
    return enter<chipsetTemp>(__func__, {In, Out}, zero, temperature);
}

uint32_t TolviGetSystemTemp(uint32_t zero, int32_t *temperature) {
    return enter<systemTemp>(__func__, {In, Out}, zero, temperature);
}

uint32_t TolviGetVoltageSensorCount(uint32_t zero, int32_t *count) {
    return enter<voltageCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetVoltageSensorList(uint32_t zero, SensorRecord *sensors, int32_t count) {
    return enter<voltageList>(__func__, {In, List(2), In}, zero, sensors, count);
}

uint32_t TolviGetVoltageSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value) {
    return enter<voltageValue>(__func__, {In, In, Out}, zero, sensorNr, value);
}

}  // extern "C"
