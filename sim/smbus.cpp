// The simulated SMBus controllers: not modelled yet, every function answers
// SIM_NO_DEVICE (after its trace line and any injection).
#include "sim.h"

namespace sim {

extern const SimFamily smbusFamily;
const SimFamily smbusFamily{};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetSmbusCount(uint32_t zero, uint8_t *count) {
    return enter<nullptr>(__func__, {In, Out}, zero, count);
}

uint32_t TolviSmbusQuickCommand(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress,
                                uint8_t operation) {
    return enter<nullptr>(__func__, {In, In, In, In}, zero, smbusNr, smbusAddress, operation);
}

uint32_t TolviSmbusSendByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t byte) {
    return enter<nullptr>(__func__, {In, In, In, In}, zero, smbusNr, smbusAddress, byte);
}

uint32_t TolviSmbusReceiveByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress,
                               uint8_t *byte) {
    return enter<nullptr>(__func__, {In, In, In, Out}, zero, smbusNr, smbusAddress, byte);
}

uint32_t TolviSmbusWriteByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t byte) {
    return enter<nullptr>(__func__, {In, In, In, In, In}, zero, smbusNr, smbusAddress, command,
                          byte);
}

uint32_t TolviSmbusReadByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint8_t *byte) {
    return enter<nullptr>(__func__, {In, In, In, In, Out}, zero, smbusNr, smbusAddress, command,
                          byte);
}

uint32_t TolviSmbusWriteWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint16_t word) {
    return enter<nullptr>(__func__, {In, In, In, In, In}, zero, smbusNr, smbusAddress, command,
                          word);
}

uint32_t TolviSmbusReadWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint16_t *word) {
    return enter<nullptr>(__func__, {In, In, In, In, Out}, zero, smbusNr, smbusAddress, command,
                          word);
}

uint32_t TolviSmbusWriteBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                              const uint8_t *data, uint8_t length) {
    return enter<nullptr>(__func__, {In, In, In, In, Write(5), In}, zero, smbusNr, smbusAddress,
                          command, data, length);
}

uint32_t TolviSmbusReadBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t *data, uint8_t *length) {
    return enter<nullptr>(__func__, {In, In, In, In, Read(5), InOut}, zero, smbusNr, smbusAddress,
                          command, data, length);
}

}  // extern "C"
