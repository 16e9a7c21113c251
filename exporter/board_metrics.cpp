/*
 * Reads a board's state in rounds of calls and turns the replies into metrics. The ask functions
 * only queue steps in Probe::next; collectBoardMetrics sends the queue as one round and then runs
 * each step's handler on its reply. A handler adds samples to the MetricSet or queues further
 * steps, such as the SMART attributes of a disk it found, which go out in the next round. This
 * goes on until a round queues nothing. Lists are first asked for with a guessed size, which saves
 * the count call when the guess is large enough.
 */
#include "board_metrics.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base64.h"
#include "board_client.h"
#include "smart_attributes.h"

namespace tolvi::exporter {
namespace {

// ---- the metrics ------------------------------------------------------------

constexpr MetricKind kProbeSuccess{
    "tolvi_probe_success", "gauge",
    "Whether the board answered every call of the probe (1) or not (0)."};
constexpr MetricKind kProbeDuration{"tolvi_probe_duration_seconds", "gauge",
                                    "How long the probe of the board took."};

// Info metrics carry their facts in the labels; the constant 1 is there because a sample needs a
// value.
constexpr MetricKind kLibraryInfo{"tolvi_library_info", "gauge",
                                  "The board's hardware access library; the value is always 1."};
constexpr MetricKind kBoots{"tolvi_boots_total", "counter", "Times the board has booted."};
constexpr MetricKind kUptime{"tolvi_uptime_seconds", "gauge", "Time since the board started."};
constexpr MetricKind kIntrusion{
    "tolvi_chassis_intrusion_detected", "gauge",
    "Whether the chassis intruder switch has tripped since its last reset."};
constexpr MetricKind kTemperature{"tolvi_temperature_celsius", "gauge",
                                  "Reading of a temperature sensor."};
constexpr MetricKind kVoltage{"tolvi_voltage_volts", "gauge", "Reading of a voltage sensor."};
constexpr MetricKind kFanSpeed{"tolvi_fan_speed_rpm", "gauge", "Speed of a fan."};
constexpr MetricKind kFanPwm{"tolvi_fan_pwm_ratio", "gauge",
                             "PWM duty of a fan, from 0 (off) to 1 (full)."};
constexpr MetricKind kCpuTemperature{"tolvi_cpu_temperature_celsius", "gauge",
                                     "Temperature of a CPU."};
constexpr MetricKind kCpuFrequency{"tolvi_cpu_frequency_hertz", "gauge",
                                   "Present core clock of the CPU."};
constexpr MetricKind kMemorySize{"tolvi_memory_size_bytes", "gauge", "Total memory of the board."};
constexpr MetricKind kMemoryFree{"tolvi_memory_free_bytes", "gauge", "Free memory of the board."};
constexpr MetricKind kDiskInfo{"tolvi_disk_info", "gauge",
                               "A disk drive's identity; the value is always 1."};
constexpr MetricKind kDiskSize{"tolvi_disk_size_bytes", "gauge", "Size of a disk drive."};
constexpr MetricKind kSmartValue{"tolvi_disk_smart_attribute_value", "gauge",
                                 "Normalised current value of a SMART attribute."};
constexpr MetricKind kSmartWorst{"tolvi_disk_smart_attribute_worst", "gauge",
                                 "Worst normalised value of a SMART attribute so far."};
constexpr MetricKind kSmartRaw{
    "tolvi_disk_smart_attribute_raw", "gauge",
    "Raw value of a SMART attribute (6 bytes, least significant first)."};
constexpr MetricKind kSmartFlags{
    "tolvi_disk_smart_attribute_flags", "gauge",
    "Status flags of a SMART attribute; bit 0 marks a pre-failure attribute."};
constexpr MetricKind kDiskTemperature{"tolvi_disk_temperature_celsius", "gauge",
                                      "Temperature of a disk drive, from its SMART attribute 194."};
constexpr MetricKind kBatteryInfo{"tolvi_battery_info", "gauge",
                                  "A battery's identity; the value is always 1."};
constexpr MetricKind kBatteryDesignVoltage{"tolvi_battery_design_voltage_volts", "gauge",
                                           "Designed voltage of a battery."};
constexpr MetricKind kBatteryDesignCapacity{"tolvi_battery_design_capacity_joules", "gauge",
                                            "Designed energy capacity of a battery."};
constexpr MetricKind kBatteryFullCapacity{"tolvi_battery_full_charge_capacity_joules", "gauge",
                                          "Energy a battery holds when fully charged."};
constexpr MetricKind kBatteryCycles{"tolvi_battery_charge_cycles_total", "counter",
                                    "Charge cycles of a battery."};
constexpr MetricKind kBatteryRemaining{"tolvi_battery_remaining_capacity_joules", "gauge",
                                       "Energy a battery holds now."};
constexpr MetricKind kBatteryVoltage{"tolvi_battery_voltage_volts", "gauge",
                                     "Present voltage of a battery."};
constexpr MetricKind kBatteryPower{
    "tolvi_battery_power_watts", "gauge",
    "Power into a battery: positive while charging, negative while discharging."};
constexpr MetricKind kBatteryTimeLeft{
    "tolvi_battery_time_remaining_seconds", "gauge",
    "Time a battery lasts at the present rate; absent while charging."};
constexpr MetricKind kBatteryFullTime{"tolvi_battery_full_runtime_seconds", "gauge",
                                      "Time a fully charged battery lasts."};
constexpr MetricKind kBatteryExternalPower{
    "tolvi_battery_external_power", "gauge",
    "Whether the board runs on external power (1) or on the battery (0)."};
constexpr MetricKind kBatteryCharging{"tolvi_battery_charging", "gauge",
                                      "Whether a battery is charging."};
constexpr MetricKind kBacklight{"tolvi_display_backlight", "gauge",
                                "Backlight value of a display, in the board's own scale."};
constexpr MetricKind kWatchdogMax{"tolvi_watchdog_max_timeout_seconds", "gauge",
                                  "Longest time-out the board's watchdog takes."};

// Units of the board libraries: millivolts, megabytes of 2^20 bytes, MHz,
// milliwatts and milliwatt-hours. Thousandths are divided, not multiplied by
// 0.001, so that 3022 mV reads 3.022 V and not 3.0220000000000002.
constexpr double kMillisPerUnit = 1000;
constexpr double kBytesPerMegabyte = 1048576;
constexpr double kHertzPerMegahertz = 1e6;
// One milliwatt-hour is 0.001 W for 3600 s, so 3.6 J: a battery of 50000 mWh reads 180000 J.
constexpr double kJoulesPerMilliwattHour = 3.6;

// Records asked for in the first round, before the board has said how many it
// has; a full list is asked again with the board's own count.
constexpr int kListGuess = 64;
constexpr int kSmartGuess = 30;  // the ATA SMART attribute table has 30 entries
// Bounds the records and displays asked for, whatever count the board reports.
constexpr int kMaxListRecords = 512;

// ---- reading replies ----------------------------------------------------------

json_t *entry(json_t *record, const char *name) {
    return outputValue(record, name);
}

// The same lookup as entry; the two names tell whether a whole reply or a single record is being
// read.
json_t *output(json_t *reply, const char *name) {
    return outputValue(reply, name);
}

// A reply without "ret", with one that is not an integer or with another status than 0 and 16 is
// not reporting.
bool reporting(json_t *reply) {
    const json_t *ret = json_object_get(reply, "ret");
    return json_is_integer(ret) && (json_integer_value(ret) == 0 || json_integer_value(ret) == 16);
}

// Text, null and a missing value give nothing rather than 0, so callers can leave the sample out
// instead of reporting a false reading.
std::optional<double> number(json_t *value) {
    if (json_is_integer(value)) return static_cast<double>(json_integer_value(value));
    if (json_is_real(value)) return json_real_value(value);
    return std::nullopt;
}

std::optional<double> field(json_t *record, const char *name) {
    return number(entry(record, name));
}

// A missing text becomes an empty label value, so the sample it belongs to is still added.
std::string text(json_t *record, const char *name) {
    const char *value = json_string_value(entry(record, name));
    return value ? value : "";
}

// A record the library left as the caller gave it: zero numbers, empty texts.
bool emptyRecord(json_t *record) {
    // One non-empty text or one non-zero number is enough to make a record used, so a sensor that
    // reads 0 still counts if it has a name.
    size_t i;
    json_t *item;
    json_array_foreach(record, i, item) {
        json_t *v = json_object_get(item, "v");
        if (json_is_string(v) && *json_string_value(v)) return false;
        if (auto n = number(v); n && *n != 0) return false;
    }
    return true;
}

// An id of 0, or none at all, marks a free place in the table, whatever the other fields hold.
bool unusedSmartEntry(json_t *record) {
    return field(record, "attrID").value_or(0) == 0;
}

using IntParams = std::vector<std::pair<const char *, int64_t>>;

// The array keeps the order of the entries, on which listParams relies to put the count last.
JsonPtr params(const IntParams &entries) {
    JsonPtr array(json_array());
    for (const auto &[name, value] : entries)
        addParam(array.get(), name, JsonPtr(json_integer(static_cast<json_int_t>(value))));
    return array;
}

// ---- the rounds ---------------------------------------------------------------

struct Probe;
using OnReply = std::function<void(Probe &, json_t *reply)>;

// One queued call with its handler. The round moves the data out of call but leaves the name,
// which failure messages need.
struct Step {
    ProbeCall call;
    OnReply onReply;  // called for every result object (reporting or not)
};

// What the handlers of one collection share. The references point to the caller's objects, and
// next holds only steps for the coming round, so a handler can queue more without touching the
// round being worked through.
struct Probe {
    const Module &module;
    MetricSet &metrics;
    std::vector<Step> next;

