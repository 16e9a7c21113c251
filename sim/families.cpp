// The families of the simulated board. Each keeps its own state in its own
// file; the library loads them in this order.
#include "sim_internal.h"

namespace sim {

extern const SimFamily boardInfoFamily, cpuMemoryFamily, disksFamily, batteriesFamily,
    sensorsFamily, fansFamily, displayNetworkPciFamily, storageFamily, i2cSpiFamily, smbusFamily,
    gpioFamily, watchdogFamily;

std::span<const SimFamily *const> families() {
    static const SimFamily *const all[] = {
        &boardInfoFamily,
        &cpuMemoryFamily,
        &disksFamily,
        &batteriesFamily,
        &sensorsFamily,
        &fansFamily,
        &displayNetworkPciFamily,
        &storageFamily,
        &i2cSpiFamily,
        &smbusFamily,
        &gpioFamily,
        &watchdogFamily,
    };
    return all;
}

}  // namespace sim
