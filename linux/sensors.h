// The temperatures the fans' control loop follows (linux/sensors.cpp).
#pragma once

#include "linux_lib.h"

namespace tlx {

// The temperature sensor with `id` in the list, in whole degrees Celsius.
uint32_t temperatureById(const std::string &id, int32_t &celsius);
// The CPU 0 and system temperatures as the board picks them.
uint32_t cpuTemperature(int32_t &celsius);
uint32_t systemTemperature(int32_t &celsius);

}  // namespace tlx
