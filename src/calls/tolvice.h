/* tolvice.h - the board's hardware access library, as the service uses it.
 *
 * This is the whole contract between the service and a board's library: a
 * library with these functions, argument orders, widths and record layouts
 * replaces the simulated one without rebuilding the service.
 *
 * Conventions shared by every hardware function:
 *  - the first argument is the constant 0 (the library handle is never passed);
 *  - the return value is a 32-bit status; 0 and 16 mean success, and only then
 *    does the caller read what the function returned;
 *  - a value that the function returns is written through a pointer to storage
 *    that the caller provides;
 *  - a data buffer is a pointer and a byte length; the pointer may be null with
 *    a non-zero length, and the library must then not touch it;
 *  - an in/out length holds the buffer's size on entry and the number of bytes
 *    placed in it on return, never more than the size given.
 *
 * Text fields are 128 bytes holding a text that ends at its first zero byte
 * (or fills all 128 bytes). */
#ifndef TOLVICE_H
#define TOLVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* C++ and C11 spell the assertion differently; this one name lets the checks below run whichever
   language includes the header. */
#define TOLVI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* The C11 keyword itself, which needs no <assert.h>. */
#define TOLVI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Unsigned, to compare with the uint32_t status without a sign conversion. */
#define TOLVI_STATUS_SUCCESS 0u
/* A second success value: a caller that tests for 0 alone would take this for a failure and drop
   valid results. */
#define TOLVI_STATUS_SUCCESS_EX 16u
/* Every text field has this size, so changing it shifts the offsets asserted below and stops the
   build. */
#define TOLVI_TEXT_FIELD_SIZE 128

/* As a struct member this is an array stored in place, not a pointer. A text that fills the field
   has no zero byte, so reading needs a bound of 128; a plain strlen could run into the next
   member. Its alignment is 1, so it never causes padding before itself. */
typedef char TolviText[TOLVI_TEXT_FIELD_SIZE];

/* ---- records ---------------------------------------------------------- */

typedef struct LibVersionRecord {
    TolviText versionText;
    /* Follows the text directly, since 128 is a multiple of 4. */
    uint32_t version;
} LibVersionRecord;

/* Six texts and nothing else, so the size is 6 * 128 = 768 with no padding. */
typedef struct BoardInfoRecord {
    TolviText boardManufacturer;
    TolviText boardName;
    TolviText boardVersion;
    TolviText boardSerialNumber;
    TolviText biosVersion;
    TolviText biosDate;
} BoardInfoRecord;

typedef struct CpuInfoRecord {
    TolviText cpuName;
    int32_t cpuCount;
    int32_t cpuCoreCount;
    int32_t cpuThreadCount;
    /* The one floating-point member among the records. It takes 4 bytes like its neighbours, so a
       mix-up with an integer would not show in the offsets. */
    float cpuMaxCoreSpeed;
    int32_t fsbSpeed;
    int32_t l1Cache;
    int32_t l2Cache;
    int32_t l3Cache;
} CpuInfoRecord;

/* Here the text comes last, after three integers, so it starts at offset 12. */
typedef struct MemoryInfoRecord {
    int32_t memTotal;
    int32_t memFree;
    int32_t memSpeed;
    TolviText memType;
} MemoryInfoRecord;

/* One integer and three texts: 4 + 3 * 128 = 388 bytes. */
typedef struct MemoryModuleRecord {
    int32_t moduleSize;
    TolviText manufacturer;
    TolviText partNumber;
    TolviText serialNumber;
} MemoryModuleRecord;

/* Also 388 bytes, like MemoryModuleRecord and NetworkDeviceRecord, but arranged differently; a
   matching size does not prove that the right record was passed. */
typedef struct DiskDriveRecord {
    TolviText name;
    TolviText model;
    TolviText diskSerialNumber;
    /* Unsigned, so a value with the top bit set stays positive when it is widened. */
    uint32_t size;
} DiskDriveRecord;

typedef struct DiskPartitionRecord {
    TolviText name;
    TolviText fsType;
    uint32_t partitionSize;
    uint32_t freeSpace;
} DiskPartitionRecord;

