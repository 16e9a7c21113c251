// The simulated user storage areas: numbered blocks of bytes, each kept in a
// file of its own so that what a client writes survives a restart.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "sim.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Upper bound given to readInteger for an area's size. 16777216 fits in int32_t, which
// storageCount's sibling storageSize relies on when it narrows the size.
constexpr int64_t kMaxAreaSize = 16 * 1024 * 1024;

struct Area {
    std::vector<uint8_t> bytes;
    fs::path file;  // empty when the area lives in memory only
};

// An area's position in the vector is its number. load() empties and refills the vector, so an
// Area pointer must not be kept across a load.
struct StorageState {
    std::vector<Area> areas;
} state;

const char *const kDemo = R"({
  "storage": {
    "folder": "storage",
    "areas": [
      {"size": 4096, "content": "VE9MVkkgZGVtbyBib2FyZCB1c2VyIHN0b3JhZ2UA"},
      {"size": 1024}
    ]
  }
})";

// The number in the name is the position in the "areas" list: the second entry gets area1.bin.
// Reordering the list in the board description therefore gives each moved area the file of
// another.
fs::path areaFile(const fs::path &folder, size_t nr) {
    return folder / ("area" + std::to_string(nr) + ".bin");
}

// The file's bytes over the start of the area; a longer file is cut to the
// area's size, a shorter one leaves the rest zero.
bool readAreaFile(Area &area, std::string &problem) {
    std::error_code ec;
    // A missing file is no problem: the area keeps the content that load() put there, and the file
    // appears with the first write.
    if (!fs::exists(area.file, ec)) return true;
    std::ifstream in(area.file, std::ios::binary);
    // A directory can be opened for reading on Linux, so the open alone does not show that the
    // path is a regular file.
    if (!in || fs::is_directory(area.file, ec)) {
        problem = "cannot read " + area.file.string();
        return false;
    }
    // Removes the configured content first. Without this, a 10-byte file in a 4096-byte area would
    // be followed by leftovers of that content instead of 4086 zeros.
    std::fill(area.bytes.begin(), area.bytes.end(), 0);
    in.read(reinterpret_cast<char *>(area.bytes.data()),
            static_cast<std::streamsize>(area.bytes.size()));
    // A file shorter than the area sets eofbit and failbit, which is accepted here; badbit alone
    // marks a real read error.
    if (in.bad()) {
        problem = "cannot read " + area.file.string();
        return false;
    }
    return true;
}

