/*
 * Sends one admin command to an NVMe device node and turns the 512 bytes it returns into SMART
 * attribute records. readNvmeHealth opens the node and has the kernel fill a buffer on the stack,
 * then nvmeHealthAttributes picks the fields by fixed offset. The caller's vector is replaced only
 * once the command has succeeded.
 */
#include "nvme_health.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace tlx {
namespace {

// A little-endian count of up to 16 bytes, cut to what 48 bits hold.
uint64_t count(const uint8_t *log, size_t at, size_t size) {
    uint64_t value = 0;
    // Goes from the highest of the low eight bytes down, so the bytes 0x34 0x12 give 0x1234.
    for (size_t i = std::min<size_t>(size, 8); i-- > 0;) value = value << 8 | log[at + i];
    bool beyond = value >> 48;
    // Any set byte above the low eight also makes the result saturate at 2^48 - 1 instead of
    // losing its high part.
    for (size_t i = 8; i < size; i++) beyond |= log[at + i] != 0;
    return beyond ? (uint64_t{1} << 48) - 1 : value;
}

SmartAttributeRecord attribute(uint8_t id, uint64_t raw, uint8_t value = 0, uint8_t worst = 0) {
    SmartAttributeRecord r{};
    r.attrID = id;
    r.attrValue = value;
    r.worstValue = worst;
    for (size_t i = 0; i < sizeof r.rawValue; i++)
        r.rawValue[i] = static_cast<uint8_t>(raw >> (8 * i));
    return r;
}

}  // namespace

std::vector<SmartAttributeRecord> nvmeHealthAttributes(const uint8_t *log) {
    // Byte 1 is the low one: 0x36 0x01 is 310 K, listed as 37. At 273 K or less the result is 0,
    // as the unsigned subtraction would wrap.
    uint64_t kelvin = count(log, 1, 2);
    uint8_t spare = log[3], threshold = log[4], used = log[5];
    return {
        attribute(1, log[0]),
        attribute(194, kelvin > 273 ? kelvin - 273 : 0),
        attribute(232, spare, spare, threshold),
        attribute(233, used, static_cast<uint8_t>(used >= 100 ? 0 : 100 - used)),
        attribute(242, count(log, 32, 16)),
        attribute(241, count(log, 48, 16)),
        attribute(12, count(log, 112, 16)),
        attribute(9, count(log, 128, 16)),
        attribute(174, count(log, 144, 16)),
        attribute(187, count(log, 160, 16)),
    };
}

uint32_t readNvmeHealth(const std::string &node, std::vector<SmartAttributeRecord> &attrs) {
    Fd file{open(node.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return statusOfErrno(errno);
    uint8_t log[kNvmeHealthLogSize] = {};
    nvme_admin_cmd cmd{};
    cmd.opcode = 0x02;  // Get Log Page
    cmd.nsid = 0xFFFFFFFF;
    cmd.addr = reinterpret_cast<uintptr_t>(log);
    // Must agree with the dword count in cdw10: 512 bytes are 128 dwords, sent as 127.
    cmd.data_len = sizeof log;
    // Log 02h, the number of dwords less one in bits 16 and up.
    cmd.cdw10 = 0x02 | ((sizeof log / 4 - 1) << 16);
    int result = ioctl(file.fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    if (result < 0) return statusOfErrno(errno);
    if (result > 0) return KERNEL_ERROR;  // the controller's own status
    attrs = nvmeHealthAttributes(log);
    return OK;
}

}  // namespace tlx
