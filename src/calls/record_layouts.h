// The fields of every library record, by the names that replies give them.
//
// One table per record type, in field order: the service builds its output
// entries from it, and the simulated library reads injected records with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "tolvice.h"

namespace tolvi {

// The type of a record field, and of every integer the library exchanges.
enum class FieldType : uint8_t {
    Text,  // 128-byte text field
    S8,
    U8,
    U16,
    S32,
    U32,
    F32,   // single precision, reported widened to double
    Raw6,  // 6 raw bytes, reported as base64
};

// Picks the enumerator at compile time by exact type match, with no cv-stripping: const int32_t
// matches nothing and stops the build, just as int64_t does.
template <typename T>
consteval FieldType integerTypeOf() {
    if constexpr (std::is_same_v<T, int8_t>)
        return FieldType::S8;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return FieldType::U8;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return FieldType::U16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return FieldType::S32;
    else {
        // This condition depends on T, so it fires only for a type that reached the last branch,
        // such as int16_t.
        static_assert(std::is_same_v<T, uint32_t>, "no such library integer type");
        return FieldType::U32;
    }
}

// Works by exclusion: a new enumerator that is not an integer must be added here, or it will count
// as one.
constexpr bool isIntegerType(FieldType type) {
    return type != FieldType::Text && type != FieldType::F32 && type != FieldType::Raw6;
}

// The default covers S32 and U32, but it also answers 4 for Text, F32 and Raw6, so ask
// isIntegerType first where the type may be one of those.
constexpr size_t integerSize(FieldType type) {
    switch (type) {
        case FieldType::S8:
        case FieldType::U8:
            return 1;
        case FieldType::U16:
            return 2;
        default:
            return 4;
    }
}

// An integer of `type` at `p` (any alignment), with its sign.
inline int64_t loadInteger(FieldType type, const void *p) {
    // The members share one address, so copying the first bytes fills whichever member the switch
    // then reads. No typed load from `p` takes place, which is why its alignment does not matter.
    union {
        int8_t s8;
        uint8_t u8;
        uint16_t u16;
        int32_t s32;
        uint32_t u32;
    } v{};
    std::memcpy(&v, p, integerSize(type));
    // The member read decides how the bits widen: the byte 0xFF gives -1 as S8 but 255 as U8.
    // int64_t holds the full range of both S32 and U32.
    switch (type) {
        case FieldType::S8:
            return v.s8;
        case FieldType::U8:
            return v.u8;
        case FieldType::U16:
            return v.u16;
        case FieldType::S32:
            return v.s32;
        default:
            return v.u32;
    }
}

// Stores the low bits of `value` as an integer of `type` at `p`.
inline void storeInteger(FieldType type, void *p, int64_t value) {
    // The type of the argument sets how many bytes are written: 1, 2 or 4. Bytes at `p` beyond
    // that keep their old content.
    auto store = [p](auto narrowed) { std::memcpy(p, &narrowed, sizeof narrowed); };
    // A value out of range wraps instead of failing: 300 stored as U8 becomes 44, and -1 stored as
    // U16 becomes 65535. A caller that must refuse such values has to check them first.
    switch (type) {
        case FieldType::S8:
            return store(static_cast<int8_t>(value));
        case FieldType::U8:
            return store(static_cast<uint8_t>(value));
        case FieldType::U16:
            return store(static_cast<uint16_t>(value));
        case FieldType::S32:
            return store(static_cast<int32_t>(value));
        default:
            return store(static_cast<uint32_t>(value));
    }
}

struct Field {
    const char *name;
    // 16 bits are ample, as the largest record is 768 bytes. A constant offset that did not fit
    // would be a narrowing error in the braces, not a silent cut.
    uint16_t offset;
    FieldType type;
};

struct RecordLayout {
    const char *name;
    // The whole sizeof, including bytes that no field describes: the fields of
    // SmartAttributeRecord cover 11 bytes, yet its size is 12. Step through an array of records by
    // this, not by the sum of the fields.
    size_t size;
    // A view of the static array in Layout<Record>; it owns nothing.
    std::span<const Field> fields;
};

// The primary template stays undefined, so asking for the layout of a type without a table fails
// to compile.
template <typename Record>
struct Layout;  // specialised below for every library record

// The member's spelling becomes the reply name, so renaming a member in tolvice.h changes the
// replies too. TOLVI_FIELD(FanRecord, pwm, U8) gives Field{"pwm", 132, FieldType::U8}. The type is
// written by hand and must match the member's C type.
#define TOLVI_FIELD(rec, member, type)                  \
    Field {                                             \
#member, offsetof(rec, member), FieldType::type \
    }
// Variadic because the field list contains commas. `fields` must come before `layout`, whose span
// refers to it. Static constexpr members are implicitly inline, so several source files can
// include these tables.
#define TOLVI_LAYOUT(rec, ...)                                           \
    template <>                                                          \
    struct Layout<rec> {                                                 \
        static constexpr Field fields[] = {__VA_ARGS__};                 \
        static constexpr RecordLayout layout{#rec, sizeof(rec), fields}; \
    }

// Written out as plain Field entries because the reply names differ from the member names
// versionText and version, which TOLVI_FIELD would have used.
TOLVI_LAYOUT(LibVersionRecord,  //
             Field{"TolviVersionText", offsetof(LibVersionRecord, versionText), FieldType::Text},
             Field{"TolviVersion", offsetof(LibVersionRecord, version), FieldType::U32});

TOLVI_LAYOUT(BoardInfoRecord,  //
             TOLVI_FIELD(BoardInfoRecord, boardManufacturer, Text),
             TOLVI_FIELD(BoardInfoRecord, boardName, Text),
             TOLVI_FIELD(BoardInfoRecord, boardVersion, Text),
             TOLVI_FIELD(BoardInfoRecord, boardSerialNumber, Text),
             TOLVI_FIELD(BoardInfoRecord, biosVersion, Text),
             TOLVI_FIELD(BoardInfoRecord, biosDate, Text));

TOLVI_LAYOUT(CpuInfoRecord,  //
             TOLVI_FIELD(CpuInfoRecord, cpuName, Text), TOLVI_FIELD(CpuInfoRecord, cpuCount, S32),
             TOLVI_FIELD(CpuInfoRecord, cpuCoreCount, S32),
             TOLVI_FIELD(CpuInfoRecord, cpuThreadCount, S32),
             TOLVI_FIELD(CpuInfoRecord, cpuMaxCoreSpeed, F32),
             TOLVI_FIELD(CpuInfoRecord, fsbSpeed, S32), TOLVI_FIELD(CpuInfoRecord, l1Cache, S32),
             TOLVI_FIELD(CpuInfoRecord, l2Cache, S32), TOLVI_FIELD(CpuInfoRecord, l3Cache, S32));

TOLVI_LAYOUT(MemoryInfoRecord,  //
             TOLVI_FIELD(MemoryInfoRecord, memTotal, S32),
             TOLVI_FIELD(MemoryInfoRecord, memFree, S32),
             TOLVI_FIELD(MemoryInfoRecord, memSpeed, S32),
             TOLVI_FIELD(MemoryInfoRecord, memType, Text));

TOLVI_LAYOUT(MemoryModuleRecord,  //
             TOLVI_FIELD(MemoryModuleRecord, moduleSize, S32),
             TOLVI_FIELD(MemoryModuleRecord, manufacturer, Text),
             TOLVI_FIELD(MemoryModuleRecord, partNumber, Text),
             TOLVI_FIELD(MemoryModuleRecord, serialNumber, Text));

TOLVI_LAYOUT(DiskDriveRecord,  //
             TOLVI_FIELD(DiskDriveRecord, name, Text), TOLVI_FIELD(DiskDriveRecord, model, Text),
             TOLVI_FIELD(DiskDriveRecord, diskSerialNumber, Text),
             TOLVI_FIELD(DiskDriveRecord, size, U32));

TOLVI_LAYOUT(DiskPartitionRecord,  //
             TOLVI_FIELD(DiskPartitionRecord, name, Text),
             TOLVI_FIELD(DiskPartitionRecord, fsType, Text),
             TOLVI_FIELD(DiskPartitionRecord, partitionSize, U32),
             TOLVI_FIELD(DiskPartitionRecord, freeSpace, U32));

// The reserved byte at offset 1 has no entry, so code that walks this table passes over it.
TOLVI_LAYOUT(SmartAttributeRecord,  //
             TOLVI_FIELD(SmartAttributeRecord, attrID, U8),
             TOLVI_FIELD(SmartAttributeRecord, statusFlags, U16),
             TOLVI_FIELD(SmartAttributeRecord, attrValue, U8),
             TOLVI_FIELD(SmartAttributeRecord, worstValue, U8),
             TOLVI_FIELD(SmartAttributeRecord, rawValue, Raw6));

TOLVI_LAYOUT(BatteryInfoRecord,  //
             TOLVI_FIELD(BatteryInfoRecord, deviceName, Text),
             TOLVI_FIELD(BatteryInfoRecord, type, Text),
             TOLVI_FIELD(BatteryInfoRecord, serialNumber, Text),
             TOLVI_FIELD(BatteryInfoRecord, designedVoltage, S32),
             TOLVI_FIELD(BatteryInfoRecord, designedCapacity, S32),
             TOLVI_FIELD(BatteryInfoRecord, fullyChargedCapacity, S32),
             TOLVI_FIELD(BatteryInfoRecord, cycleCount, S32));

TOLVI_LAYOUT(BatteryStateRecord,  //
             TOLVI_FIELD(BatteryStateRecord, powerState, S32),
             TOLVI_FIELD(BatteryStateRecord, fullBatteryRemainingTime, S32),
             TOLVI_FIELD(BatteryStateRecord, remainingTime, S32),
             TOLVI_FIELD(BatteryStateRecord, remainingCapacity, S32),
             TOLVI_FIELD(BatteryStateRecord, currentVoltage, S32),
             TOLVI_FIELD(BatteryStateRecord, rate, S32),
             TOLVI_FIELD(BatteryStateRecord, chargeState, S32));

TOLVI_LAYOUT(SensorRecord,  //
             TOLVI_FIELD(SensorRecord, name, Text), TOLVI_FIELD(SensorRecord, value, S32));

// The trailing reserved byte at offset 135 is left out. `rpm` is U32 here, although
// TolviGetFanSpeed returns its rpm as a signed integer.
TOLVI_LAYOUT(FanRecord,  //
             TOLVI_FIELD(FanRecord, name, Text), TOLVI_FIELD(FanRecord, rpm, U32),
             TOLVI_FIELD(FanRecord, pwm, U8), TOLVI_FIELD(FanRecord, powerMode, U8),
             TOLVI_FIELD(FanRecord, method, U8));

TOLVI_LAYOUT(NetworkDeviceRecord,  //
             TOLVI_FIELD(NetworkDeviceRecord, ip, Text),
             TOLVI_FIELD(NetworkDeviceRecord, mac, Text),
             TOLVI_FIELD(NetworkDeviceRecord, speed, S32),
             TOLVI_FIELD(NetworkDeviceRecord, deviceName, Text));

TOLVI_LAYOUT(PciDeviceRecord,  //
             TOLVI_FIELD(PciDeviceRecord, domain, S32), TOLVI_FIELD(PciDeviceRecord, bus, S32),
             TOLVI_FIELD(PciDeviceRecord, slot, S32), TOLVI_FIELD(PciDeviceRecord, funct, S32),
             TOLVI_FIELD(PciDeviceRecord, deviceId, S32),
             TOLVI_FIELD(PciDeviceRecord, vendorId, S32),
             TOLVI_FIELD(PciDeviceRecord, classId, S32),
             TOLVI_FIELD(PciDeviceRecord, deviceName, Text),
             TOLVI_FIELD(PciDeviceRecord, vendorName, Text),
             TOLVI_FIELD(PciDeviceRecord, className, Text));

#undef TOLVI_LAYOUT
#undef TOLVI_FIELD

// Turns a record type into a plain RecordLayout, so that code which is not a template can handle
// the records. The reference is to a static object and never dangles.
template <typename Record>
constexpr const RecordLayout &layoutOf() {
    return Layout<Record>::layout;
}

}  // namespace tolvi
