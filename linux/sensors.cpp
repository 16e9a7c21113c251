// Temperature and voltage sensors: every hwmon temp*_input and in*_input, and
// every thermal zone. Readings come from the files at each call; the kernel's
// millidegrees become whole degrees Celsius (rounded), millivolts stay.
#include "sensors.h"

#include <cmath>

#include "hwmon.h"

namespace tlx {
namespace {

struct Sensor {
    std::string file;  // the reading, in thousandths of a degree or in mV
    bool milli;        // divide by 1000
};

// discover() fills each found list and its file list in step, and arrange() makes the numbered
// lists from the found ones. A reading goes from list number to Listed::discovered to the file at
// that index, so the found and file vectors must keep the same order.
struct SensorState {
    std::vector<Discovered> tempFound, voltageFound;
    std::vector<Listed> temps, voltages;
    std::vector<Sensor> tempFiles, voltageFiles;  // by discovered index
    // An entry may be -1 for an id that was not found. It keeps its place so that the CPUs after
    // it keep their numbers.
    std::vector<int> cpuTemps;                    // list indexes, per CPU number
    // -1 means no such sensor; readSensor answers it with NO_DEVICE.
    int chipsetTemp = -1, systemTemp = -1;
} state;

const char *const kMembers[] = {"tempSensors",       "voltageSensors",   "cpuTempSensors",
                                "chipsetTempSensor", "systemTempSensor", nullptr};

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool startsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Only appends, so it counts on a state that is still empty. The hwmon channels come before the
// thermal zones in tempFound.
void discover() {
    for (const HwmonChip &chip : hwmonChips()) {
        for (const std::string &channel : hwmonChannels(chip, "temp", "input")) {
            // For a chip id "coretemp" and channel "temp1" the id is "coretemp/temp1" and the file
            // is temp1_input in the chip's folder.
            state.tempFound.push_back({chip.id + "/" + channel,
                                       hwmonLabel(chip, channel, chip.id + " " + channel),
                                       chip.folder + "/" + channel + "_input"});
            // Takes the path from the entry just pushed, so it has to follow that push directly.
            state.tempFiles.push_back({state.tempFound.back().path, true});
        }
        for (const std::string &channel : hwmonChannels(chip, "in", "input")) {
            state.voltageFound.push_back({chip.id + "/" + channel,
                                          hwmonLabel(chip, channel, chip.id + " " + channel),
                                          chip.folder + "/" + channel + "_input"});
            state.voltageFiles.push_back({state.voltageFound.back().path, false});
        }
    }
    // The types of the zones passed so far, repeats included, to number zones that share a type.
    std::vector<std::string> types;
    for (const std::string &zone : listFolder("/sys/class/thermal", "thermal_zone")) {
        std::string folder = "/sys/class/thermal/" + zone, type;
        // A zone whose type is unreadable or empty goes by its folder name, so it still gets an
        // id.
        if (readAttr(folder + "/type", type) != OK || type.empty()) type = zone;
        int same = 1;
        // Counts this zone and the earlier ones of its type: three "acpitz" zones get the ids
        // thermal/acpitz, thermal/acpitz#2 and thermal/acpitz#3. The shown name stays the bare
        // type for each of them.
        for (const std::string &t : types) same += t == type;
        types.push_back(type);
        std::string id = "thermal/" + type + (same > 1 ? "#" + std::to_string(same) : "");
        state.tempFound.push_back({id, type, folder + "/temp"});
        state.tempFiles.push_back({folder + "/temp", true});
    }
}

// The first list entry whose chip or zone type is one of `kinds`.
int firstOf(std::initializer_list<const char *> kinds) {
    // The order of the kinds outranks the order of the list: a coretemp entry at index 5 wins over
    // a thermal/cpu entry at index 0 when coretemp is named first.
    for (const char *kind : kinds)
        for (size_t i = 0; i < state.temps.size(); i++) {
            const std::string &id = state.temps[i].id;
            if (startsWith(id, kind)) return static_cast<int>(i);
        }
    return -1;
}

// The steps depend on each other: discovery feeds arrange(), and the CPU, chipset and system roles
// are indexes into the arranged state.temps, so they can be worked out only after it.
void init(json_t *board, BoardErrors &errors) {
    discover();
    state.temps = arrange(board, "tempSensors", state.tempFound, errors);
    state.voltages = arrange(board, "voltageSensors", state.voltageFound, errors);

    if (json_t *cpus = readArray(board, "cpuTempSensors", "", errors)) {
        for (size_t i = 0; i < json_array_size(cpus); i++) {
            json_t *id = json_array_get(cpus, i);
            int index = json_is_string(id) ? findListed(state.temps, json_string_value(id)) : -1;
            // A bad entry is reported, yet its -1 is still stored below: if the first of two ids
            // is wrong, CPU 1 still finds its own sensor.
            if (index < 0) errors.add(indexPath("cpuTempSensors", i), "expected a sensor's id");
            state.cpuTemps.push_back(index);
        }
    } else if (!json_object_get(board, "cpuTempSensors")) {
        // The guess is made only when the board has no such member, and it fills CPU 0 alone. The
        // ending slash makes "coretemp/" match the whole chip id, while "thermal/cpu" also matches
        // longer zone types.
        int cpu = firstOf({"coretemp/", "k10temp/", "zenpower/", "cpu_thermal/",
                           "thermal/x86_pkg_temp", "thermal/cpu", "thermal/soc"});
        if (cpu >= 0) state.cpuTemps.push_back(cpu);
    }
    // The default is an index into the arranged list, or -1 when no entry fits.
    state.chipsetTemp =
        readRole(board, "chipsetTempSensor", state.temps, firstOf({"pch_", "thermal/pch"}), errors);
    state.systemTemp = readRole(board, "systemTempSensor", state.temps,
                                firstOf({"thermal/acpitz", "acpitz/"}), errors);
}

void release() {
    // Puts the role indexes back to -1 and empties the vectors, which a later init() would
    // otherwise append to.
    state = {};
}

TLX_FAMILY(sensors, {"sensors", kMembers, init, release});

// Shared by the temperature and voltage calls; `files` must be the vector that belongs to `list`.
// On failure `value` is left as it was.
uint32_t readSensor(const std::vector<Listed> &list, const std::vector<Sensor> &files, int64_t nr,
                    int32_t &value) {
    if (nr < 0 || nr >= static_cast<int64_t>(list.size())) return NO_DEVICE;
    int found = list[static_cast<size_t>(nr)].discovered;
    // A listed sensor may have no discovered counterpart. It keeps its number but has no file to
    // read.
    if (found < 0) return NO_DEVICE;
    const Sensor &sensor = files[static_cast<size_t>(found)];
    int64_t raw;
    if (uint32_t status = readInt(sensor.file, raw)) return status;
    // Halves round away from zero: 45500 becomes 46 and -500 becomes -1. Voltages skip the
    // division.
    value =
        static_cast<int32_t>(sensor.milli ? std::lround(static_cast<double>(raw) / 1000.0) : raw);
    return OK;
}

uint32_t fillList(const std::vector<Listed> &list, const std::vector<Sensor> &files,
                  SensorRecord *records, int32_t count) {
    // Without a buffer or room for records there is nothing to fill, which counts as success.
    if (!records || count <= 0) return OK;
    for (size_t i = 0; i < list.size() && i < static_cast<size_t>(count); i++) {
        copyText(records[i].name, list[i].name);
        // Set anew for each record, so a failed read cannot show the value of the sensor before
        // it.
        int32_t value = 0;
        // A sensor that cannot be read now is listed with 0 rather than dropped,
        // so that the numbers stay those of the value calls.
        readSensor(list, files, static_cast<int64_t>(i), value);
        records[i].value = value;
    }
    return OK;
}

}  // namespace

// The id is looked up at each call; a negative index from findListed ends as NO_DEVICE in
// readSensor.
uint32_t temperatureById(const std::string &id, int32_t &celsius) {
    return readSensor(state.temps, state.tempFiles, findListed(state.temps, id), celsius);
}

uint32_t cpuTemperature(int32_t &celsius) {
    // front() needs an entry, and the list is empty when the board names no CPU sensor and none
    // was guessed.
    if (state.cpuTemps.empty()) return NO_DEVICE;
    return readSensor(state.temps, state.tempFiles, state.cpuTemps.front(), celsius);
}

uint32_t systemTemperature(int32_t &celsius) {
    return readSensor(state.temps, state.tempFiles, state.systemTemp, celsius);
}

}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetTempSensorCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(state.temps.size());
        return OK;
    });
}

