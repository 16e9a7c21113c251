// The customary names of ATA SMART attributes, as drive tools show them.
#pragma once

#include <string_view>

namespace tolvi::exporter {

// "Reallocated_Sector_Ct" for 5 ...; empty for an identifier whose meaning
// differs from vendor to vendor.
std::string_view smartAttributeName(int id);

}  // namespace tolvi::exporter
