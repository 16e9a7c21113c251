// CPU, memory and performance: /proc/cpuinfo and the CPU topology and cache
// folders, cpufreq (clocks, the governors as performance states, the
// frequency limit as the performance percentage), /proc/meminfo, and the
// memory devices of the SMBIOS tables.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "linux_lib.h"
#include "smbios.h"

namespace tlx {
namespace {

const std::string kCpu = "/sys/devices/system/cpu/";
// Values are read from CPU 0 on behalf of the whole machine, whereas writes go to every policy
// through writePolicies.
const std::string kCpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";

// This family takes no keys from the board description, so the list holds just its terminator and
// there are no init or release functions.
const char *const kMembers[] = {nullptr};

TLX_FAMILY(cpuMemory, {"CPU and memory", kMembers, nullptr, nullptr});

// The value of "key : value" lines of /proc/cpuinfo, every occurrence.
std::vector<std::string> cpuinfoValues(const std::string &cpuinfo, const std::string &key) {
    std::vector<std::string> values;
    size_t pos = 0;
    while (pos < cpuinfo.size()) {
        size_t end = cpuinfo.find('\n', pos);
        // A last line without a newline still counts.
        if (end == std::string::npos) end = cpuinfo.size();
        std::string line = cpuinfo.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The kernel pads names with tabs before the colon. They are stripped so that the
        // comparison can be exact: the key "cpu" must not match a "cpu MHz" line.
        std::string name = line.substr(0, colon);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (name != key) continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        // An empty value is kept as "", so the size of the result is the number of matching lines.
        // TolviGetCpuInfo relies on that when it counts "processor" lines.
        values.push_back(start == std::string::npos ? "" : line.substr(start));
    }
    return values;
}

// Cache size in KB of `level` ("Data" or "Unified" for level 1).
int32_t cacheKb(int level) {
    std::string folder = kCpu + "cpu0/cache/";
    for (const std::string &index : listFolder(folder, "index")) {
        int64_t found;
        std::string type, size;
        if (readInt(folder + index + "/level", found) != OK || found != level) continue;
        readAttr(folder + index + "/type", type);
        // Level 1 is usually split in two; skipping the instruction half makes the data cache the
        // one that is reported.
        if (type == "Instruction") continue;
        if (readAttr(folder + index + "/size", size) != OK) continue;
        long kb = std::strtol(size.c_str(), nullptr, 10);
        // strtol stops at the unit letter: "512K" stays 512, while "2M" becomes 2 * 1024 = 2048.
        if (!size.empty() && size.back() == 'M') kb *= 1024;
        return static_cast<int32_t>(kb);
    }
    // 0 stands for a level that CPU 0 does not list or whose size cannot be read.
    return 0;
}

// Keeps "cpu" followed by digits only, so "cpu12" passes and "cpufreq" or "cpuidle" does not. The
// length test is needed because a bare "cpu" has no character after position 3 that could fail the
// digit test. Offline CPUs may be among the names; TolviGetCpuInfo sorts them out by their
// topology folder.
std::vector<std::string> cpus() {
    std::vector<std::string> list;
    for (const std::string &name : listFolder(kCpu, "cpu"))
        if (name.size() > 3 && name.find_first_not_of("0123456789", 3) == std::string::npos)
            list.push_back(name);
    return list;
}

// The policies that cpufreq controls: one per group of CPUs that share a clock.
std::vector<std::string> policies() {
    std::vector<std::string> list;
    for (const std::string &name : listFolder(kCpu + "cpufreq", "policy"))
        list.push_back(kCpu + "cpufreq/" + name + "/");
    // Falls back to CPU 0's own folder when there are no policy folders. An empty result means
    // that there is no cpufreq, which writePolicies turns into NO_DEVICE.
    if (list.empty() && exists(kCpufreq)) list.push_back(kCpufreq);
    return list;
}

// The cpufreq files hold kHz, so callers divide by 1000 for MHz and by 1e6 for GHz.
uint32_t readKhz(const std::string &file, int64_t &khz) {
    return readInt(file, khz);
}

// Splits the space-separated list of governors. A governor's position in it is the state number
// that the four performance state functions share. Each call reads the list again, so a number is
// only meaningful while the kernel's list stays the same.
std::vector<std::string> governors() {
    std::string text;
    std::vector<std::string> list;
    if (readAttr(kCpufreq + "scaling_available_governors", text) != OK) return list;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(' ', pos);
        // Only spaces are left, as after a trailing one; without this check an empty name would
        // follow.
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        list.push_back(text.substr(start, end - start));
        pos = end;
    }
    // The mask of TolviPerformanceStateCaps has 32 bits, so a state above 31 could not be shown
    // there.
    if (list.size() > 32) list.resize(32);
    return list;
}

// Writes `text` to `attribute` of every cpufreq policy.
uint32_t writePolicies(const std::string &attribute, const std::string &text) {
    std::vector<std::string> list = policies();
    if (list.empty()) return NO_DEVICE;
    // The first failure ends the loop; policies written before it keep the new value.
    for (const std::string &policy : list)
        if (uint32_t status = writeAttr(policy + attribute, text)) return status;
    return OK;
}

// Accepts the key only at the start of a line, so that "Cached" does not match inside
// "SwapCached". The first line has no newline before it and is therefore compared separately; for
// the others pos++ steps over the newline. On NO_DEVICE kb is not written.
uint32_t meminfoKb(const std::string &meminfo, const char *key, int64_t &kb) {
    std::string prefix = std::string(key) + ":";
    size_t pos = meminfo.find("\n" + prefix);
    if (meminfo.compare(0, prefix.size(), prefix) == 0)
        pos = 0;
    else if (pos != std::string::npos)
        pos++;
    else
        return NO_DEVICE;
    // strtoll skips the padding before the number and stops at the unit after it.
    kb = std::strtoll(meminfo.c_str() + pos + prefix.size(), nullptr, 10);
    return OK;
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

uint32_t TolviGetCpuInfo(uint32_t, CpuInfoRecord *info) {
    return guarded([&] {
        if (!info) return NO_BUFFER;
        std::string cpuinfo;
        if (int error = readFile("/proc/cpuinfo", cpuinfo)) return statusOfErrno(error);
        CpuInfoRecord record{};
        std::string name;
        // The name's key differs between architectures. The keys are tried in this order and the
        // first one with a non-empty value wins; if none has one, the name stays empty.
        for (const char *key : {"model name", "Hardware", "Processor", "cpu model", "cpu"}) {
            std::vector<std::string> values = cpuinfoValues(cpuinfo, key);
            if (!values.empty() && !values.front().empty()) {
                name = values.front();
                break;
            }
        }
        copyText(record.cpuName, name);
        std::set<int64_t> packages;
        // A core id is unique only within its package, so pairs are counted: two packages with
        // cores 0 to 3 each make 8 cores, not 4. Hyper-threads share a pair and add nothing to the
        // set.
        std::set<std::pair<int64_t, int64_t>> cores;
        int32_t threads = 0;
        for (const std::string &cpu : cpus()) {
            std::string topology = kCpu + cpu + "/topology/";
            // The core number starts as the running thread count, which differs for each CPU
            // counted so far.
            int64_t package = 0, core = threads;
            if (!exists(topology)) continue;  // offline
            readInt(topology + "physical_package_id", package);
            readInt(topology + "core_id", core);
            packages.insert(package);
            cores.insert({package, core});
            threads++;
        }
        // No CPU had a topology folder, so the "processor" lines are counted instead. The sets are
        // empty in that case, which makes the core count equal to the thread count and the package
        // count 1.
        if (threads == 0)
            threads = static_cast<int32_t>(cpuinfoValues(cpuinfo, "processor").size());
        record.cpuCount = static_cast<int32_t>(std::max<size_t>(packages.size(), 1));
        record.cpuCoreCount = cores.empty() ? threads : static_cast<int32_t>(cores.size());
        record.cpuThreadCount = threads;
        int64_t khz;
        if (readKhz(kCpufreq + "cpuinfo_max_freq", khz) == OK) {
            // From kHz to GHz: 3600000 becomes 3.6.
            record.cpuMaxCoreSpeed = static_cast<float>(static_cast<double>(khz) / 1e6);
        } else {
            // Without cpufreq the kernel reports each CPU's clock in MHz.
            double mhz = 0;
            // CPUs may run at different clocks at this moment, so the highest one is taken.
            for (const std::string &value : cpuinfoValues(cpuinfo, "cpu MHz"))
                mhz = std::max(mhz, std::strtod(value.c_str(), nullptr));
            record.cpuMaxCoreSpeed = static_cast<float>(mhz / 1000.0);
        }
        record.fsbSpeed = 0;  // Linux does not show the bus clock
        record.l1Cache = cacheKb(1);
        record.l2Cache = cacheKb(2);
        record.l3Cache = cacheKb(3);
        *info = record;
        return OK;
    });
}

uint32_t TolviGetCpuFreq(uint32_t, int8_t freqType, int32_t *frequency) {
    return guarded([&] {
        if (!frequency) return NO_BUFFER;
        // Types: 0 the core clock now, 1 the highest, 2 the lowest, in MHz.
        const char *files[] = {"scaling_cur_freq", "cpuinfo_max_freq", "cpuinfo_min_freq"};
        // Must come before the lookup, because freqType indexes the three file names.
        if (freqType < 0 || freqType > 2) return NO_DEVICE;
        int64_t khz;
        uint32_t status = readKhz(kCpufreq + files[freqType], khz);
        if (status == OK) {
            *frequency = static_cast<int32_t>(std::lround(static_cast<double>(khz) / 1000.0));
            return OK;
        }
        // Only the current clock has a second source, since the "cpu MHz" lines do not give the
        // limits. The first line is used, and if there is none the cpufreq status is returned.
        if (freqType != 0) return status;
        std::string cpuinfo;
        if (int error = readFile("/proc/cpuinfo", cpuinfo)) return statusOfErrno(error);
        std::vector<std::string> mhz = cpuinfoValues(cpuinfo, "cpu MHz");
        if (mhz.empty()) return status;
        *frequency = static_cast<int32_t>(std::lround(std::strtod(mhz.front().c_str(), nullptr)));
        return OK;
    });
}

uint32_t TolviGetCpuPerformance(uint32_t, int8_t *percentage) {
    return guarded([&] {
        if (!percentage) return NO_BUFFER;
        int64_t limit, max;
        if (uint32_t status = readKhz(kCpufreq + "scaling_max_freq", limit)) return status;
        if (uint32_t status = readKhz(kCpufreq + "cpuinfo_max_freq", max)) return status;
        // Guards the division below. The result is rounded and held to 0 through 100, so it fits
        // the 8-bit output: a limit of 1800000 kHz with a maximum of 3600000 gives 50.
        if (max <= 0) return KERNEL_ERROR;
        *percentage = static_cast<int8_t>(std::clamp<int64_t>(
            std::llround(static_cast<double>(limit) * 100.0 / static_cast<double>(max)), 0, 100));
        return OK;
    });
}

uint32_t TolviSetCpuPerformance(uint32_t, int8_t percentage) {
    return guarded([&] {
        if (percentage < 0 || percentage > 100) return BAD_VALUE;
        // The maximum is required to work out the limit, while the minimum is optional: at 0 it
        // does not raise the limit.
        int64_t max, min = 0;
        if (uint32_t status = readKhz(kCpufreq + "cpuinfo_max_freq", max)) return status;
        readKhz(kCpufreq + "cpuinfo_min_freq", min);
        // The limit never goes below the lowest clock the CPU has.
        int64_t limit = std::max(min, max * percentage / 100);
        // With a range of 800000 to 3600000 kHz, 50 percent writes 1800000, whereas 10 percent
        // would be 360000 and is raised to 800000. That limit reads back as 22 percent, so a
        // caller should not expect the exact value it set.
        return writePolicies("scaling_max_freq", std::to_string(limit));
    });
}

uint32_t TolviGetMemoryInfo(uint32_t, MemoryInfoRecord *info) {
    return guarded([&] {
        if (!info) return NO_BUFFER;
        std::string meminfo;
        if (int error = readFile("/proc/meminfo", meminfo)) return statusOfErrno(error);
        int64_t total, available;
        if (meminfoKb(meminfo, "MemTotal", total) != OK) return KERNEL_ERROR;
        // MemAvailable includes cache that the kernel can give back, so it is the better figure
        // for free memory; kernels that do not report it leave MemFree.
        if (meminfoKb(meminfo, "MemAvailable", available) != OK &&
            meminfoKb(meminfo, "MemFree", available) != OK)
            return KERNEL_ERROR;
        MemoryInfoRecord record{};
        // From KiB to MiB, rounded down: 16303428 becomes 15921.
        record.memTotal = static_cast<int32_t>(total / 1024);
        record.memFree = static_cast<int32_t>(available / 1024);
        std::vector<MemoryModule> modules;
        // The tables are optional here. If they cannot be read, or no module has a speed, the call
        // still succeeds with speed and type left empty. Otherwise the first module with a speed
        // speaks for all of them.
        if (readMemoryModules(modules) == OK)
            for (const MemoryModule &module : modules)
                if (module.speed > 0) {
                    record.memSpeed = module.speed;
                    copyText(record.memType, module.type);
                    break;
                }
        *info = record;
        return OK;
    });
}

uint32_t TolviGetMemoryModuleCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        std::vector<MemoryModule> modules;
        if (uint32_t status = readMemoryModules(modules)) return status;
        *count = static_cast<int32_t>(modules.size());
        return OK;
    });
}

