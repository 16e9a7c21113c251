/*
 * Keeps running totals of the probes of each module and writes them, with the memory the process
 * holds, as Prometheus text. recordProbe adds one probe to its module's figures, and
 * renderExporterMetrics reads the same map. Both take the one lock, so a scrape sees a module's
 * count, sum and buckets in step. A module first appears with its first recorded probe.
 */
#include "exporter_metrics.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <map>
#include <mutex>

#include "exposition.h"

namespace tolvi::exporter {
namespace {

constexpr std::array<double, 10> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5};

struct ModuleFigures {
    double probes = 0;
    double failures = 0;
    std::array<double, kBuckets.size()> buckets{};
    double sum = 0;
};

struct Figures {
    std::mutex lock;
    std::map<std::string, ModuleFigures> modules;
};

Figures &figures() {
    static Figures *all = new Figures;  // outlives server threads at exit
    return *all;
}

constexpr MetricKind kProbes{"tolvi_exporter_probes_total", "counter", "Probes made, by module."};
constexpr MetricKind kFailures{"tolvi_exporter_probe_failures_total", "counter",
                               "Probes whose board did not answer every call, by module."};
constexpr MetricKind kDurations{"tolvi_exporter_probe_duration_seconds", "histogram",
                                "Durations of the probes, by module."};
constexpr MetricKind kResident{"process_resident_memory_bytes", "gauge",
                               "Resident memory size of the exporter."};

// statm counts in pages, and its second number is the resident size, hence the page size as
// factor. If the file cannot be read, the result is 0.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void recordProbe(const std::string &module, bool success, double seconds) {
    std::lock_guard guard(figures().lock);
    ModuleFigures &f = figures().modules[module];
    f.probes += 1;
    if (!success) f.failures += 1;
    // Buckets are cumulative, as the format requires: 0.03 s adds to the seven from 0.05 up. A
    // probe of 7 s adds to none of them and shows only in the +Inf line, which is written from the
    // probe count.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) f.buckets[i] += 1;
    f.sum += seconds;
}

std::string renderExporterMetrics() {
    MetricSet set;
    {
        std::lock_guard guard(figures().lock);
        for (const auto &[module, f] : figures().modules) {
            set.add(kProbes, {{"module", module}}, f.probes);
            set.add(kFailures, {{"module", module}}, f.failures);
        }
        for (const auto &[module, f] : figures().modules) {
            const std::string label = "module=\"" + escapeLabelValue(module) + "\"";
            std::string lines;
            for (size_t i = 0; i < kBuckets.size(); ++i)
                lines += std::string(kDurations.name) + "_bucket{" + label + ",le=\"" +
                         formatValue(kBuckets[i]) + "\"} " + formatValue(f.buckets[i]) + "\n";
            lines += std::string(kDurations.name) + "_bucket{" + label + ",le=\"+Inf\"} " +
                     formatValue(f.probes) + "\n";
            lines +=
                std::string(kDurations.name) + "_sum{" + label + "} " + formatValue(f.sum) + "\n";
            lines += std::string(kDurations.name) + "_count{" + label + "} " +
                     formatValue(f.probes) + "\n";
            // Added raw because the series names carry the endings _bucket, _sum and _count, which
            // add cannot write.
            set.addRaw(kDurations, lines);
        }
    }
    set.add(kResident, {}, residentBytes());
    return set.render();
}

}  // namespace tolvi::exporter
