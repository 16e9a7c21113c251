// The exporter's own metrics: probes, failures and durations per module.
#pragma once

#include <string>

namespace tolvi::exporter {

void recordProbe(const std::string &module, bool success, double seconds);

// The exporter's metrics in the text exposition format.
std::string renderExporterMetrics();

}  // namespace tolvi::exporter
