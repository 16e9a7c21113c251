// The simulated disk drives with their SMART attributes, and the partitions on
// them. Two attributes move: the power-on hours count on, and the drive
// temperature drifts a little around its board value.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "json_ptr.h"
#include "sim.h"

namespace sim {
namespace {

// Holds the drives, each with its own attribute list, and one partition list for the whole board.
// `load` fills them, and the loaded values then stay as they are: `reading` works out the moving
// attributes afresh for each request, from the board value and the time since the start, on a
// copy. Repeated queries therefore do not add up the drift. A drive's position in the vector is
// its disk number, while partitions are listed without one.
constexpr uint8_t kPowerOnHours = 9;
constexpr uint8_t kTemperature = 194;
// The largest counter that six bytes hold, 281474976710655.
constexpr int64_t kRawMax = (int64_t{1} << 48) - 1;

// The attributes stay apart from the record because the client fetches them by a separate call,
// one drive at a time.
struct Drive {
    DiskDriveRecord record{};
    std::vector<SmartAttributeRecord> attrs;
};

struct DisksState {
    std::vector<Drive> drives;
    std::vector<DiskPartitionRecord> partitions;
} state;

// Sizes are in KiB, so the large drive's size and free space run past 2^31.
const char *const kDemo = R"({
  "diskDrives": [
    {"name": "DSK1:", "model": "Velmora eMMC 5.1 32GB", "diskSerialNumber": "EM32-4F21A907",
     "size": 30535680,
     "attrs": [
       {"attrID": 9, "statusFlags": 50, "attrValue": 100, "worstValue": 100, "rawValue": 4211},
       {"attrID": 12, "statusFlags": 50, "attrValue": 100, "worstValue": 100, "rawValue": 17},
       {"attrID": 194, "statusFlags": 34, "attrValue": 62, "worstValue": 48, "rawValue": 38}
     ]},
    {"name": "DSK2:", "model": "Kestrel KS3 SATA SSD 3TB", "diskSerialNumber": "KS3T0B7712C4",
     "size": 2929687500,
     "attrs": [
       {"attrID": 5, "statusFlags": 51, "attrValue": 100, "worstValue": 100, "rawValue": 0},
       {"attrID": 9, "statusFlags": 50, "attrValue": 99, "worstValue": 99, "rawValue": 4208},
       {"attrID": 12, "statusFlags": 50, "attrValue": 100, "worstValue": 100, "rawValue": 17},
       {"attrID": 177, "statusFlags": 19, "attrValue": 97, "worstValue": 97, "rawValue": 41},
       {"attrID": 194, "statusFlags": 34, "attrValue": 66, "worstValue": 51, "rawValue": 34},
       {"attrID": 241, "statusFlags": 50, "attrValue": 99, "worstValue": 99,
        "rawValue": 1873260544}
     ]}
  ],
  "diskPartitions": [
    {"name": "Part00", "fsType": "TFAT", "partitionSize": 524288, "freeSpace": 312480},
    {"name": "Part01", "fsType": "exFAT", "partitionSize": 30007296, "freeSpace": 21474304},
    {"name": "Part02", "fsType": "exFAT", "partitionSize": 2929686480, "freeSpace": 2415919104}
  ]
})";

