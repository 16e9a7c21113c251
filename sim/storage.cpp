// The simulated user storage areas: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily storageFamily;
const SimFamily storageFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetStorageCount(uint32_t zero, int32_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetStorageSize(uint32_t zero, int32_t storageNr, int32_t *size) {
    return enter<nullptr>(__func__, {In, In, Out}, zero, storageNr, size);
}

uint32_t TolviStorageRead(uint32_t zero, int32_t storageNr, int32_t offset, uint8_t *data,
                          int32_t length) {
    return enter<nullptr>(__func__, {In, In, In, Read(4), In}, zero, storageNr, offset, data,
                          length);
}

uint32_t TolviStorageWrite(uint32_t zero, int32_t storageNr, int32_t offset, const uint8_t *data,
                           int32_t length) {
    return enter<nullptr>(__func__, {In, In, In, Write(4), In}, zero, storageNr, offset, data,
                          length);
}

}  // extern "C"
