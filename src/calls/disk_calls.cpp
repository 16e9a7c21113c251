// Disk drives, their partitions and SMART attributes.
#include "call_families.h"

namespace tolvi {
namespace {

// The list calls take their record count from the client, under the key that
// the matching count call reports it with.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetDiskDriveCount, out<int32_t>("diskDriveCount")),
    TOLVI_CALL(TolviGetDiskDriveList, records<DiskDriveRecord>("diskDrives", "diskDriveCount"),
               count("diskDriveCount")),
    TOLVI_CALL(TolviGetDiskDrivePartitionCount, out<int32_t>("diskPartitionCount")),
    TOLVI_CALL(TolviGetDiskDrivePartitionList,
               records<DiskPartitionRecord>("pDiskPartitionData", "diskPartitionCount"),
               count("diskPartitionCount")),
    TOLVI_CALL(TolviGetDiskDriveSMARTAttrCount, param<int32_t>("diskNr"),
               out<int32_t>("attrCount")),
    TOLVI_CALL(TolviGetDiskDriveSMARTAttrs, param<int32_t>("diskNr"),
               records<SmartAttributeRecord>("attrs", "attrCount"), count("attrCount")),
};

}  // namespace

std::span<const CallRow> diskCalls() {
    return kRows;
}

}  // namespace tolvi
