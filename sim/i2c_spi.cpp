// The simulated I2C and SPI buses: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily i2cSpiFamily;
const SimFamily i2cSpiFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetI2cBusCount(uint32_t zero, uint8_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviI2cWrite(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       const uint8_t *data, uint32_t length) {
    return enter<nullptr>(__func__, {In, In, In, In, Write(5), In}, zero, i2cNr, i2cAddress,
                          memoryAddress, data, length);
}

uint32_t TolviI2cRead(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                      uint8_t memoryAddressUsed, uint8_t *data, uint32_t *length) {
    return enter<nullptr>(__func__, {In, In, In, In, In, Read(6), InOut}, zero, i2cNr, i2cAddress,
                          memoryAddress, memoryAddressUsed, data, length);
}

uint32_t TolviI2cXfer(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, const uint8_t *writeData,
                      uint32_t writeLength, uint8_t *readData, uint32_t *readLength) {
    return enter<nullptr>(__func__, {In, In, In, Write(4), In, Read(6), InOut}, zero, i2cNr,
                          i2cAddress, writeData, writeLength, readData, readLength);
}

uint32_t TolviI2cProbe(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       uint8_t memoryAddressUsed) {
    return enter<nullptr>(__func__, {In, In, In, In, In}, zero, i2cNr, i2cAddress, memoryAddress,
                          memoryAddressUsed);
}

uint32_t TolviGetSpiBusCount(uint32_t zero, uint8_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviSpiXfer(uint32_t zero, uint8_t spiNr, uint16_t deviceId, uint32_t command,
                      uint8_t commandSize, uint32_t numTransfers, const uint8_t *writeData,
                      uint8_t *readData) {
    return enter<nullptr>(__func__, {In, In, In, In, In, In, Write(5), Read(5)}, zero, spiNr,
                          deviceId, command, commandSize, numTransfers, writeData, readData);
}

}  // extern "C"
