// The device-node families (GPIO, watchdog, I2C, SPI, SMBus) are not built
// yet: every one of their functions answers "no such device".
#include "linux_lib.h"

extern "C" {

// The count is not written, so a caller has to check the status before using it. A null pointer
// gets NO_DEVICE as well, not the NO_BUFFER that the other families answer.
uint32_t TolviGetI2cBusCount(uint32_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviI2cWrite(uint32_t, uint8_t, uint8_t, uint8_t, const uint8_t *, uint32_t) {
    return tlx::NO_DEVICE;
}

// Neither the data buffer nor the length is touched, so the length still holds what the caller put
// there.
uint32_t TolviI2cRead(uint32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t *, uint32_t *) {
    return tlx::NO_DEVICE;
}

// The write half is not carried out either: nothing goes onto the bus before the status is
// returned.
uint32_t TolviI2cXfer(uint32_t, uint8_t, uint8_t, const uint8_t *, uint32_t, uint8_t *,
                      uint32_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviI2cProbe(uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGetSpiBusCount(uint32_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSpiXfer(uint32_t, uint8_t, uint16_t, uint32_t, uint8_t, uint32_t, const uint8_t *,
                      uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGetSmbusCount(uint32_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusQuickCommand(uint32_t, uint8_t, uint8_t, uint8_t) {
    return tlx::NO_DEVICE;
}

// A missing adapter and a missing device look the same to the caller, since the bus and address
// are not examined.
uint32_t TolviSmbusSendByte(uint32_t, uint8_t, uint8_t, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusReceiveByte(uint32_t, uint8_t, uint8_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusWriteByte(uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusReadByte(uint32_t, uint8_t, uint8_t, uint8_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusWriteWord(uint32_t, uint8_t, uint8_t, uint8_t, uint16_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusReadWord(uint32_t, uint8_t, uint8_t, uint8_t, uint16_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusWriteBlock(uint32_t, uint8_t, uint8_t, uint8_t, const uint8_t *, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviSmbusReadBlock(uint32_t, uint8_t, uint8_t, uint8_t, uint8_t *, uint8_t *) {
    return tlx::NO_DEVICE;
}

// Leaves the count as it was instead of setting it to 0.
uint32_t TolviGpioGetCount(uint32_t, uint32_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGpioGetDirectionCaps(uint32_t, int32_t, uint8_t *, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGpioGetDirection(uint32_t, int32_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGpioSetDirection(uint32_t, int32_t, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviGpioGetLevel(uint32_t, int32_t, uint8_t *) {
    return tlx::NO_DEVICE;
}

// The requested level is dropped, and no state is kept that TolviGpioGetLevel could give back.
uint32_t TolviGpioSetLevel(uint32_t, int32_t, uint8_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviWatchdogGetCap(uint32_t, int32_t *) {
    return tlx::NO_DEVICE;
}

// No timer is started, so a caller that ignores the status runs without a watchdog.
uint32_t TolviWatchdogEnable(uint32_t, int32_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviWatchdogDisable(uint32_t) {
    return tlx::NO_DEVICE;
}

uint32_t TolviWatchdogTrigger(uint32_t) {
    return tlx::NO_DEVICE;
}

}  // extern "C"