typedef struct SmartAttributeRecord {
    uint8_t attrID;
    /* Holds the place that alignment would leave empty anyway: statusFlags is 16 bits wide and has
       to start at an even offset. */
    uint8_t reserved; /* not read by the service */
    uint16_t statusFlags;
    uint8_t attrValue;
    uint8_t worstValue;
    /* Kept as bytes because no integer type here is 6 bytes wide; the order in which the library
       wrote them is preserved. */
    uint8_t rawValue[6];
} SmartAttributeRecord;

/* Three texts, then four integers: 3 * 128 + 4 * 4 = 400 bytes. */
typedef struct BatteryInfoRecord {
    TolviText deviceName;
    TolviText type;
    TolviText serialNumber;
    int32_t designedVoltage;
    int32_t designedCapacity;
    int32_t fullyChargedCapacity;
    int32_t cycleCount;
} BatteryInfoRecord;

/* Seven integers and no text, so each member sits at four times its position, counted from 0. */
typedef struct BatteryStateRecord {
    int32_t powerState;
    int32_t fullBatteryRemainingTime;
    int32_t remainingTime;
    int32_t remainingCapacity;
    int32_t currentVoltage;
    int32_t rate;
    int32_t chargeState;
} BatteryStateRecord;

/* Shared by the temperature and the voltage lists; the record itself does not say which kind of
   sensor it describes. */
typedef struct SensorRecord {
    TolviText name;
    int32_t value;
} SensorRecord;

typedef struct FanRecord {
    TolviText name;
    /* Unsigned here, while the fan functions below exchange rpm as int32_t. */
    uint32_t rpm;
    uint8_t pwm;
    uint8_t powerMode;
    uint8_t method;
    /* Fills the last group of four bytes, so the size of 136 holds no unnamed padding. */
    uint8_t reserved; /* not read by the service */
} FanRecord;

typedef struct NetworkDeviceRecord {
    TolviText ip;
    TolviText mac;
    /* Sits between texts, at offset 256; moving it to the end would shift deviceName from 260 to
       256. */
    int32_t speed;
    TolviText deviceName;
} NetworkDeviceRecord;

/* Seven integers take 28 bytes and three texts 384, which gives 412. */
typedef struct PciDeviceRecord {
    int32_t domain;
    int32_t bus;
    int32_t slot;
    int32_t funct;
    int32_t deviceId;
    int32_t vendorId;
    int32_t classId;
    TolviText deviceName;
    TolviText vendorName;
    TolviText className;
} PciDeviceRecord;

/* The layouts are fixed by the board's library: check every size and offset. */
TOLVI_STATIC_ASSERT(sizeof(LibVersionRecord) == 132, "LibVersionRecord size");
/* The first member of a record needs no such check, because C always places it at offset 0. */
TOLVI_STATIC_ASSERT(offsetof(LibVersionRecord, version) == 128, "LibVersionRecord.version");

TOLVI_STATIC_ASSERT(sizeof(BoardInfoRecord) == 768, "BoardInfoRecord size");
TOLVI_STATIC_ASSERT(offsetof(BoardInfoRecord, boardName) == 128, "BoardInfoRecord.boardName");
TOLVI_STATIC_ASSERT(offsetof(BoardInfoRecord, boardVersion) == 256, "BoardInfoRecord.boardVersion");
TOLVI_STATIC_ASSERT(offsetof(BoardInfoRecord, boardSerialNumber) == 384,
                    "BoardInfoRecord.boardSerialNumber");
TOLVI_STATIC_ASSERT(offsetof(BoardInfoRecord, biosVersion) == 512, "BoardInfoRecord.biosVersion");
TOLVI_STATIC_ASSERT(offsetof(BoardInfoRecord, biosDate) == 640, "BoardInfoRecord.biosDate");

/* One text and eight 4-byte numbers: 128 + 8 * 4 = 160. */
TOLVI_STATIC_ASSERT(sizeof(CpuInfoRecord) == 160, "CpuInfoRecord size");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, cpuCount) == 128, "CpuInfoRecord.cpuCount");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, cpuCoreCount) == 132, "CpuInfoRecord.cpuCoreCount");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, cpuThreadCount) == 136, "CpuInfoRecord.cpuThreadCount");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, cpuMaxCoreSpeed) == 140,
                    "CpuInfoRecord.cpuMaxCoreSpeed");
