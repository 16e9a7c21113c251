/*
 * Gathers samples into metric families and writes them as Prometheus text. add and addRaw find the
 * family of a kind or start it, and render writes each family's HELP and TYPE lines once, followed
 * by its labelled samples and then its raw lines. The set holds pointers to the kinds, so a kind
 * must outlive the sets that use it.
 */
#include "exposition.h"

#include <charconv>
#include <cmath>

namespace tolvi::exporter {
namespace {

// Families are told apart by the address of the kind, not by its name: two kinds with equal names
// would get two heads. The reference holds only until another family is added, since the vector
// may then move.
MetricFamily &familyOf(std::vector<MetricFamily> &families, const MetricKind &kind) {
    for (MetricFamily &family : families)
        if (family.kind == &kind) return family;
    families.push_back({&kind, {}, {}});
    return families.back();
}

}  // namespace

std::string formatValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[64];
    // to_chars ignores the locale, so the decimal mark is a point everywhere.
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
}

std::string escapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void MetricSet::add(const MetricKind &kind, Labels labels, double value) {
    familyOf(families, kind).samples.emplace_back(std::move(labels), value);
}

void MetricSet::addRaw(const MetricKind &kind, std::string lines) {
    familyOf(families, kind).raw += lines;
}

std::string MetricSet::render() const {
    std::string out;
    for (const MetricFamily &family : families) {
        out += "# HELP ";
        out += family.kind->name;
        out += ' ';
        out += family.kind->help;
        out += "\n# TYPE ";
        out += family.kind->name;
        out += ' ';
        out += family.kind->type;
        out += '\n';
        for (const auto &[labels, value] : family.samples) {
            out += family.kind->name;
            if (!labels.empty()) {
                out += '{';
                for (size_t i = 0; i < labels.size(); ++i) {
                    if (i) out += ',';
                    out += labels[i].first + "=\"" + escapeLabelValue(labels[i].second) + '"';
                }
                out += '}';
            }
            out += ' ' + formatValue(value) + '\n';
        }
        out += family.raw;
    }
    return out;
}

}  // namespace tolvi::exporter
