// The simulated displays and backlight, network and PCI devices: not modelled yet, every function
// answers SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily displayNetworkPciFamily;
const SimFamily displayNetworkPciFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetDisplayCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetBacklightValue(uint32_t zero, int32_t displayNr, int32_t *value) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, displayNr, value);
}

uint32_t TolviSetBacklightValue(uint32_t zero, int32_t displayNr, int32_t value) {
    return enter<nullptr>(__func__, {In, In, In}, zero, displayNr, value);
}

uint32_t TolviGetNetworkDeviceCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetNetworkDeviceList(uint32_t zero, NetworkDeviceRecord *devices, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, devices, count);
}

uint32_t TolviGetPciDeviceCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetPciDeviceList(uint32_t zero, PciDeviceRecord *devices, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, devices, count);
}

}  // extern "C"