/* cpuMaxCoreSpeed starts at 140 and fsbSpeed must start at 144, so the layout depends on a 4-byte
   float. */
TOLVI_STATIC_ASSERT(sizeof(float) == 4, "single-precision float");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, fsbSpeed) == 144, "CpuInfoRecord.fsbSpeed");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, l1Cache) == 148, "CpuInfoRecord.l1Cache");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, l2Cache) == 152, "CpuInfoRecord.l2Cache");
TOLVI_STATIC_ASSERT(offsetof(CpuInfoRecord, l3Cache) == 156, "CpuInfoRecord.l3Cache");

/* Three integers and one text: 12 + 128 = 140. */
TOLVI_STATIC_ASSERT(sizeof(MemoryInfoRecord) == 140, "MemoryInfoRecord size");
TOLVI_STATIC_ASSERT(offsetof(MemoryInfoRecord, memFree) == 4, "MemoryInfoRecord.memFree");
TOLVI_STATIC_ASSERT(offsetof(MemoryInfoRecord, memSpeed) == 8, "MemoryInfoRecord.memSpeed");
TOLVI_STATIC_ASSERT(offsetof(MemoryInfoRecord, memType) == 12, "MemoryInfoRecord.memType");

TOLVI_STATIC_ASSERT(sizeof(MemoryModuleRecord) == 388, "MemoryModuleRecord size");
TOLVI_STATIC_ASSERT(offsetof(MemoryModuleRecord, manufacturer) == 4,
                    "MemoryModuleRecord.manufacturer");
TOLVI_STATIC_ASSERT(offsetof(MemoryModuleRecord, partNumber) == 132,
                    "MemoryModuleRecord.partNumber");
TOLVI_STATIC_ASSERT(offsetof(MemoryModuleRecord, serialNumber) == 260,
                    "MemoryModuleRecord.serialNumber");

TOLVI_STATIC_ASSERT(sizeof(DiskDriveRecord) == 388, "DiskDriveRecord size");
TOLVI_STATIC_ASSERT(offsetof(DiskDriveRecord, model) == 128, "DiskDriveRecord.model");
TOLVI_STATIC_ASSERT(offsetof(DiskDriveRecord, diskSerialNumber) == 256,
                    "DiskDriveRecord.diskSerialNumber");
TOLVI_STATIC_ASSERT(offsetof(DiskDriveRecord, size) == 384, "DiskDriveRecord.size");

/* Two texts and two integers: 256 + 8 = 264. */
TOLVI_STATIC_ASSERT(sizeof(DiskPartitionRecord) == 264, "DiskPartitionRecord size");
TOLVI_STATIC_ASSERT(offsetof(DiskPartitionRecord, fsType) == 128, "DiskPartitionRecord.fsType");
TOLVI_STATIC_ASSERT(offsetof(DiskPartitionRecord, partitionSize) == 256,
                    "DiskPartitionRecord.partitionSize");
TOLVI_STATIC_ASSERT(offsetof(DiskPartitionRecord, freeSpace) == 260,
                    "DiskPartitionRecord.freeSpace");

/* rawValue ends at 6 + 6 = 12, a multiple of the 2-byte alignment, so records in an array follow
   each other without a gap. */
TOLVI_STATIC_ASSERT(sizeof(SmartAttributeRecord) == 12, "SmartAttributeRecord size");
TOLVI_STATIC_ASSERT(offsetof(SmartAttributeRecord, statusFlags) == 2,
                    "SmartAttributeRecord.statusFlags");
TOLVI_STATIC_ASSERT(offsetof(SmartAttributeRecord, attrValue) == 4,
                    "SmartAttributeRecord.attrValue");
TOLVI_STATIC_ASSERT(offsetof(SmartAttributeRecord, worstValue) == 5,
                    "SmartAttributeRecord.worstValue");
TOLVI_STATIC_ASSERT(offsetof(SmartAttributeRecord, rawValue) == 6, "SmartAttributeRecord.rawValue");

