/*
 * Finds the row for a call by its name and runs it. The index pairs each name with a function that
 * gives the rows of a whole family; a copy of it, sorted during compilation, serves a binary
 * search, and the row is then found by walking that family. Control passes from dispatchCall
 * through findCall to runCall, and an unknown name ends the path before runCall. Both tables are
 * constants and need no set-up at run time.
 */
#include "dispatcher.h"

#include <algorithm>
#include <array>

#include "call_families.h"

namespace tolvi {
namespace {

// A call needs an entry here as well as a row in its family, under exactly the same name; with
// either one absent, findCall returns null. Entries may stand in any order, since the search uses
// the sorted copy.
constexpr IndexEntry kIndex[] = {
    {"TolviGetLibVersion", boardInfoCalls},
    {"TolviGetBoardInfo", boardInfoCalls},
    {"TolviGetBootCounter", boardInfoCalls},
    {"TolviSystemUpTime", boardInfoCalls},
    {"TolviGetIntruderStatus", boardInfoCalls},
    {"TolviResetIntruderStatus", boardInfoCalls},
    {"TolviGetCpuInfo", cpuMemoryCalls},
    {"TolviGetCpuFreq", cpuMemoryCalls},
    {"TolviGetCpuPerformance", cpuMemoryCalls},
    {"TolviSetCpuPerformance", cpuMemoryCalls},
    {"TolviGetMemoryInfo", cpuMemoryCalls},
    {"TolviGetMemoryModuleCount", cpuMemoryCalls},
    {"TolviGetMemoryModuleInfo", cpuMemoryCalls},
    {"TolviPerformanceStateCaps", cpuMemoryCalls},
    {"TolviGetPerformanceState", cpuMemoryCalls},
    {"TolviSetPerformanceState", cpuMemoryCalls},
    {"TolviGetPerformanceStateDescription", cpuMemoryCalls},
    {"TolviGetDiskDriveCount", diskCalls},
    {"TolviGetDiskDriveList", diskCalls},
    {"TolviGetDiskDrivePartitionCount", diskCalls},
    {"TolviGetDiskDrivePartitionList", diskCalls},
    {"TolviGetDiskDriveSMARTAttrCount", diskCalls},
    {"TolviGetDiskDriveSMARTAttrs", diskCalls},
    {"TolviGetBatteryCount", batteryCalls},
    {"TolviGetBatteryInfo", batteryCalls},
    {"TolviGetBatteryState", batteryCalls},
    {"TolviGetTempSensorCount", sensorCalls},
    {"TolviGetTempSensorList", sensorCalls},
    {"TolviGetTempSensorValue", sensorCalls},
    {"TolviGetCpuTemp", sensorCalls},
    {"TolviGetChipsetTemp", sensorCalls},
    {"TolviGetSystemTemp", sensorCalls},
    {"TolviGetVoltageSensorCount", sensorCalls},
    {"TolviGetVoltageSensorList", sensorCalls},
    {"TolviGetVoltageSensorValue", sensorCalls},
    {"TolviGetFanCount", fanCalls},
    {"TolviGetFanList", fanCalls},
    {"TolviGetFanSpeed", fanCalls},
    {"TolviGetFanMode", fanCalls},
    {"TolviSetFanModeManual", fanCalls},
    {"TolviSetFanModeManualRpm", fanCalls},
    {"TolviSetFanModeThermalCruise", fanCalls},
    {"TolviGetCpuFanSpeed", fanCalls},
    {"TolviSetCpuFanSpeed", fanCalls},
    {"TolviSetCpuFanSpeedRpm", fanCalls},
    {"TolviGetSystemFanSpeed", fanCalls},
    {"TolviSetSystemFanSpeed", fanCalls},
    {"TolviSetSystemFanSpeedRpm", fanCalls},
    {"TolviGetDisplayCount", displayNetworkPciCalls},
    {"TolviGetBacklightValue", displayNetworkPciCalls},
    {"TolviSetBacklightValue", displayNetworkPciCalls},
    {"TolviGetNetworkDeviceCount", displayNetworkPciCalls},
    {"TolviGetNetworkDeviceList", displayNetworkPciCalls},
    {"TolviGetPciDeviceCount", displayNetworkPciCalls},
    {"TolviGetPciDeviceList", displayNetworkPciCalls},
    {"TolviGetStorageCount", storageCalls},
    {"TolviGetStorageSize", storageCalls},
    {"TolviStorageRead", storageCalls},
    {"TolviStorageWrite", storageCalls},
    {"TolviGetI2cBusCount", i2cSpiCalls},
    {"TolviI2cWrite", i2cSpiCalls},
    {"TolviI2cRead", i2cSpiCalls},
    {"TolviI2cXfer", i2cSpiCalls},
    {"TolviI2cProbe", i2cSpiCalls},
    {"TolviGetSpiBusCount", i2cSpiCalls},
    {"TolviSpiXfer", i2cSpiCalls},
    {"TolviGetSmbusCount", smbusCalls},
    {"TolviSmbusQuickCommand", smbusCalls},
    {"TolviSmbusSendByte", smbusCalls},
    {"TolviSmbusReceiveByte", smbusCalls},
    {"TolviSmbusWriteByte", smbusCalls},
    {"TolviSmbusReadByte", smbusCalls},
    {"TolviSmbusWriteWord", smbusCalls},
    {"TolviSmbusReadWord", smbusCalls},
    {"TolviSmbusWriteBlock", smbusCalls},
    {"TolviSmbusReadBlock", smbusCalls},
    {"TolviGpioGetCount", gpioCalls},
    {"TolviGpioGetDirectionCaps", gpioCalls},
    {"TolviGpioGetDirection", gpioCalls},
    {"TolviGpioSetDirection", gpioCalls},
    {"TolviGpioGetLevel", gpioCalls},
    {"TolviGpioSetLevel", gpioCalls},
    {"TolviWatchdogGetCap", watchdogCalls},
    {"TolviWatchdogEnable", watchdogCalls},
    {"TolviWatchdogDisable", watchdogCalls},
    {"TolviWatchdogTrigger", watchdogCalls},
    {"TolviSetSystemState", watchdogCalls},
};
// Changes together with the list: an entry added or lost without adjusting this count stops the
// build.
static_assert(std::size(kIndex) == 87);

// Sorted by the compiler, so no lookup can run before the order is in place. The comparison must
// agree with the one in findCall, or the binary search would miss names.
constexpr auto kSorted = [] {
    std::array<IndexEntry, std::size(kIndex)> sorted{};
    std::copy(std::begin(kIndex), std::end(kIndex), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const IndexEntry &a, const IndexEntry &b) { return a.name < b.name; });
    return sorted;
}();
// Sorting puts equal names side by side, so comparing neighbours is enough to find a duplicate. Of
// two such entries the search would reach only the first, leaving the other family unused for that
// name.
static_assert(std::adjacent_find(kSorted.begin(), kSorted.end(),
                                 [](const IndexEntry &a, const IndexEntry &b) {
                                     return a.name == b.name;
                                 }) == kSorted.end(),
              "a call name stands twice in the index");

}  // namespace

