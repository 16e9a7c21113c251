// The simulated disk drives, partitions and SMART attributes: not modelled yet, every function
// answers SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily disksFamily;
const SimFamily disksFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetDiskDriveCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetDiskDriveList(uint32_t zero, DiskDriveRecord *drives, int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, drives, count);
}

uint32_t TolviGetDiskDrivePartitionCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetDiskDrivePartitionList(uint32_t zero, DiskPartitionRecord *partitions,
                                        int32_t count) {
    return enter<nullptr>(__func__, {In, List(2), In}, zero, partitions, count);
}

uint32_t TolviGetDiskDriveSMARTAttrCount(uint32_t zero, int32_t diskNr, int32_t *count) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, diskNr, count);
}

uint32_t TolviGetDiskDriveSMARTAttrs(uint32_t zero, int32_t diskNr, SmartAttributeRecord *attrs,
                                     int32_t count) {
    return enter<nullptr>(__func__, {In, In, List(3), In}, zero, diskNr, attrs, count);
}

}  // extern "C"