/* cycleCount at 396 is the last member, and its 4 bytes complete the 400. */
TOLVI_STATIC_ASSERT(sizeof(BatteryInfoRecord) == 400, "BatteryInfoRecord size");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, type) == 128, "BatteryInfoRecord.type");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, serialNumber) == 256,
                    "BatteryInfoRecord.serialNumber");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, designedVoltage) == 384,
                    "BatteryInfoRecord.designedVoltage");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, designedCapacity) == 388,
                    "BatteryInfoRecord.designedCapacity");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, fullyChargedCapacity) == 392,
                    "BatteryInfoRecord.fullyChargedCapacity");
TOLVI_STATIC_ASSERT(offsetof(BatteryInfoRecord, cycleCount) == 396, "BatteryInfoRecord.cycleCount");

/* Equal to 7 * 4, so there is no room for an extra member or for padding. */
TOLVI_STATIC_ASSERT(sizeof(BatteryStateRecord) == 28, "BatteryStateRecord size");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, fullBatteryRemainingTime) == 4,
                    "BatteryStateRecord.fullBatteryRemainingTime");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, remainingTime) == 8,
                    "BatteryStateRecord.remainingTime");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, remainingCapacity) == 12,
                    "BatteryStateRecord.remainingCapacity");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, currentVoltage) == 16,
                    "BatteryStateRecord.currentVoltage");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, rate) == 20, "BatteryStateRecord.rate");
TOLVI_STATIC_ASSERT(offsetof(BatteryStateRecord, chargeState) == 24,
                    "BatteryStateRecord.chargeState");

TOLVI_STATIC_ASSERT(sizeof(SensorRecord) == 132, "SensorRecord size");
TOLVI_STATIC_ASSERT(offsetof(SensorRecord, value) == 128, "SensorRecord.value");

/* `method` at 134 and the reserved byte at 135 complete the 136 bytes. */
TOLVI_STATIC_ASSERT(sizeof(FanRecord) == 136, "FanRecord size");
TOLVI_STATIC_ASSERT(offsetof(FanRecord, rpm) == 128, "FanRecord.rpm");
TOLVI_STATIC_ASSERT(offsetof(FanRecord, pwm) == 132, "FanRecord.pwm");
TOLVI_STATIC_ASSERT(offsetof(FanRecord, powerMode) == 133, "FanRecord.powerMode");
TOLVI_STATIC_ASSERT(offsetof(FanRecord, method) == 134, "FanRecord.method");

TOLVI_STATIC_ASSERT(sizeof(NetworkDeviceRecord) == 388, "NetworkDeviceRecord size");
TOLVI_STATIC_ASSERT(offsetof(NetworkDeviceRecord, mac) == 128, "NetworkDeviceRecord.mac");
TOLVI_STATIC_ASSERT(offsetof(NetworkDeviceRecord, speed) == 256, "NetworkDeviceRecord.speed");
TOLVI_STATIC_ASSERT(offsetof(NetworkDeviceRecord, deviceName) == 260,
                    "NetworkDeviceRecord.deviceName");

TOLVI_STATIC_ASSERT(sizeof(PciDeviceRecord) == 412, "PciDeviceRecord size");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, bus) == 4, "PciDeviceRecord.bus");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, slot) == 8, "PciDeviceRecord.slot");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, funct) == 12, "PciDeviceRecord.funct");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, deviceId) == 16, "PciDeviceRecord.deviceId");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, vendorId) == 20, "PciDeviceRecord.vendorId");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, classId) == 24, "PciDeviceRecord.classId");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, deviceName) == 28, "PciDeviceRecord.deviceName");
/* Each text moves the next offset on by 128: 28, 156, 284, and then the end at 412. */
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, vendorName) == 156, "PciDeviceRecord.vendorName");
TOLVI_STATIC_ASSERT(offsetof(PciDeviceRecord, className) == 284, "PciDeviceRecord.className");

/* ---- library life cycle ----------------------------------------------- */

/* Called once at service start with 0, 0, &handle, 0, 0; fills the handle. */
uint32_t TolviLibInitialize(uint32_t reserved1, uint32_t reserved2, uint32_t *handle,
                            uint32_t reserved3, uint32_t reserved4);
/* Takes the handle that TolviLibInitialize wrote, by value; this is the exception to the rule that
   the first argument is 0. */
