// Batteries: how many, and each slot's fixed data and present state.
#include "call_families.h"

namespace tolvi {
namespace {

// Counts and slot numbers are signed 8-bit at the library; each record is
// reported as one flat array of its fields.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetBatteryCount, out<int8_t>("batteryCount")),
    TOLVI_CALL(TolviGetBatteryInfo, param<int8_t>("slotNr"),
               record<BatteryInfoRecord>("batteryInfo")),
    TOLVI_CALL(TolviGetBatteryState, param<int8_t>("slotNr"),
               record<BatteryStateRecord>("batteryState")),
};

}  // namespace

std::span<const CallRow> batteryCalls() {
    return kRows;
}

}  // namespace tolvi