// Builds the place named in an error, such as "attrs[2]".
std::string at(const char *key, size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

// A raw value is little-endian, as drives report counters.
int64_t rawOf(const SmartAttributeRecord &attr) {
    int64_t value = 0;
    // Starts at the highest byte, so each step moves the earlier ones up by eight bits. The bytes
    // 0x73, 0x10 and four zeros give 0x1073, which is 4211.
    for (int i = 5; i >= 0; i--) value = value << 8 | attr.rawValue[i];
    return value;
}

// The reverse of `rawOf`: stores the lowest byte, then shifts the next one down. Bits above the
// 48th are lost, so callers limit the value first.
void setRaw(SmartAttributeRecord &attr, int64_t value) {
    for (uint8_t &byte : attr.rawValue) byte = static_cast<uint8_t>(value), value >>= 8;
}

// "rawValue" is base64 of the 6 bytes, or a number for the counter they hold.
SmartAttributeRecord loadAttr(json_t *object, const std::string &path, BoardErrors &errors) {
    SmartAttributeRecord attr{};
    json_t *raw = json_object_get(object, "rawValue");
    // A missing value also comes this way, as jansson's type test is false for a null pointer.
    if (!json_is_integer(raw)) {
        writeRecord(attr, object, path, errors);
        return attr;
    }
    // `json_copy` makes a new object with the same members, so deleting the key here leaves the
    // board's own JSON intact. `writeRecord` then sees the other fields without the number.
    tolvi::JsonPtr fields(json_copy(object));
    json_object_del(fields.get(), "rawValue");
    writeRecord(attr, fields.get(), path, errors);
    int64_t value = json_integer_value(raw);
    // Checked before `setRaw`, which would silently drop the upper bits.
    if (value < 0 || value > kRawMax)
        errors.add(path + ".rawValue", "expected base64 text or an integer from 0 to 2^48-1");
    else
        setRaw(attr, value);
    return attr;
}

// Clears the earlier board first, since drives are appended one by one.
void load(json_t *board, BoardErrors &errors) {
    state = {};
    json_t *drives = readArray(board, "diskDrives", "", errors);
    for (size_t i = 0; i < json_array_size(drives); i++) {
        json_t *object = json_array_get(drives, i);
        std::string path = at("diskDrives", i);
        Drive drive;
        writeRecord(drive.record, object, path, errors);
        json_t *attrs = readArray(object, "attrs", path, errors);
        // The path grows with the nesting, so a mistake is reported at a place such as
        // "diskDrives[1].attrs[2].rawValue".
        for (size_t k = 0; k < json_array_size(attrs); k++)
            drive.attrs.push_back(
                loadAttr(json_array_get(attrs, k), path + "." + at("attrs", k), errors));
        // Moving hands over the attribute vector without copying it; `drive` is not used again in
        // this round.
        state.drives.push_back(std::move(drive));
    }
    state.partitions = loadRecords<DiskPartitionRecord>(board, "diskPartitions", errors);
}

// An attribute as the drive reports it now.
SmartAttributeRecord reading(const SmartAttributeRecord &attr, size_t driveNr) {
    SmartAttributeRecord now = attr;
    double seconds = secondsSinceInit();
    if (attr.attrID == kPowerOnHours) {
        // The cast drops the started hour: 4211 hours read after 7300 seconds give 4213. The
        // minimum stops the counter at its top value, where it would otherwise wrap round to 0.
        setRaw(now, std::min(kRawMax, rawOf(attr) + static_cast<int64_t>(seconds / 3600)));
    } else if (attr.attrID == kTemperature) {
        // About two degrees either way over ten minutes; drives out of phase.
        double phase = 2 * std::numbers::pi * (seconds / 600 + 0.37 * static_cast<double>(driveNr));
        // The temperature is taken from the lowest byte, and the other five stay as loaded. A
        // board value of 38 on drive 0 reads 40 after 150 seconds. Drive 1 starts 0.37 of a turn
        // ahead, so a board value of 34 reads 35 at time zero.
        long celsius = attr.rawValue[0] + std::lround(2 * std::sin(phase));
        // Without the limits a board value of 0 could fall to -2 and be stored as 254.
        now.rawValue[0] = static_cast<uint8_t>(std::clamp(celsius, 0L, 255L));
    }
    return now;
}

// The pointer leads into `state.drives`, so it must not be kept across a load, which rebuilds the
// vector.
const Drive *drive(int32_t diskNr) {
    return deviceAt(state.drives, diskNr);
}

uint32_t driveCount(int32_t *count) {
    *count = static_cast<int32_t>(state.drives.size());
    return 0;
}

uint32_t driveList(DiskDriveRecord *drives, int32_t count) {
    // `fillList` is given a vector of the client's record type, so the records are first gathered
    // without their attribute lists.
    std::vector<DiskDriveRecord> records;
    for (const Drive &d : state.drives) records.push_back(d.record);
    return fillList(records, drives, count);
}

uint32_t partitionCount(int32_t *count) {
    *count = static_cast<int32_t>(state.partitions.size());
    return 0;
}

uint32_t partitionList(DiskPartitionRecord *partitions, int32_t count) {
    return fillList(state.partitions, partitions, count);
}

// The number stays the same between loads, because `smartAttrs` returns one reading per loaded
// attribute. A client can size its buffer by it.
uint32_t smartAttrCount(int32_t diskNr, int32_t *count) {
    const Drive *d = drive(diskNr);
    if (!d) return SIM_NO_DEVICE;
    *count = static_cast<int32_t>(d->attrs.size());
    return 0;
}

uint32_t smartAttrs(int32_t diskNr, SmartAttributeRecord *attrs, int32_t count) {
    const Drive *d = drive(diskNr);
    if (!d) return SIM_NO_DEVICE;
    std::vector<SmartAttributeRecord> now;
    // All readings are taken before the list is handed over. The disk number goes along because it
    // sets the phase of the temperature.
    for (const SmartAttributeRecord &attr : d->attrs)
        now.push_back(reading(attr, static_cast<size_t>(diskNr)));
    return fillList(now, attrs, count);
}

}  // namespace

// Declared extern first, as a const object would otherwise be visible in this file alone.
extern const SimFamily disksFamily;
const SimFamily disksFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetDiskDriveCount(uint32_t zero, int32_t *count) {
    return enter<driveCount>(__func__, {In, Out}, zero, count);
}

// The 2 in `List(2)` is the position of `count` among the arguments, counted from zero; it ties
// the buffer to its length.
uint32_t TolviGetDiskDriveList(uint32_t zero, DiskDriveRecord *drives, int32_t count) {
    return enter<driveList>(__func__, {In, List(2), In}, zero, drives, count);
}

uint32_t TolviGetDiskDrivePartitionCount(uint32_t zero, int32_t *count) {
    return enter<partitionCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetDiskDrivePartitionList(uint32_t zero, DiskPartitionRecord *partitions,
                                        int32_t count) {
    return enter<partitionList>(__func__, {In, List(2), In}, zero, partitions, count);
}

uint32_t TolviGetDiskDriveSMARTAttrCount(uint32_t zero, int32_t diskNr, int32_t *count) {
    return enter<smartAttrCount>(__func__, {In, In, Out}, zero, diskNr, count);
}

// The disk number moves `count` one place on, hence `List(3)`. If an argument is added or moved,
// this number must follow.
uint32_t TolviGetDiskDriveSMARTAttrs(uint32_t zero, int32_t diskNr, SmartAttributeRecord *attrs,
                                     int32_t count) {
    return enter<smartAttrs>(__func__, {In, In, List(3), In}, zero, diskNr, attrs, count);
}

}  // extern "C"
