// The simulated batteries: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily batteriesFamily;
const SimFamily batteriesFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetBatteryCount(uint32_t zero, int8_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetBatteryInfo(uint32_t zero, int8_t slotNr, BatteryInfoRecord *info) {
    return enter<nullptr>(__func__, {In, In, Rec}, zero, slotNr, info);
}

uint32_t TolviGetBatteryState(uint32_t zero, int8_t slotNr, BatteryStateRecord *state) {
    return enter<nullptr>(__func__, {In, In, Rec}, zero, slotNr, state);
}

}  // extern "C"