uint32_t TolviLibUnInitialize(uint32_t handle);

/* ---- library, board and system information ---------------------------- */

uint32_t TolviGetLibVersion(uint32_t zero, LibVersionRecord *version);
uint32_t TolviGetBoardInfo(uint32_t zero, BoardInfoRecord *info);
uint32_t TolviGetBootCounter(uint32_t zero, int32_t *bootCount);
uint32_t TolviSystemUpTime(uint32_t zero, int32_t *upTime);
uint32_t TolviGetIntruderStatus(uint32_t zero, int32_t *status);
/* Nothing is returned through a pointer, so the status is the whole answer. */
uint32_t TolviResetIntruderStatus(uint32_t zero);

/* ---- CPU, memory and performance -------------------------------------- */

uint32_t TolviGetCpuInfo(uint32_t zero, CpuInfoRecord *info);
/* Inputs are passed by value and come before the pointer for the result. */
uint32_t TolviGetCpuFreq(uint32_t zero, int8_t freqType, int32_t *frequency);
/* Writes a single signed byte. Reading the result through a wider variable would mix in bytes that
   the library never set. */
uint32_t TolviGetCpuPerformance(uint32_t zero, int8_t *percentage);
uint32_t TolviSetCpuPerformance(uint32_t zero, int8_t percentage);
uint32_t TolviGetMemoryInfo(uint32_t zero, MemoryInfoRecord *info);
uint32_t TolviGetMemoryModuleCount(uint32_t zero, int32_t *count);
/* The module number is 8 bits wide, although the count above is 32. */
uint32_t TolviGetMemoryModuleInfo(uint32_t zero, int8_t moduleNr, MemoryModuleRecord *module);
uint32_t TolviPerformanceStateCaps(uint32_t zero, uint32_t *statesMask);
/* The state is an unsigned 32-bit value, the same type that the setter and the description call
   take. */
uint32_t TolviGetPerformanceState(uint32_t zero, uint32_t *state);
uint32_t TolviSetPerformanceState(uint32_t zero, uint32_t state);
/* description: 128 bytes, zeroed by the caller; receives a zero-ended text */
uint32_t TolviGetPerformanceStateDescription(uint32_t zero, uint32_t state, uint8_t *description);

/* ---- disk drives ------------------------------------------------------ */

uint32_t TolviGetDiskDriveCount(uint32_t zero, int32_t *count);
/* The caller provides the array. `count` goes in by value, so the library has no way to report
   that it filled fewer records. */
uint32_t TolviGetDiskDriveList(uint32_t zero, DiskDriveRecord *drives, int32_t count);
/* Takes no disk number, and neither does the list below, so nothing in these calls selects a
   drive. */
uint32_t TolviGetDiskDrivePartitionCount(uint32_t zero, int32_t *count);
uint32_t TolviGetDiskDrivePartitionList(uint32_t zero, DiskPartitionRecord *partitions,
                                        int32_t count);
/* Unlike the partition calls, this one is made per disk; use the same diskNr for the attribute
   list, or the count may not fit it. */
uint32_t TolviGetDiskDriveSMARTAttrCount(uint32_t zero, int32_t diskNr, int32_t *count);
uint32_t TolviGetDiskDriveSMARTAttrs(uint32_t zero, int32_t diskNr, SmartAttributeRecord *attrs,
                                     int32_t count);

/* ---- batteries -------------------------------------------------------- */

uint32_t TolviGetBatteryCount(uint32_t zero, int8_t *count);
/* The slot number has the same signed 8-bit type as the battery count. */
uint32_t TolviGetBatteryInfo(uint32_t zero, int8_t slotNr, BatteryInfoRecord *info);
uint32_t TolviGetBatteryState(uint32_t zero, int8_t slotNr, BatteryStateRecord *state);

/* ---- temperature and voltage sensors ---------------------------------- */

