// SMART for NVMe drives: the controller's SMART / Health Information log
// (log page 02h), read through the kernel's NVMe admin command interface, and
// its fields as the attribute records ATA drives fill.
#pragma once

#include <string>
#include <vector>

#include "linux_lib.h"

namespace tlx {

constexpr size_t kNvmeHealthLogSize = 512;

// The log's fields as attributes, with the ids ATA drives use for the same
// counts: 194 temperature (degrees C), 9 power-on hours, 12 power cycles, 174
// unsafe shutdowns, 187 media errors, 232 available spare (value: percent,
// worst: its threshold), 233 percentage used (value: 100 minus it), 241 and 242
// data units written and read (thousands of 512-byte units), 1 critical
// warning bits. Raw values hold the low 48 bits, little-endian.
std::vector<SmartAttributeRecord> nvmeHealthAttributes(const uint8_t *log);

// Reads the log of the drive behind `node` (/dev/nvme0n1); a status.
uint32_t readNvmeHealth(const std::string &node, std::vector<SmartAttributeRecord> &attrs);

}  // namespace tlx