// The whole area replaces its file at once: a crash leaves either the old file
// or the new one, never half of one.
bool saveArea(const Area &area) {
    // The result of creating the folder is not looked at: if the folder is still absent, the write
    // below fails and reports it.
    std::error_code ec;
    fs::create_directories(area.file.parent_path(), ec);
    int error =
        tolvi::writeFileAtomically(area.file.string(), area.bytes.data(), area.bytes.size(), 0644);
    if (error != 0) {
        std::fprintf(stderr, "tolvice: storage %s: %s\n", area.file.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

// Starts from an empty state, so nothing of an earlier board remains, and a board without
// "storage" has no areas. For each area the configured content goes in first and the file is read
// over it, so saved bytes win over the description.
void load(json_t *board, BoardErrors &errors) {
    state = {};
    json_t *storage = json_object_get(board, "storage");
    if (!storage) return;
    if (!json_is_object(storage)) return errors.add("storage", "expected an object");

    fs::path folder;
    json_t *folderValue = json_object_get(storage, "folder");
    // An empty string, like null or a missing member, adds no error and leaves `folder` empty,
    // which keeps the areas in memory only.
    if (json_is_string(folderValue) && *json_string_value(folderValue)) {
        std::error_code ec;
        // Made absolute once, so a later change of the working directory does not move the files.
        folder = fs::absolute(json_string_value(folderValue), ec);
    } else if (folderValue && !json_is_null(folderValue) && !json_is_string(folderValue)) {
        errors.add("storage.folder", "expected a string or null");
    }

    json_t *areas = readArray(storage, "areas", "storage", errors);
    for (size_t k = 0; k < json_array_size(areas); k++) {
        std::string path = "storage.areas[" + std::to_string(k) + "]";
        json_t *member = json_array_get(areas, k);
        // Added before the entry is checked: a malformed entry still takes its number, as an area
        // of size 0, and the areas after it keep theirs. The reference holds for this pass only,
        // since the next emplace_back may move the elements.
        Area &area = state.areas.emplace_back();
        if (!json_is_object(member)) {
            errors.add(path, "expected an object");
            continue;
        }
        area.bytes.resize(
            static_cast<size_t>(readInteger(member, "size", 0, 0, kMaxAreaSize, path, errors)));
        std::vector<uint8_t> content;
        if (readBytes(member, "content", content, path, errors)) {
            // Content that is too long is reported and not cut; the area then stays zero from the
            // resize above.
            if (content.size() > area.bytes.size())
                errors.add(path + ".content", "longer than the area");
            else
                std::copy(content.begin(), content.end(), area.bytes.begin());
        }
        if (folder.empty()) continue;
        area.file = areaFile(folder, k);
        tolvi::removeStaleTemporaries(area.file.string());
        std::string problem;
        if (!readAreaFile(area, problem)) errors.add(path, problem.c_str());
    }
}

// The area that `nr` names, when the run fits inside it.
uint32_t findRun(int32_t nr, int32_t offset, int32_t length, Area *&area) {
    area = deviceAt(state.areas, nr);
    if (!area) return SIM_NO_DEVICE;
    // Added in 64 bits, because offset 2147483647 with length 1 would overflow int32_t. A run may
    // end exactly at the area's end: in 1024 bytes, offset 1000 takes length 24 but not 25.
    if (offset < 0 || length < 0 ||
        int64_t{offset} + int64_t{length} > static_cast<int64_t>(area->bytes.size()))
        return SIM_BAD_VALUE;
    return 0;
}

uint32_t storageCount(int32_t *count) {
    *count = static_cast<int32_t>(state.areas.size());
    return 0;
}

uint32_t storageSize(int32_t nr, int32_t *size) {
    const Area *area = deviceAt(state.areas, nr);
    if (!area) return SIM_NO_DEVICE;
    *size = static_cast<int32_t>(area->bytes.size());
    return 0;
}

uint32_t storageRead(int32_t nr, int32_t offset, uint8_t *data, int32_t length) {
    Area *area = nullptr;
    if (uint32_t status = findRun(nr, offset, length, area)) return status;
    // Tested before the buffer, so a null pointer is fine when no bytes are to move; a bad area
    // number or offset is still refused.
    if (length == 0) return 0;
    if (!data) return SIM_NO_BUFFER;
    std::memcpy(data, area->bytes.data() + offset, static_cast<size_t>(length));
    return 0;
}

uint32_t storageWrite(int32_t nr, int32_t offset, const uint8_t *data, int32_t length) {
    Area *area = nullptr;
    if (uint32_t status = findRun(nr, offset, length, area)) return status;
    if (length == 0) return 0;
    if (!data) return SIM_NO_BUFFER;
    uint8_t *run = area->bytes.data() + offset;
    // Kept so that a failed save can be undone in memory.
    std::vector<uint8_t> before(run, run + length);
    std::memcpy(run, data, static_cast<size_t>(length));
    // Even a one-byte write saves the whole area. An area without a file is done after the copy.
    if (!area->file.empty() && !saveArea(*area)) {
        // Memory keeps what the file keeps.
        std::copy(before.begin(), before.end(), run);
        return SIM_WRITE_FAILED;
    }
    return 0;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration lets other
// source files refer to it.
extern const SimFamily storageFamily;
const SimFamily storageFamily{kDemo, load};

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetStorageCount(uint32_t zero, int32_t *count) {
    return enter<storageCount>(__func__, {In, Out}, zero, count);
}

uint32_t TolviGetStorageSize(uint32_t zero, int32_t storageNr, int32_t *size) {
    return enter<storageSize>(__func__, {In, In, Out}, zero, storageNr, size);
}

uint32_t TolviStorageRead(uint32_t zero, int32_t storageNr, int32_t offset, uint8_t *data,
                          int32_t length) {
    // One descriptor for each argument in order. The 4 in Read(4) is the index, counted from
    // `zero` as 0, of the argument that holds the buffer's length.
    return enter<storageRead>(__func__, {In, In, In, Read(4), In}, zero, storageNr, offset, data,
                              length);
}

uint32_t TolviStorageWrite(uint32_t zero, int32_t storageNr, int32_t offset, const uint8_t *data,
                           int32_t length) {
    return enter<storageWrite>(__func__, {In, In, In, Write(4), In}, zero, storageNr, offset, data,
                               length);
}

}  // extern "C"