uint32_t TolviGetTempSensorCount(uint32_t zero, int32_t *count);
/* Records lie 132 bytes apart, so a list of 10 sensors needs 1320 bytes. */
uint32_t TolviGetTempSensorList(uint32_t zero, SensorRecord *sensors, int32_t count);
/* Returns the bare number; the sensor's name comes only with the list. */
uint32_t TolviGetTempSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value);
uint32_t TolviGetCpuTemp(uint32_t zero, int32_t cpuNr, int32_t *temperature);
uint32_t TolviGetChipsetTemp(uint32_t zero, int32_t *temperature);
uint32_t TolviGetSystemTemp(uint32_t zero, int32_t *temperature);
uint32_t TolviGetVoltageSensorCount(uint32_t zero, int32_t *count);
uint32_t TolviGetVoltageSensorList(uint32_t zero, SensorRecord *sensors, int32_t count);
uint32_t TolviGetVoltageSensorValue(uint32_t zero, int32_t sensorNr, int32_t *value);

/* ---- fans ------------------------------------------------------------- */

uint32_t TolviGetFanCount(uint32_t zero, int32_t *count);
uint32_t TolviGetFanList(uint32_t zero, FanRecord *fans, int32_t count);
/* Two results of different widths: `pwm` receives 1 byte and `rpm` 4, in this order. */
uint32_t TolviGetFanSpeed(uint32_t zero, int32_t fanNr, uint8_t *pwm, int32_t *rpm);
uint32_t TolviGetFanMode(uint32_t zero, int32_t fanNr, uint8_t *mode);
/* The target is an 8-bit pwm value; the Rpm variant below takes 32 bits. A number above 255 passed
   here would be cut: 300 arrives as 44. */
uint32_t TolviSetFanModeManual(uint32_t zero, int32_t fanNr, uint8_t targetPwm);
uint32_t TolviSetFanModeManualRpm(uint32_t zero, int32_t fanNr, int32_t targetRpm);
/* Both temperatures have the same type, so the compiler would not notice if they were swapped. */
uint32_t TolviSetFanModeThermalCruise(uint32_t zero, int32_t fanNr, int32_t targetTemp,
                                      int32_t toleranceTemp);
uint32_t TolviGetCpuFanSpeed(uint32_t zero, int32_t *rpm);
/* As with the numbered fans, pwm and rpm targets have separate functions with different argument
   widths. */
uint32_t TolviSetCpuFanSpeed(uint32_t zero, uint8_t pwm);
uint32_t TolviSetCpuFanSpeedRpm(uint32_t zero, int32_t rpm);
uint32_t TolviGetSystemFanSpeed(uint32_t zero, int32_t *rpm);
uint32_t TolviSetSystemFanSpeed(uint32_t zero, uint8_t pwm);
uint32_t TolviSetSystemFanSpeedRpm(uint32_t zero, int32_t rpm);

/* ---- displays, network and PCI devices -------------------------------- */

uint32_t TolviGetDisplayCount(uint32_t zero, int32_t *count);
uint32_t TolviGetBacklightValue(uint32_t zero, int32_t displayNr, int32_t *value);
uint32_t TolviSetBacklightValue(uint32_t zero, int32_t displayNr, int32_t value);
uint32_t TolviGetNetworkDeviceCount(uint32_t zero, int32_t *count);
uint32_t TolviGetNetworkDeviceList(uint32_t zero, NetworkDeviceRecord *devices, int32_t count);
uint32_t TolviGetPciDeviceCount(uint32_t zero, int32_t *count);
/* At 412 bytes per record, 10 devices need 4120 bytes. */
uint32_t TolviGetPciDeviceList(uint32_t zero, PciDeviceRecord *devices, int32_t count);

/* ---- storage areas ---------------------------------------------------- */

uint32_t TolviGetStorageCount(uint32_t zero, int32_t *count);
uint32_t TolviGetStorageSize(uint32_t zero, int32_t storageNr, int32_t *size);
/* `length` is passed by value, so a shorter read cannot be reported through it. */
uint32_t TolviStorageRead(uint32_t zero, int32_t storageNr, int32_t offset, uint8_t *data,
                          int32_t length);
/* `data` is const because the library only reads it; as in the read, the buffer comes before its
   length. */
uint32_t TolviStorageWrite(uint32_t zero, int32_t storageNr, int32_t offset, const uint8_t *data,
                           int32_t length);

/* ---- I2C and SPI ------------------------------------------------------ */

