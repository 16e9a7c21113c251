// User storage areas, as the board description maps them: a file in the
// state folder (storage/area<n>.bin, replaced whole at every write, as the
// simulated library keeps them), or a run of an nvmem device's bytes (an
// EEPROM under /sys/bus/nvmem/devices/<name>/nvmem).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "atomic_file.h"
#include "linux_lib.h"

namespace tlx {
namespace {

// Serves numbered byte areas to the exported calls, each area kept either in a file of its own or
// in a stretch of an nvmem device. Loading the board description fills the shared list of areas,
// and an area's place in that list is the number callers use. Reads and writes first have their
// run checked by findRun, then go to nvmemIo for a device or loadFile for a file. A device is
// changed in place, while a write to a file area loads the whole area, changes the run in memory
// and replaces the file.
constexpr int64_t kMaxAreaSize = 16 * 1024 * 1024;

// An entry that is an object gets one of the two paths, and a non-empty `nvmem` decides which way
// reads and writes go.
struct Area {
    int64_t size = 0;
    std::string file;   // a state-folder area
    std::string nvmem;  // or an nvmem device's file, from `offset` on
    // Added to the caller's offset on each access, so callers count from the start of the area,
    // not of the device.
    int64_t offset = 0;
};

struct StorageState {
    std::vector<Area> areas;
} state;

const char *const kMembers[] = {"storage", nullptr};

void init(json_t *board, BoardErrors &errors) {
    json_t *storage = readObject(board, "storage", "", errors);
    json_t *areas = storage ? readArray(storage, "areas", "storage", errors) : nullptr;
    // Without a "storage" member `areas` is null, for which json_array_size gives 0, so no area
    // exists.
    for (size_t i = 0; i < json_array_size(areas); i++) {
        std::string path = indexPath("storage.areas", i);
        json_t *member = json_array_get(areas, i);
        // Added before the entry is checked, so that a wrong entry still takes its number and the
        // areas after it keep theirs.
        Area &area = state.areas.emplace_back();
        if (!json_is_object(member)) {
            errors.add(path, "expected an object");
            continue;
        }
        // The upper bound keeps the size within the int32_t that TolviGetStorageSize reports, and
        // limits the memory loadFile takes at each call.
        if (!readInteger(member, "size", area.size, 0, kMaxAreaSize, path, errors))
            errors.add(path, "needs a \"size\"");
        std::string device;
        if (readString(member, "nvmem", device, path, errors)) {
            // The name becomes one part of a path, so a slash or a leading dot could make that
            // path lead somewhere other than a device's folder.
            if (device.empty() || device.find('/') != std::string::npos || device[0] == '.')
                errors.add(path + ".nvmem", "expected the name of an nvmem device");
            area.nvmem = "/sys/bus/nvmem/devices/" + device + "/nvmem";
            readInteger(member, "offset", area.offset, 0, INT32_MAX, path, errors);
        } else {
            // The number counts nvmem entries too: the third entry gets area2.bin whatever the
            // first two are. Reordering the list therefore gives areas other files.
            area.file = stateFolder() + "/storage/area" + std::to_string(i) + ".bin";
            tolvi::removeStaleTemporaries(area.file);
        }
    }
}

void release() {
    state = {};
}

TLX_FAMILY(storage, {"storage", kMembers, init, release});

// The area that `nr` names when the run fits inside it; `area` stays null for
// a run of no bytes, which moves nothing.
uint32_t findRun(int32_t nr, int32_t offset, int32_t length, const void *data, const Area *&area) {
    if (nr < 0 || nr >= static_cast<int32_t>(state.areas.size())) return NO_DEVICE;
    const Area &found = state.areas[static_cast<size_t>(nr)];
    // The sum is taken in 64 bits, since offset 2147483647 plus length 1 would overflow an
    // int32_t. In an area of 256 bytes, offset 250 with length 6 fits and length 7 is refused.
    if (offset < 0 || length < 0 || int64_t{offset} + length > found.size) return BAD_VALUE;
    // Tested before the buffer, so a run of no bytes may come with a null pointer, and may start
    // right at the area's end.
    if (length == 0) return OK;
    if (!data) return NO_BUFFER;
    area = &found;
    return OK;
}

// The whole area from its file: zero past the file's end.
uint32_t loadFile(const Area &area, std::vector<uint8_t> &bytes) {
    bytes.assign(static_cast<size_t>(area.size), 0);
    std::string content;
    int error = readFile(area.file, content, static_cast<size_t>(area.size));
    // An area that was never written has no file yet and reads as zeros.
    if (error == ENOENT) return OK;
    if (error) return statusOfErrno(error);
    std::copy(content.begin(), content.end(), bytes.begin());
    return OK;
}

// Moves the run in as many steps as the kernel needs, as pread and pwrite may handle fewer bytes
// than asked. The device is opened anew for each call.
uint32_t nvmemIo(const Area &area, int64_t offset, uint8_t *data, size_t length, bool write) {
    Fd file{open(area.nvmem.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC)};
    if (file.fd < 0) return statusOfErrno(errno);
    size_t done = 0;
    while (done < length) {
        // With an area at 256, a caller's offset of 16 and 10 bytes done, the next step starts at
        // device byte 282.
        off_t at = static_cast<off_t>(area.offset + offset + static_cast<int64_t>(done));
        ssize_t n = write ? pwrite(file.fd, data + done, length - done, at)
                          : pread(file.fd, data + done, length - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return write ? WRITE_FAILED : statusOfErrno(errno);
        // Init does not compare the area with the device's real size, so a run can pass findRun
        // and still end here. Bytes written by earlier steps stay written.
        if (n == 0) return BAD_VALUE;  // past the device's end
        done += static_cast<size_t>(n);
    }
    return OK;
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetStorageCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(state.areas.size());
        return OK;
    });
}

uint32_t TolviGetStorageSize(uint32_t, int32_t storageNr, int32_t *size) {
    return guarded([&] {
        if (!size) return NO_BUFFER;
        if (storageNr < 0 || storageNr >= static_cast<int32_t>(state.areas.size()))
            return NO_DEVICE;
        *size = static_cast<int32_t>(state.areas[static_cast<size_t>(storageNr)].size);
        return OK;
    });
}

uint32_t TolviStorageRead(uint32_t, int32_t storageNr, int32_t offset, uint8_t *data,
                          int32_t length) {
    return guarded([&] {
        const Area *area = nullptr;
        if (uint32_t status = findRun(storageNr, offset, length, data, area)) return status;
        if (!area) return OK;
        if (!area->nvmem.empty())
            return nvmemIo(*area, offset, data, static_cast<size_t>(length), false);
        std::vector<uint8_t> bytes;
        if (uint32_t status = loadFile(*area, bytes)) return status;
        // In range because loadFile makes `bytes` as long as the area and findRun has checked the
        // run against that same size.
        std::memcpy(data, bytes.data() + offset, static_cast<size_t>(length));
        return OK;
    });
}

uint32_t TolviStorageWrite(uint32_t, int32_t storageNr, int32_t offset, const uint8_t *data,
                           int32_t length) {
    return guarded([&] {
        const Area *area = nullptr;
        if (uint32_t status = findRun(storageNr, offset, length, data, area)) return status;
        if (!area) return OK;
        // The const_cast is sound because nvmemIo only reads from `data` when it writes to the
        // device.
        if (!area->nvmem.empty())
            return nvmemIo(*area, offset, const_cast<uint8_t *>(data), static_cast<size_t>(length),
                           true);
        std::vector<uint8_t> bytes;
        // A failed load must end the write here: going on would replace the bytes outside the run
        // with zeros.
        if (uint32_t status = loadFile(*area, bytes)) return status;
        std::memcpy(bytes.data() + offset, data, static_cast<size_t>(length));
        std::error_code ec;
        // The error code is not looked at, because a folder that is still missing makes the file
        // write below fail, which is reported.
        std::filesystem::create_directories(std::filesystem::path(area->file).parent_path(), ec);
        // A crash leaves the old file or the new one, never a mix.
        if (int error = tolvi::writeFileAtomically(area->file, bytes.data(), bytes.size(), 0600)) {
            warn("storage " + area->file + ": " + std::strerror(error));
            return WRITE_FAILED;
        }
        return OK;
    });
}

}  // extern "C"