uint32_t TolviGetMemoryModuleInfo(uint32_t, int8_t moduleNr, MemoryModuleRecord *module) {
    return guarded([&] {
        if (!module) return NO_BUFFER;
        std::vector<MemoryModule> modules;
        if (uint32_t status = readMemoryModules(modules)) return status;
        // Modules are numbered from 0 in the order readMemoryModules lists them. The negative
        // check also protects the cast to size_t below.
        if (moduleNr < 0 || moduleNr >= static_cast<int>(modules.size())) return NO_DEVICE;
        const MemoryModule &m = modules[static_cast<size_t>(moduleNr)];
        MemoryModuleRecord record{};
        record.moduleSize = m.sizeMb;
        copyText(record.manufacturer, m.manufacturer);
        copyText(record.partNumber, m.partNumber);
        copyText(record.serialNumber, m.serialNumber);
        *module = record;
        return OK;
    });
}

uint32_t TolviPerformanceStateCaps(uint32_t, uint32_t *statesMask) {
    return guarded([&] {
        if (!statesMask) return NO_BUFFER;
        // Bit n stands for governor n, so three governors give the mask 7. A full list of 32 is
        // handled apart because shifting a 32-bit value by 32 is undefined.
        std::vector<std::string> list = governors();
        if (list.empty()) return NO_DEVICE;
        *statesMask = list.size() >= 32 ? 0xFFFFFFFFu : (1u << list.size()) - 1;
        return OK;
    });
}