    // Queues a step without sending it. The handler runs after the function that queued it has
    // returned, so it has to own what it captures or refer to something that lives longer.
    void ask(std::string name, JsonPtr data, OnReply onReply) {
        next.push_back({{std::move(name), std::move(data)}, std::move(onReply)});
    }
    // Only a reporting reply interests most steps.
    void read(std::string name, JsonPtr data, std::function<void(Probe &, json_t *)> onSuccess) {
        // The reply belongs to the round and is freed with it, so a handler that needs a value
        // later must copy it.
        ask(std::move(name), std::move(data), [onSuccess](Probe &probe, json_t *reply) {
            if (reporting(reply)) onSuccess(probe, reply);
        });
    }
};

// How to read one kind of list. Callers fill it by position, so the order of the fields matters:
// two neighbouring texts swapped would still compile.
struct ListCall {
    const char *listCall;
    const char *countParam;  // also the count call's output
    const char *outKey;
    const char *countCall;
    bool (*unused)(json_t *record);
    bool trailingOnly;  // unused records are only those after the last used one
    int guess;
    IntParams leading;  // parameters before the count
};

using OnRecords = std::function<void(Probe &, std::vector<json_t *> &)>;

JsonPtr listParams(const ListCall &list, int64_t count) {
    // For the SMART attributes of disk 2 the first call gets diskNr 2, then attrCount 30.
    IntParams all = list.leading;
    all.emplace_back(list.countParam, count);
    return params(all);
}

// Declared ahead because askCount and askList call each other.
void askList(Probe &probe, std::shared_ptr<const ListCall> list, int count, bool guessed,
             OnRecords onRecords);

// The board has as many records as its count call says, up to the most a
// list call takes.
void askCount(Probe &probe, std::shared_ptr<const ListCall> list, OnRecords onRecords) {
    // The count call takes the leading parameters alone, since the count is what it returns.
    probe.read(list->countCall, params(list->leading), [list, onRecords](Probe &p, json_t *reply) {
        const auto count = number(output(reply, list->countParam));
        // Without a count, or with zero, the list ends here: no list call follows and onRecords is
        // not run.
        if (!count || *count <= 0) return;
        // The limit is applied to the double before the cast, so a huge count cannot overflow the
        // int: 2000 becomes 512. Passing false for guessed ends the exchange, so a list takes at
        // most three calls: the guess, the count and the list of that size.
        askList(p, list, static_cast<int>(std::min<double>(*count, kMaxListRecords)), false,
                onRecords);
    });
}

// Asks for count records and hands the used ones to onRecords. With guessed set, a refused or
// completely filled list leads to askCount; without it, a refused list just gives no metrics.
void askList(Probe &probe, std::shared_ptr<const ListCall> list, int count, bool guessed,
             OnRecords onRecords) {
    probe.ask(list->listCall, listParams(*list, count),
              [list, count, guessed, onRecords](Probe &p, json_t *reply) {
                  json_t *records = output(reply, list->outKey);
                  if (!reporting(reply) || !json_is_array(records)) {
                      // A library may refuse more records than it has.
                      if (guessed) askCount(p, list, onRecords);
                      return;
                  }
                  // These pointers are borrowed from the reply, so onRecords must not keep them.
                  std::vector<json_t *> used;
                  size_t i;
                  json_t *record;
                  json_array_foreach(records, i, record) used.push_back(record);
                  // Where the position of a record becomes its index label, gaps must stay: of A,
                  // empty, B, empty only the last one goes, and B keeps index 2.
                  if (list->trailingOnly) {
                      while (!used.empty() && list->unused(used.back())) used.pop_back();
                  } else {
                      // SMART records are known by their attribute id, not by their place, so
                      // unused ones can go from anywhere in the list.
                      std::erase_if(used, list->unused);
                  }
                  // If fewer records came than asked for, or the last one is unused, the list is
                  // complete: 64 asked for and 3 in use leave 61 empty. Only when the last place
                  // is used as well could the board have more, and then onRecords waits for the
                  // second list.
                  if (guessed && static_cast<int>(json_array_size(records)) == count &&
                      json_array_size(records) > 0 &&
                      !list->unused(json_array_get(records, count - 1))) {
                      askCount(p, list, onRecords);  // there may be more
                      return;
                  }
                  onRecords(p, used);
              });
}

// Entry point for the families. The shared pointer keeps the description alive for the handlers of
// the later calls, which run after this function has returned.
void askList(Probe &probe, ListCall list, OnRecords onRecords) {
    const int guess = list.guess;
    askList(probe, std::make_shared<const ListCall>(std::move(list)), guess, true,
            std::move(onRecords));
}

std::string index(size_t i) {
    return std::to_string(i);
}

// ---- the families -------------------------------------------------------------

void askInfo(Probe &probe) {
    probe.read("TolviGetLibVersion", params({}), [](Probe &p, json_t *reply) {
        json_t *record = output(reply, "libVersion");
        // A missing version number is written as 0 in its label; the sample is added for any
        // reporting reply.
        p.metrics.add(kLibraryInfo,
                      {{"version", text(record, "TolviVersionText")},
                       {"version_number", formatValue(field(record, "TolviVersion").value_or(0))}},
                      1);
    });
    probe.read("TolviGetBootCounter", params({}), [](Probe &p, json_t *reply) {
        if (auto v = number(output(reply, "bootCount"))) p.metrics.add(kBoots, {}, *v);
    });
    probe.read("TolviSystemUpTime", params({}), [](Probe &p, json_t *reply) {
        if (auto v = number(output(reply, "systemUpTime"))) p.metrics.add(kUptime, {}, *v);
    });
    probe.read("TolviGetIntruderStatus", params({}), [](Probe &p, json_t *reply) {
        // Any non-zero status counts as tripped, so the metric is 0 or 1 whatever number the board
        // uses.
        if (auto v = number(output(reply, "intruderStatus")))
            p.metrics.add(kIntrusion, {}, *v != 0 ? 1 : 0);
    });
}

void askSensors(Probe &probe, const char *listCall, const char *countParam, const char *outKey,
                const char *countCall, const MetricKind &kind, double divisor) {
    // The handler holds kind by reference and runs later, so callers must pass a metric that lives
    // as long as the program, as the constants above do; a temporary would be gone by then.
    askList(probe, {listCall, countParam, outKey, countCall, emptyRecord, true, kListGuess, {}},
            [&kind, divisor](Probe &p, std::vector<json_t *> &records) {
                // The position becomes the index label, which keeps two sensors of the same name
                // apart.
                for (size_t i = 0; i < records.size(); ++i)
                    if (auto v = field(records[i], "value"))
                        p.metrics.add(kind,
                                      {{"sensor", text(records[i], "name")}, {"index", index(i)}},
                                      *v / divisor);
            });
}

void askFans(Probe &probe) {
    askList(probe,
            {"TolviGetFanList",
             "fanCount",
             "fans",
             "TolviGetFanCount",
             emptyRecord,
             true,
             kListGuess,
             {}},
            [](Probe &p, std::vector<json_t *> &records) {
                for (size_t i = 0; i < records.size(); ++i) {
                    // Both samples of a fan share these labels, and each is left out on its own if
                    // its field is missing.
                    Labels labels{{"fan", text(records[i], "name")}, {"index", index(i)}};
                    if (auto rpm = field(records[i], "rpm")) p.metrics.add(kFanSpeed, labels, *rpm);
                    // The duty is taken as a number from 0 to 255: 255 gives 1 and 51 gives 0.2.
                    if (auto pwm = field(records[i], "pwm"))
                        p.metrics.add(kFanPwm, labels, *pwm / 255);
                }
            });
}

void askCpu(Probe &probe) {
    // Only CPU 0 is asked for, and the label is fixed to match.
    probe.read("TolviGetCpuTemp", params({{"cpuNr", 0}}), [](Probe &p, json_t *reply) {
        if (auto v = number(output(reply, "cpuTemp")))
            p.metrics.add(kCpuTemperature, {{"cpu", "0"}}, *v);
    });
    // The reply is in megahertz: 1800 becomes 1.8e9 Hz.
    probe.read("TolviGetCpuFreq", params({{"freqType", 0}}), [](Probe &p, json_t *reply) {
        if (auto v = number(output(reply, "frequency")))
            p.metrics.add(kCpuFrequency, {}, *v * kHertzPerMegahertz);
    });
}

void askMemory(Probe &probe) {
    probe.read("TolviGetMemoryInfo", params({}), [](Probe &p, json_t *reply) {
        json_t *record = output(reply, "memoryInfo");
        // 8192 MB become 8589934592 bytes. Total and free memory are added separately, so one can
        // be present without the other.
        if (auto v = field(record, "memTotal"))
            p.metrics.add(kMemorySize, {}, *v * kBytesPerMegabyte);
        if (auto v = field(record, "memFree"))
            p.metrics.add(kMemoryFree, {}, *v * kBytesPerMegabyte);
    });
}

uint64_t rawValue(json_t *record) {
    const char *text = json_string_value(entry(record, "rawValue"));
    uint8_t bytes[6] = {};
    // Text that is missing or does not decode gives 0; base64Decode signals success with 0.
    if (!text || base64Decode(bytes, text) != 0) return 0;
    uint64_t value = 0;
    // Starts with the last byte, the most significant one: the bytes 24 01 00 00 00 00 give
    // 0x0124, which is 292.
    for (int i = 5; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Called from the handler of the disk list, so its calls go out a round later. The name is a copy
// because that reply no longer exists when the attributes arrive.
void askSmart(Probe &probe, size_t disk, std::string name) {
    ListCall list{"TolviGetDiskDriveSMARTAttrs",
                  "attrCount",
                  "attrs",
                  "TolviGetDiskDriveSMARTAttrCount",
                  unusedSmartEntry,
                  false,
                  kSmartGuess,
                  {{"diskNr", static_cast<int64_t>(disk)}}};
    askList(probe, std::move(list), [disk, name](Probe &p, std::vector<json_t *> &records) {
        for (json_t *record : records) {
            const int id = static_cast<int>(field(record, "attrID").value_or(0));
            // Ids without a known name share one attribute text; the id label keeps their series
            // apart.
            std::string attribute(smartAttributeName(id));
            Labels labels{{"disk", index(disk)},
                          {"name", name},
                          {"id", std::to_string(id)},
                          {"attribute", attribute.empty() ? "Unknown_Attribute" : attribute}};
            if (auto v = field(record, "attrValue")) p.metrics.add(kSmartValue, labels, *v);
            if (auto v = field(record, "worstValue")) p.metrics.add(kSmartWorst, labels, *v);
            // Used whole for the raw metric, where its 48 bits fit a double exactly, and by its
            // lowest byte for the temperature: 0x1200140024 & 0xff is 0x24, so 36 °C.
            const uint64_t raw = rawValue(record);
            p.metrics.add(kSmartRaw, labels, static_cast<double>(raw));
            if (auto v = field(record, "statusFlags")) p.metrics.add(kSmartFlags, labels, *v);
            // The drive's temperature is the lowest raw byte; the others may
            // hold its minimum and maximum.
            if (id == 194)
                p.metrics.add(kDiskTemperature, {{"disk", index(disk)}, {"name", name}},
                              static_cast<double>(raw & 0xff));
        }
    });
}

void askDisks(Probe &probe) {
    askList(probe,
            {"TolviGetDiskDriveList",
             "diskDriveCount",
             "diskDrives",
             "TolviGetDiskDriveCount",
             emptyRecord,
             true,
             kListGuess,
             {}},
            [](Probe &p, std::vector<json_t *> &records) {
                // i is both the disk label and the diskNr sent for the attributes, so it has to
                // stay the place in the board's list; that is why only trailing empty records are
                // dropped.
                for (size_t i = 0; i < records.size(); ++i) {
                    const std::string name = text(records[i], "name");
                    p.metrics.add(kDiskInfo,
                                  {{"disk", index(i)},
                                   {"name", name},
                                   {"model", text(records[i], "model")},
                                   {"serial", text(records[i], "diskSerialNumber")}},
                                  1);
                    // The unit of the size comes from the module's settings, not from the reply.
                    if (auto size = field(records[i], "size"))
                        p.metrics.add(kDiskSize, {{"disk", index(i)}, {"name", name}},
                                      *size * p.module.diskSizeUnitBytes);
                    askSmart(p, i, name);
                }
            });
}

void askBattery(Probe &probe, int slot) {
    // Both handlers below keep a copy, as they run after this function has returned.
    const Labels labels{{"slot", std::to_string(slot)}};
    // Identity and design values come from one call and the present state from another, so if one
    // of them does not report, the samples of the other are still added.
    probe.read("TolviGetBatteryInfo", params({{"slotNr", slot}}),
               [labels](Probe &p, json_t *reply) {
                   json_t *r = output(reply, "batteryInfo");
                   // Name, type and serial go on the info sample alone; the measurements carry
                   // just the slot.
                   Labels info = labels;
                   info.push_back({"name", text(r, "deviceName")});
                   info.push_back({"type", text(r, "type")});
                   info.push_back({"serial", text(r, "serialNumber")});
                   p.metrics.add(kBatteryInfo, info, 1);
                   if (auto v = field(r, "designedVoltage"))
                       p.metrics.add(kBatteryDesignVoltage, labels, *v / kMillisPerUnit);
                   if (auto v = field(r, "designedCapacity"))
                       p.metrics.add(kBatteryDesignCapacity, labels, *v * kJoulesPerMilliwattHour);
                   if (auto v = field(r, "fullyChargedCapacity"))
                       p.metrics.add(kBatteryFullCapacity, labels, *v * kJoulesPerMilliwattHour);
                   if (auto v = field(r, "cycleCount")) p.metrics.add(kBatteryCycles, labels, *v);
               });
    probe.read("TolviGetBatteryState", params({{"slotNr", slot}}),
               [labels](Probe &p, json_t *reply) {
                   json_t *r = output(reply, "batteryState");
                   if (auto v = field(r, "remainingCapacity"))
                       p.metrics.add(kBatteryRemaining, labels, *v * kJoulesPerMilliwattHour);
                   if (auto v = field(r, "currentVoltage"))
                       p.metrics.add(kBatteryVoltage, labels, *v / kMillisPerUnit);
                   // The sign is kept: -12500 mW while discharging becomes -12.5 W.
                   if (auto v = field(r, "rate"))
                       p.metrics.add(kBatteryPower, labels, *v / kMillisPerUnit);
                   // -1 is the platform's "unknown".
                   if (auto v = field(r, "remainingTime"); v && *v >= 0)
                       p.metrics.add(kBatteryTimeLeft, labels, *v);
                   // Checked apart from the remaining time, so either can be absent while the
                   // other is reported.
                   if (auto v = field(r, "fullBatteryRemainingTime"); v && *v >= 0)
                       p.metrics.add(kBatteryFullTime, labels, *v);
                   // Other values give no sample, so the metric holds nothing but the 0 and 1 that
                   // its help text defines.
                   if (auto v = field(r, "powerState"); v && (*v == 0 || *v == 1))
                       p.metrics.add(kBatteryExternalPower, labels, *v);
                   // The bit of value 8 decides: 9 gives 1 and 2 gives 0. 255 has that bit set
                   // too, so without the upper limit it would read as charging.
                   if (auto v = field(r, "chargeState"); v && *v >= 0 && *v < 255)
                       p.metrics.add(kBatteryCharging, labels, (static_cast<int>(*v) & 8) ? 1 : 0);
               });
}

void askBatteries(Probe &probe) {
    probe.read("TolviGetBatteryCount", params({}), [](Probe &p, json_t *reply) {
        // Slots are numbered from 0. A missing count reads as 0, and nothing is queued.
        const int count = static_cast<int>(number(output(reply, "batteryCount")).value_or(0));
        for (int slot = 0; slot < count; ++slot) askBattery(p, slot);
    });
}

void askDisplays(Probe &probe) {
    probe.read("TolviGetDisplayCount", params({}), [](Probe &p, json_t *reply) {
        // Kept as a double, so a very large count meets the limit without being converted to an
        // int. Each display then costs one call, all of them in the next round.
        const double count = number(output(reply, "displayCount")).value_or(0);
        for (int display = 0; display < std::min<double>(count, kMaxListRecords); ++display)
            p.read("TolviGetBacklightValue", params({{"displayNr", display}}),
                   [display](Probe &q, json_t *r) {
                       if (auto v = number(output(r, "backlight")))
                           q.metrics.add(kBacklight, {{"display", std::to_string(display)}}, *v);
                   });
    });
}

void askWatchdog(Probe &probe) {
    probe.read("TolviWatchdogGetCap", params({}), [](Probe &p, json_t *reply) {
        // A maximum of 0 gives no sample, just like a missing one.
        if (auto v = number(output(reply, "maxTimeout")); v && *v > 0)
            p.metrics.add(kWatchdogMax, {}, *v);
    });
}

// Any integer "ret" makes a result, whatever its value; whether the status is a reporting one is
// left to the step's handler.
bool isResultObject(json_t *reply) {
    return json_is_object(reply) && json_is_integer(json_object_get(reply, "ret"));
}

bool isErrorObject(json_t *reply) {
    return json_is_object(reply) && json_is_string(json_object_get(reply, "error"));
}

}  // namespace

// Returns false at the first call that fails and names it in failure; samples added until then
// stay in metrics. A call that the service does not know is passed over and is no failure.
bool collectBoardMetrics(const Module &module, const CallRound &round, MetricSet &metrics,
                         std::string &failure) {
    Probe probe{module, metrics, {}};
    const auto &families = module.families;
    // Each chosen family queues its first calls here, so they all go out together in the first
    // round.
    if (families.count(Family::Info)) askInfo(probe);
    if (families.count(Family::Sensors)) {
        askSensors(probe, "TolviGetTempSensorList", "tempSensorCount", "tempSensors",
                   "TolviGetTempSensorCount", kTemperature, 1);
        askSensors(probe, "TolviGetVoltageSensorList", "voltageSensorCount", "voltageSensors",
                   "TolviGetVoltageSensorCount", kVoltage, kMillisPerUnit);
    }
    if (families.count(Family::Fans)) askFans(probe);
    if (families.count(Family::Cpu)) askCpu(probe);
    if (families.count(Family::Memory)) askMemory(probe);
    if (families.count(Family::Disks)) askDisks(probe);
    if (families.count(Family::Batteries)) askBatteries(probe);
    if (families.count(Family::Displays)) askDisplays(probe);
    if (families.count(Family::Watchdog)) askWatchdog(probe);

    // Ends because each handler queues a limited chain of calls. The longest is that of the disks:
    // guess, count and list for the drives, then the same three for their SMART attributes, so six
    // rounds at most. Two are enough when both guesses fit.
    while (!probe.next.empty()) {
        std::vector<Step> steps;
        // Handlers append to probe.next while steps is being walked. The swap leaves next empty
        // for them, and the vector being walked is not reallocated under the loop.
        steps.swap(probe.next);
        std::vector<ProbeCall> calls;
        calls.reserve(steps.size());
        // The name is copied and the data moved: failure messages need the name again, while
        // nothing reads the data after the round.
        for (Step &step : steps) calls.push_back({step.call.name, std::move(step.call.data)});
        std::vector<ProbeReply> replies = round(calls);
        for (size_t i = 0; i < steps.size(); ++i) {
            // Replies are matched to steps by position, so round must keep the order of the calls.
            // A step beyond the last reply fails with "no reply".
            json_t *reply = i < replies.size() ? replies[i].reply.get() : nullptr;
            if (i >= replies.size() || !replies[i].failure.empty()) {
                failure = steps[i].call.name + ": " +
                          (i < replies.size() ? replies[i].failure : std::string("no reply"));
                return false;
            }
            // An error object: the board's service does not know the call.
            if (isErrorObject(reply)) continue;
            // This also catches a null reply, for which json_is_object is false, so a handler gets
            // a real object.
            if (!isResultObject(reply)) {
                failure = steps[i].call.name + ": the reply is not a call result";
                return false;
            }
            // replies owns the JSON until the end of this pass, which keeps the borrowed pointer
            // valid while the handler runs.
            steps[i].onReply(probe, reply);
        }
    }
    return true;
}

// Neither sample depends on a reply, so both can be added for a probe that failed as well.
void addProbeOutcome(MetricSet &metrics, bool success, double seconds) {
    metrics.add(kProbeSuccess, {}, success ? 1 : 0);
    metrics.add(kProbeDuration, {}, seconds);
}

}  // namespace tolvi::exporter
