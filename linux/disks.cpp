// Disk drives (/sys/block entries backed by a device: no loop, RAM or
// zram disks), their partitions with the file system and free space of where
// they are mounted, and SMART attributes: of ATA drives through libatasmart,
// of NVMe drives from their health log.
// Sizes are in KiB; a size beyond 32 bits reports 4294967295.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

extern "C" {
#include <atasmart.h>
}

#include "linux_lib.h"
#include "nvme_health.h"

namespace tlx {
namespace {

const std::string kBlock = "/sys/block/";

// The configured drive list, set by init and cleared by release. drives() applies it again to
// whatever is present at each call.
struct DiskState {
    ListConfig diskDrives;
} state;

const char *const kMembers[] = {"diskDrives", nullptr};

void init(json_t *board, BoardErrors &errors) {
    state.diskDrives = readListConfig(board, "diskDrives", errors);
}

void release() {
    state = {};
}

TLX_FAMILY(disks, {"disks", kMembers, init, release});

// A position in this list is the drive number that smartOf takes, and TolviGetDiskDriveList fills
// its records in the same order. The list is rebuilt at each call, so numbers can change when
// drives come or go. Entries with a negative discovered index have no device to read, and callers
// must check for that.
std::vector<Listed> drives() {
    std::vector<Discovered> found;
    for (const std::string &name : listFolder(kBlock))
        if (exists(kBlock + name + "/device")) found.push_back({name, name, kBlock + name});
    return arrange(state.diskDrives, found);
}

// sysfs counts in sectors of 512 bytes whatever the drive's own block size, so two make a KiB:
// 1000215216 sectors are 500107608 KiB. The clamp keeps a large drive from wrapping around.
uint32_t kib(int64_t sectors) {
    return static_cast<uint32_t>(std::clamp<int64_t>(sectors / 2, 0, UINT32_MAX));
}

// A value of udev's record of the device ("E:KEY=value"), where udev runs.
std::string udevValue(const std::string &folder, const std::string &key) {
    std::string dev, data;
    if (readAttr(folder + "/dev", dev) != OK) return "";
    // udev names the record after the device number, as in b8:0 for a block device with major 8
    // and minor 0.
    if (readFile("/run/udev/data/b" + dev, data, 65536) != 0) return "";
    // The "=" belongs to the search text, so that ID_MODEL does not match ID_MODEL_ENC.
    std::string prefix = "E:" + key + "=";
    size_t at = data.find(prefix);
    if (at == std::string::npos) return "";
    size_t end = data.find('\n', at);
    // The length counts from the end of the prefix to the newline; without a newline the rest of
    // the text is the value.
    return data.substr(at + prefix.size(),
                       end == std::string::npos ? end : end - at - prefix.size());
}

// The order of the names is their priority, and an empty attribute counts as absent.
std::string firstAttr(const std::string &folder, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        std::string text;
        if (readAttr(folder + "/" + name, text) == OK && !text.empty()) return text;
    }
    return "";
}

struct Mount {
    std::string device, point, type;
};

std::vector<Mount> mounts() {
    std::vector<Mount> list;
    std::string text;
    if (readFile("/proc/self/mounts", text) != 0) return list;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        char device[512], point[1024], type[64];
        // Each width is one less than its buffer, for the terminator. A line with fewer than three
        // fields is skipped.
        if (std::sscanf(text.substr(pos, end - pos).c_str(), "%511s %1023s %63s", device, point,
                        type) == 3)
            list.push_back({device, point, type});
        pos = end + 1;
    }
    return list;
}

// The drive's SMART attributes; NO_DEVICE for a drive that has no SMART.
struct SmartList {
    std::vector<SmartAttributeRecord> attrs;
};

// libatasmart calls this once per attribute, with the SmartList that smartOf passed as userdata.
// Values the library marks as not valid are reported as 0.
void collect(SkDisk *, const SkSmartAttributeParsedData *a, void *userdata) {
    SmartAttributeRecord r{};
    r.attrID = a->id;
    r.statusFlags = a->flags;
    r.attrValue = a->current_value_valid ? a->current_value : 0;
    r.worstValue = a->worst_value_valid ? a->worst_value : 0;
    std::memcpy(r.rawValue, a->raw, sizeof r.rawValue);
    static_cast<SmartList *>(userdata)->attrs.push_back(r);
}

uint32_t smartOf(int32_t diskNr, SmartList &list) {
    std::vector<Listed> all = drives();
    if (diskNr < 0 || diskNr >= static_cast<int32_t>(all.size())) return NO_DEVICE;
    // The drive is listed but was not found, so there is no node to open.
    if (all[diskNr].discovered < 0) return NO_DEVICE;
    const std::string &name = all[diskNr].id;
    std::string node = "/dev/" + name;
    // NVMe drives do not speak ATA, so this has to branch off before libatasmart is tried.
    if (name.compare(0, 4, "nvme") == 0) return readNvmeHealth(node, list.attrs);
    // libatasmart speaks ATA, also through SCSI and USB bridges: sd and hd
    // disks. Others (virtio, MMC) have no SMART.
    if (name.compare(0, 2, "sd") != 0 && name.compare(0, 2, "hd") != 0) return NO_DEVICE;
    SkDisk *disk = nullptr;
    // A drive libatasmart cannot open as ATA has no SMART here.
    if (sk_disk_open(node.c_str(), &disk) < 0)
        return errno == EACCES || errno == EPERM ? ACCESS_DENIED : NO_DEVICE;
    // From here on the disk is open, so failures go into status instead of returning early;
    // otherwise sk_disk_free would be skipped.
    SkBool available = 0;
    uint32_t status = OK;
    if (sk_disk_smart_is_available(disk, &available) < 0 || !available)
        status = NO_DEVICE;
    else if (sk_disk_smart_read_data(disk) < 0 ||
             sk_disk_smart_parse_attributes(disk, collect, &list) < 0)
        status = statusOfErrno(errno);
    sk_disk_free(disk);
    return status;
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetDiskDriveCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(drives().size());
        return OK;
    });
}

