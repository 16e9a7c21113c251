// The call families: each is a table of rows in its own source file.
#pragma once

#include <span>

#include "call_shapes.h"

namespace tolvi {

using CallFamily = std::span<const CallRow> (*)();

std::span<const CallRow> boardInfoCalls();
std::span<const CallRow> cpuMemoryCalls();
std::span<const CallRow> diskCalls();
std::span<const CallRow> batteryCalls();
std::span<const CallRow> sensorCalls();
std::span<const CallRow> fanCalls();
std::span<const CallRow> displayNetworkPciCalls();
std::span<const CallRow> storageCalls();
std::span<const CallRow> i2cSpiCalls();
std::span<const CallRow> smbusCalls();
std::span<const CallRow> gpioCalls();
std::span<const CallRow> watchdogCalls();

}  // namespace tolvi