uint32_t TolviGetI2cBusCount(uint32_t zero, uint8_t *count);
/* The length is an unsigned 32-bit value here, unlike the signed storage lengths. */
uint32_t TolviI2cWrite(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       const uint8_t *data, uint32_t length);
/* `length` is in/out, so set it to the buffer size again before each call; a short read leaves a
   smaller number in it. The write above has no counterpart to memoryAddressUsed. */
uint32_t TolviI2cRead(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                      uint8_t memoryAddressUsed, uint8_t *data, uint32_t *length);
/* The write length goes in by value, the read length is in/out. With 16 on entry and 5 on return,
   only the first 5 bytes of readData are results. */
uint32_t TolviI2cXfer(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, const uint8_t *writeData,
                      uint32_t writeLength, uint8_t *readData, uint32_t *readLength);
/* Has no data buffer, so the status alone carries the outcome. */
uint32_t TolviI2cProbe(uint32_t zero, uint8_t i2cNr, uint8_t i2cAddress, uint8_t memoryAddress,
                       uint8_t memoryAddressUsed);
uint32_t TolviGetSpiBusCount(uint32_t zero, uint8_t *count);
/* writeData and readData each hold numTransfers bytes */
uint32_t TolviSpiXfer(uint32_t zero, uint8_t spiNr, uint16_t deviceId, uint32_t command,
                      uint8_t commandSize, uint32_t numTransfers, const uint8_t *writeData,
                      uint8_t *readData);

/* ---- SMBus ------------------------------------------------------------ */

uint32_t TolviGetSmbusCount(uint32_t zero, uint8_t *count);
uint32_t TolviSmbusQuickCommand(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress,
                                uint8_t operation);
uint32_t TolviSmbusSendByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t byte);
/* Here the byte is a pointer to the result; in TolviSmbusSendByte it is the value to send. */
uint32_t TolviSmbusReceiveByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t *byte);
uint32_t TolviSmbusWriteByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t byte);
uint32_t TolviSmbusReadByte(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint8_t *byte);
uint32_t TolviSmbusWriteWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint16_t word);
/* Needs storage for 2 bytes, where the byte calls write 1. */
uint32_t TolviSmbusReadWord(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                            uint16_t *word);
/* An 8-bit length limits a block to 255 bytes. */
uint32_t TolviSmbusWriteBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                              const uint8_t *data, uint8_t length);
/* The in/out length is a single byte. Passing the address of a wider integer would leave its other
   bytes unchanged. */
uint32_t TolviSmbusReadBlock(uint32_t zero, uint8_t smbusNr, uint8_t smbusAddress, uint8_t command,
                             uint8_t *data, uint8_t *length);

/* ---- GPIO ------------------------------------------------------------- */

uint32_t TolviGpioGetCount(uint32_t zero, uint32_t *count);
/* Two separate one-byte results, written by one call. */
uint32_t TolviGpioGetDirectionCaps(uint32_t zero, int32_t gpioNr, uint8_t *isInput,
                                   uint8_t *isOutput);
uint32_t TolviGpioGetDirection(uint32_t zero, int32_t gpioNr, uint8_t *direction);
/* Takes the direction by value, in the same 8-bit type that TolviGpioGetDirection returns. */
uint32_t TolviGpioSetDirection(uint32_t zero, int32_t gpioNr, uint8_t direction);
uint32_t TolviGpioGetLevel(uint32_t zero, int32_t gpioNr, uint8_t *level);
uint32_t TolviGpioSetLevel(uint32_t zero, int32_t gpioNr, uint8_t level);

/* ---- watchdog and system state ---------------------------------------- */

uint32_t TolviWatchdogGetCap(uint32_t zero, int32_t *maxTimeout);
/* The timeout has the same signed 32-bit type as the maximum that TolviWatchdogGetCap returns. */
uint32_t TolviWatchdogEnable(uint32_t zero, int32_t timeout);
uint32_t TolviWatchdogDisable(uint32_t zero);
/* Takes no timeout; the one argument is the constant 0. */
uint32_t TolviWatchdogTrigger(uint32_t zero);
uint32_t TolviSetSystemState(uint32_t zero, int32_t systemState);

#ifdef __cplusplus
}
#endif

#endif /* TOLVICE_H */
