// User storage areas.
#include "call_families.h"

namespace tolvi {
namespace {

// Storage lengths are signed: a negative one gives 1, one above
// MAX_DATA_LENGTH gives 12. The write takes its data before its length.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetStorageCount, out<int32_t>("storageCount")),
    TOLVI_CALL(TolviGetStorageSize, param<int32_t>("storageNr"), out<int32_t>("storageSize")),
    TOLVI_CALL(TolviStorageRead, param<int32_t>("storageNr"), param<int32_t>("offset"),
               readData("data", "dataLength"), storageLength("dataLength")),
    TOLVI_CALL(TolviStorageWrite, param<int32_t>("storageNr"), param<int32_t>("offset"),
               writeData("data", "dataLength"), storageLength("dataLength")),
};

}  // namespace

std::span<const CallRow> storageCalls() {
    return kRows;
}

}  // namespace tolvi