uint32_t TolviGetPerformanceState(uint32_t, uint32_t *state) {
    return guarded([&] {
        if (!state) return NO_BUFFER;
        std::vector<std::string> list = governors();
        if (list.empty()) return NO_DEVICE;
        std::string current;
        if (uint32_t status = readAttr(kCpufreq + "scaling_governor", current)) return status;
        auto it = std::find(list.begin(), list.end(), current);
        // The active governor can be absent from the list, for instance if it was cut off at 32
        // entries; it then has no state number to report.
        if (it == list.end()) return KERNEL_ERROR;
        *state = static_cast<uint32_t>(it - list.begin());
        return OK;
    });
}

uint32_t TolviSetPerformanceState(uint32_t, uint32_t state) {
    return guarded([&] {
        std::vector<std::string> list = governors();
        // The state is unsigned, so this one test covers the whole range, and an empty list
        // refuses every state.
        if (state >= list.size()) return NO_DEVICE;
        return writePolicies("scaling_governor", list[state]);
    });
}

uint32_t TolviGetPerformanceStateDescription(uint32_t, uint32_t state, uint8_t *description) {
    return guarded([&] {
        if (!description) return NO_BUFFER;
        std::vector<std::string> list = governors();
        if (state >= list.size()) return NO_DEVICE;
        std::string text = "cpufreq governor " + list[state];
        // Longer text is cut to leave room for the terminator. The caller's buffer must hold
        // TOLVI_TEXT_FIELD_SIZE bytes, as its size is not passed.
        size_t n = std::min<size_t>(text.size(), TOLVI_TEXT_FIELD_SIZE - 1);
        std::memcpy(description, text.data(), n);
        description[n] = 0;
        return OK;
    });
}

}  // extern "C"