// Gives the entries in the order written above, not the sorted one. The span refers to static data
// and stays valid while the program runs.
std::span<const IndexEntry> callIndex() {
    return kIndex;
}

const CallRow *findCall(std::string_view name) {
    // A quick way out for foreign names. It also binds the index: an entry without this prefix
    // could not be found.
    if (!name.starts_with("Tolvi")) return nullptr;
    auto it = std::lower_bound(kSorted.begin(), kSorted.end(), name,
                               [](const IndexEntry &e, std::string_view n) { return e.name < n; });
    // The search stops at the first entry not below the name, which may be a different one:
    // "TolviGetFan" lands on "TolviGetFanCount". The end is tested first, as there is no entry to
    // compare there.
    if (it == kSorted.end() || it->name != name) return nullptr;
    // The index holds no position within the family, so the name is compared again. The pointer
    // returned leads into the rows that family() gives, which must therefore outlast this call.
    for (const CallRow &row : it->family())
        if (row.name == name) return &row;
    // Reached when the index knows the name but its family has no such row; the caller sees the
    // same null as for an unknown name.
    return nullptr;
}

// For an unknown name the result is null and `data` is not touched.
JsonPtr dispatchCall(std::string_view name, json_t *data) {
    const CallRow *row = findCall(name);
    return row ? runCall(*row, data) : nullptr;
}

}  // namespace tolvi
