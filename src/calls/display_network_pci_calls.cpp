// Displays and backlight, network and PCI devices.
#include "call_families.h"

namespace tolvi {
namespace {

// "backlight" is both the getter's output and the setter's parameter, so a
// value read can be sent back unchanged.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetDisplayCount, out<int32_t>("displayCount")),
    TOLVI_CALL(TolviGetBacklightValue, param<int32_t>("displayNr"), out<int32_t>("backlight")),
    TOLVI_CALL(TolviSetBacklightValue, param<int32_t>("displayNr"), param<int32_t>("backlight")),
    TOLVI_CALL(TolviGetNetworkDeviceCount, out<int32_t>("networkDeviceCount")),
    TOLVI_CALL(TolviGetNetworkDeviceList,
               records<NetworkDeviceRecord>("networkDevices", "networkDeviceCount"),
               count("networkDeviceCount")),
    TOLVI_CALL(TolviGetPciDeviceCount, out<int32_t>("pciDeviceCount")),
    TOLVI_CALL(TolviGetPciDeviceList, records<PciDeviceRecord>("pciDevices", "pciDeviceCount"),
               count("pciDeviceCount")),
};

}  // namespace

std::span<const CallRow> displayNetworkPciCalls() {
    return kRows;
}

}  // namespace tolvi
