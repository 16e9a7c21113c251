// Metrics in the Prometheus text exposition format: families with their HELP
// and TYPE lines, written in the order they were first used.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvi::exporter {

using Labels = std::vector<std::pair<std::string, std::string>>;

struct MetricKind {
    std::string_view name;
    std::string_view type;  // "gauge", "counter", "histogram"
    std::string_view help;
};

struct MetricFamily {
    const MetricKind *kind;
    std::vector<std::pair<Labels, double>> samples;
    std::string raw;  // sample lines written by hand (histograms)
};

struct MetricSet {
    std::vector<MetricFamily> families;

    void add(const MetricKind &kind, Labels labels, double value);
    // Sample lines already in the format, for families with several series names.
    void addRaw(const MetricKind &kind, std::string lines);
    std::string render() const;
};

// A sample value: integers without a fraction, others as the shortest text
// that reads back to the same double; NaN and infinities as Prometheus spells them.
std::string formatValue(double value);

// A label value with "\", the double quote and the line end escaped.
std::string escapeLabelValue(std::string_view value);

inline constexpr std::string_view kTextFormat = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace tolvi::exporter
