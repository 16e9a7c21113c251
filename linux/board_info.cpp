// Library version, board identification (DMI, or the device tree's model on
// boards without firmware tables), the boot counter, the up-time and the
// chassis intrusion alarm of a hwmon chip.
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>

#include "atomic_file.h"
#include "hwmon.h"

namespace tlx {
namespace {

// Ends in a slash because the file names in kFields are appended to it directly.
const char *const kDmi = "/sys/class/dmi/id/";

// Filled by init and countBoot, read by the exported functions below and put back to these
// defaults by release. The defaults are meaningful: until countBoot succeeds the boot counter
// answers NO_DEVICE, and an empty alarm path makes both intrusion functions answer the same.
struct BoardInfoState {
    BoardInfoRecord overrides{};  // fields the board description gives
    // One flag per row of kFields, in the same order, so its size has to follow that table.
    bool overridden[6] = {};
    int64_t bootCount = -1;
    uint32_t bootStatus = NO_DEVICE;  // of the boot counter's file
    std::string intrusion;            // the alarm file, "" for none
} state;

// The top-level keys that init reads from the board description; nullptr ends the list.
const char *const kMembers[] = {"boardInfo", "intrusion", nullptr};

// The record's fields with their DMI files.
struct InfoField {
    const char *member;
    const char *dmi;
    const char *fallback;  // when the board's file is empty (some firmware keeps only system_*)
};
// The row order is shared with fieldOf and with the overridden flags, and TolviGetBoardInfo treats
// row 1 as the board name. Moving or adding a row means changing those places too.
const InfoField kFields[] = {
    {"boardManufacturer", "board_vendor", "sys_vendor"},
    {"boardName", "board_name", "product_name"},
    {"boardVersion", "board_version", "product_version"},
    {"boardSerialNumber", "board_serial", "product_serial"},
    {"biosVersion", "bios_version", nullptr},
    {"biosDate", "bios_date", nullptr},
};

// Maps row i of kFields to the matching member of the record. There is no bounds check, so i must
// stay below 6, and the pointer leads into the record itself, which has to outlive it.
char *fieldOf(BoardInfoRecord &record, size_t i) {
    char *fields[] = {record.boardManufacturer, record.boardName,   record.boardVersion,
                      record.boardSerialNumber, record.biosVersion, record.biosDate};
    return fields[i];
}

// Counts this boot once: the count and the kernel's boot id of the last count
// are kept in the state folder, replaced whole.
void countBoot() {
    // The kernel draws a new id at each boot and keeps it until the next one, so comparing ids
    // tells a new boot from a mere restart of the program.
    std::string bootId;
    if (readAttr("/proc/sys/kernel/random/boot_id", bootId) != OK) {
        state.bootStatus = NO_DEVICE;
        return;
    }
    std::string file = stateFolder() + "/boot-counter", content;
    tolvi::removeStaleTemporaries(file);
    // When the file cannot be read, the count stays 0 and the last id empty, so this boot is
    // stored as number 1.
    int64_t count = 0;
    std::string lastId;
    if (readFile(file, content, 4096) == 0) {
        char id[64] = "";
        long long parsed = 0;
        // One parsed item is enough: a file with only "41" keeps its count, and because the id is
        // then empty this boot becomes 42. Text without a leading number starts again from 0. The
        // width of 63 leaves room for the terminator in id.
        if (std::sscanf(content.c_str(), "%lld %63s", &parsed, id) >= 1) count = parsed;
        lastId = id;
    }
    // With an unchanged id the file is not written, and the stored count is reported as it is.
    if (lastId != bootId) {
        count++;
        std::error_code ec;
        // The error code is ignored here, since a folder that could not be made shows up as a
        // failure of the write below.
        std::filesystem::create_directories(stateFolder(), ec);
        std::string text = std::to_string(count) + " " + bootId + "\n";
        if (int error = tolvi::writeFileAtomically(file, text.data(), text.size(), 0644)) {
            warn("boot counter " + file + ": " + std::strerror(error));
            state.bootStatus = WRITE_FAILED;
            return;
        }
    }
    // Reached only when the count was read for this very boot or has just been stored, so a count
    // that failed to reach the disk is never reported.
    state.bootCount = count;
    state.bootStatus = OK;
}

void init(json_t *board, BoardErrors &errors) {
    if (json_t *info = readObject(board, "boardInfo", "", errors)) {
        for (size_t i = 0; i < std::size(kFields); i++) {
            std::string text;
            if (readString(info, kFields[i].member, text, "boardInfo", errors)) {
                // fieldOf gives a plain char pointer; the cast restores the array type, and with
                // it the size that copyText works with.
                copyText(*reinterpret_cast<TolviText *>(fieldOf(state.overrides, i)), text);
                state.overridden[i] = true;
            }
        }
    }
    std::vector<Discovered> alarms;
    for (const HwmonChip &chip : hwmonChips())
        for (const std::string &channel : hwmonChannels(chip, "intrusion", "alarm"))
            alarms.push_back(
                {chip.id + "/" + channel, channel, chip.folder + "/" + channel + "_alarm"});
    std::string id;
    if (readString(board, "intrusion", id, "", errors)) {
        // The configured id has the form chip/channel and must match exactly. An unknown one
        // leaves the path empty instead of falling back to another chip's alarm.
        for (const Discovered &alarm : alarms)
            if (alarm.id == id) state.intrusion = alarm.path;
        if (state.intrusion.empty()) warn("intrusion: \"" + id + "\" is not on this board");
    } else if (!alarms.empty()) {
        // Without a setting, the first alarm found is used.
        state.intrusion = alarms.front().path;
    }
}

void release() {
    state = {};
}

TLX_FAMILY(boardInfo, {"board information", kMembers, init, release, countBoot});

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetLibVersion(uint32_t, LibVersionRecord *version) {
    return guarded([&] {
        if (!version) return NO_BUFFER;
        utsname name{};
        uname(&name);
        copyText(version->versionText,
                 std::string("TOLVIce for Linux 1.0.0 on ") + name.sysname + " " + name.release);
        version->version = 0x10000;
        return OK;
    });
}

uint32_t TolviGetBoardInfo(uint32_t, BoardInfoRecord *info) {
    return guarded([&] {
        if (!info) return NO_BUFFER;
        BoardInfoRecord record{};
        // Stays false only if no field has an override and neither DMI nor the device tree gave
        // any text; the call then answers NO_DEVICE and leaves the caller's record alone.
        bool known = false;
        std::string model;
        // Boards without firmware tables name themselves in the device tree.
        bool tree = readAttr("/proc/device-tree/model", model) == OK;
        while (!model.empty() && model.back() == '\0') model.pop_back();
        for (size_t i = 0; i < std::size(kFields); i++) {
            TolviText &field = *reinterpret_cast<TolviText *>(fieldOf(record, i));
            std::string text;
            // An override wins before any DMI file is read, and its whole field is copied,
            // terminator included.
            if (state.overridden[i]) {
                std::memcpy(field, fieldOf(state.overrides, i), sizeof field);
                known = true;
                continue;
            }
            // An unreadable file and an empty one are treated alike: board_vendor leads to
            // sys_vendor, for example. The two BIOS rows have no second file to try.
            if ((readAttr(std::string(kDmi) + kFields[i].dmi, text) != OK || text.empty()) &&
                kFields[i].fallback)
                readAttr(std::string(kDmi) + kFields[i].fallback, text);
            // Row 1 is the board name, the only field the device tree's model can fill, and only
            // after both DMI files gave nothing.
            if (text.empty() && i == 1 && tree) text = model;
            if (!text.empty()) known = true;
            copyText(field, text);
        }
        if (!known) return NO_DEVICE;
        *info = record;
        return OK;
    });
}

uint32_t TolviGetBootCounter(uint32_t, int32_t *bootCount) {
    return guarded([&] {
        if (!bootCount) return NO_BUFFER;
        // Hands on the result of countBoot, so a failed write is reported here as WRITE_FAILED.
        if (state.bootStatus != OK) return state.bootStatus;
        *bootCount = static_cast<int32_t>(state.bootCount);
        return OK;
    });
}

uint32_t TolviSystemUpTime(uint32_t, int32_t *upTime) {
    return guarded([&] {
        if (!upTime) return NO_BUFFER;
        std::string text;
        if (uint32_t status = readAttr("/proc/uptime", text)) return status;
        char *end = nullptr;
        double seconds = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number. It stops at the
        // space after the first number, the seconds since boot, so the idle time that follows is
        // ignored.
        if (end == text.c_str() || seconds < 0) return KERNEL_ERROR;
        *upTime = static_cast<int32_t>(std::min(seconds, 2147483647.0));
        return OK;
    });
}

uint32_t TolviGetIntruderStatus(uint32_t, int32_t *status) {
    return guarded([&] {
        if (!status) return NO_BUFFER;
        if (state.intrusion.empty()) return NO_DEVICE;
        int64_t alarm;
        if (uint32_t result = readInt(state.intrusion, alarm)) return result;
        *status = alarm ? 1 : 0;
        return OK;
    });
}

uint32_t TolviResetIntruderStatus(uint32_t) {
    return guarded([&] {
        if (state.intrusion.empty()) return NO_DEVICE;
        // The hwmon interface clears the alarm when 0 is written.
        return writeAttr(state.intrusion, "0");
    });
}

}  // extern "C"