uint32_t TolviGetTempSensorList(uint32_t, SensorRecord *sensors, int32_t count) {
    return guarded([&] { return fillList(state.temps, state.tempFiles, sensors, count); });
}

// Negative or too large numbers are refused by readSensor, so only the pointer is checked here.
uint32_t TolviGetTempSensorValue(uint32_t, int32_t sensorNr, int32_t *value) {
    return guarded([&] {
        if (!value) return NO_BUFFER;
        return readSensor(state.temps, state.tempFiles, sensorNr, *value);
    });
}

uint32_t TolviGetCpuTemp(uint32_t, int32_t cpuNr, int32_t *temperature) {
    return guarded([&] {
        if (!temperature) return NO_BUFFER;
        // The CPU number indexes the vector directly, so its range is checked first. The entry
        // found may itself be -1, which readSensor refuses.
        if (cpuNr < 0 || cpuNr >= static_cast<int32_t>(state.cpuTemps.size())) return NO_DEVICE;
        return readSensor(state.temps, state.tempFiles, state.cpuTemps[cpuNr], *temperature);
    });
}

uint32_t TolviGetChipsetTemp(uint32_t, int32_t *temperature) {
    return guarded([&] {
        if (!temperature) return NO_BUFFER;
        return readSensor(state.temps, state.tempFiles, state.chipsetTemp, *temperature);
    });
}

uint32_t TolviGetSystemTemp(uint32_t, int32_t *temperature) {
    return guarded([&] {
        if (!temperature) return NO_BUFFER;
        return readSensor(state.temps, state.tempFiles, state.systemTemp, *temperature);
    });
}

uint32_t TolviGetVoltageSensorCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(state.voltages.size());
        return OK;
    });
}

uint32_t TolviGetVoltageSensorList(uint32_t, SensorRecord *sensors, int32_t count) {
    return guarded([&] { return fillList(state.voltages, state.voltageFiles, sensors, count); });
}

// Takes the voltage list together with voltageFiles, whose entries are not divided, so the value
// is in millivolts.
uint32_t TolviGetVoltageSensorValue(uint32_t, int32_t sensorNr, int32_t *value) {
    return guarded([&] {
        if (!value) return NO_BUFFER;
        return readSensor(state.voltages, state.voltageFiles, sensorNr, *value);
    });
}

}  // extern "C"