uint32_t TolviGetDiskDriveList(uint32_t, DiskDriveRecord *records, int32_t count) {
    return guarded([&] {
        // With no room for records the call succeeds and writes nothing.
        if (!records || count <= 0) return OK;
        std::vector<Listed> list = drives();
        // Stops at the shorter of the list and the caller's array; records beyond the list are not
        // touched.
        for (size_t i = 0; i < list.size() && i < static_cast<size_t>(count); i++) {
            DiskDriveRecord &r = records[i];
            r = DiskDriveRecord{};
            copyText(r.name, list[i].name);
            // A drive that was not found still takes up its place, with its name alone and a size
            // of 0, so the numbering holds.
            if (list[i].discovered < 0) continue;
            std::string folder = kBlock + list[i].id;
            // The kernel's own attributes come first; udev's record is asked only when they are
            // missing or empty.
            std::string model = firstAttr(folder + "/device", {"model"});
            if (model.empty()) model = udevValue(folder, "ID_MODEL");
            copyText(r.model, model);
            std::string serial = firstAttr(folder, {"serial", "device/serial"});
            if (serial.empty()) serial = udevValue(folder, "ID_SERIAL_SHORT");
            copyText(r.diskSerialNumber, serial);
            int64_t sectors = 0;
            readInt(folder + "/size", sectors);
            r.size = kib(sectors);
        }
        return OK;
    });
}

// Both partition functions build their answer here, so the count and the list follow the same
// rules. Each call scans again, and a partition or mount that changes in between shows up in the
// later one.
static std::vector<DiskPartitionRecord> partitions() {
    std::vector<DiskPartitionRecord> list;
    std::vector<Mount> mounted = mounts();
    for (const Listed &drive : drives()) {
        if (drive.discovered < 0) continue;
        std::string folder = kBlock + drive.id + "/";
        // Partitions are subfolders that carry the drive's name in front, such as sda1 under sda.
        for (const std::string &name : listFolder(folder, drive.id)) {
            // Only a real partition's folder has this file.
            if (!exists(folder + name + "/partition")) continue;
            DiskPartitionRecord r{};
            copyText(r.name, name);
            int64_t sectors = 0;
            readInt(folder + name + "/size", sectors);
            r.partitionSize = kib(sectors);
            std::string type;
            for (const Mount &m : mounted) {
                // Compares the device path as the mount table spells it.
                if (m.device != "/dev/" + name) continue;
                type = m.type;
                // f_bavail leaves out the blocks reserved for root. The product is formed in 64
                // bits before it is divided down to KiB, and if statvfs fails the free space stays
                // 0.
                struct statvfs fs {};
                if (statvfs(m.point.c_str(), &fs) == 0)
                    r.freeSpace = static_cast<uint32_t>(std::min<unsigned long long>(
                        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize / 1024,
                        UINT32_MAX));
                // One mount is enough, since further mounts of the same partition show the same
                // file system.
                break;
            }
            // A partition that is not mounted can still get its type from udev, while its free
            // space stays 0.
            if (type.empty()) type = udevValue(folder + name, "ID_FS_TYPE");
            copyText(r.fsType, type);
            list.push_back(r);
        }
    }
    return list;
}

uint32_t TolviGetDiskDrivePartitionCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(partitions().size());
        return OK;
    });
}

uint32_t TolviGetDiskDrivePartitionList(uint32_t, DiskPartitionRecord *records, int32_t count) {
    return guarded([&] {
        if (!records || count <= 0) return OK;
        std::vector<DiskPartitionRecord> list = partitions();
        // The smaller of the two sizes limits the copy, so a short array gets the first partitions
        // only.
        std::copy_n(list.begin(), std::min(list.size(), static_cast<size_t>(count)), records);
        return OK;
    });
}

uint32_t TolviGetDiskDriveSMARTAttrCount(uint32_t, int32_t diskNr, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        SmartList list;
        // Counting reads the drive's attributes in full, so it takes as long as fetching them and
        // can fail in the same ways.
        if (uint32_t status = smartOf(diskNr, list)) return status;
        *count = static_cast<int32_t>(list.attrs.size());
        return OK;
    });
}

uint32_t TolviGetDiskDriveSMARTAttrs(uint32_t, int32_t diskNr, SmartAttributeRecord *attrs,
                                     int32_t count) {
    return guarded([&] {
        SmartList list;
        if (uint32_t status = smartOf(diskNr, list)) return status;
        // Checked after the drive has been read, so a call without a buffer still tells whether
        // the drive has SMART.
        if (attrs && count > 0)
            std::copy_n(list.attrs.begin(), std::min(list.attrs.size(), static_cast<size_t>(count)),
                        attrs);
        return OK;
    });
}

}  // extern "C"
