// I2C and SPI transfers.
#include "call_families.h"

namespace tolvi {
namespace {

// Bus lengths are tested as unsigned: a negative one is huge and gives 12, as
// one above MAX_DATA_LENGTH does. The I2C transfer takes its write data before
// the write length; the SPI transfer takes its one length before the data, and
// its last entry only asks, unless JSON null, for the bytes read.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetI2cBusCount, out<uint8_t>("i2cBusCount")),
    TOLVI_CALL(TolviI2cWrite, param<uint8_t>("i2cNr"), param<uint8_t>("i2cAddress"),
               param<uint8_t>("memoryAddress"), writeData("data", "dataLength"),
               busLength("dataLength")),
    TOLVI_CALL(TolviI2cRead, param<uint8_t>("i2cNr"), param<uint8_t>("i2cAddress"),
               param<uint8_t>("memoryAddress"), param<uint8_t>("memoryAddressUsed"),
               readData("data", "dataLength"), busLengthInOut("dataLength")),
    TOLVI_CALL(TolviI2cXfer, param<uint8_t>("i2cNr"), param<uint8_t>("i2cAddress"),
               writeData("writeData", "writeLength"), busLength("writeLength"),
               readData("readData", "readLength"), busLengthInOut("readLength")),
    TOLVI_CALL(TolviI2cProbe, param<uint8_t>("i2cNr"), param<uint8_t>("i2cAddress"),
               param<uint8_t>("memoryAddress"), param<uint8_t>("memoryAddressUsed")),
    TOLVI_CALL(TolviGetSpiBusCount, out<uint8_t>("spiBusCount")),
    TOLVI_CALL(TolviSpiXfer, param<uint8_t>("spiNr"), param<uint16_t>("deviceId"),
               param<uint32_t>("command"), param<uint8_t>("commandSize"), busLength("numTransfers"),
               writeData("writeData", "numTransfers"), readRequest("readData", "numTransfers")),
};

}  // namespace

std::span<const CallRow> i2cSpiCalls() {
    return kRows;
}

}  // namespace tolvi
