// An NVMe drive's health log as SMART attributes. No NVMe drive is needed:
// the log is built as the controller fills it.
#include "nvme_health.h"

#include <gtest/gtest.h>

#include <map>

namespace tlx {
// The library's own status mapping, for the parser and its file helpers alone.
uint32_t statusOfErrno(int) {
    return KERNEL_ERROR;
}
}  // namespace tlx

namespace {

uint64_t raw(const SmartAttributeRecord &r) {
    uint64_t value = 0;
    for (int i = 5; i >= 0; i--) value = value << 8 | r.rawValue[i];
    return value;
}

TEST(LinuxNvmeHealth, LogFieldsBecomeAttributesWithAtaIds) {
    uint8_t log[tlx::kNvmeHealthLogSize] = {};
    log[0] = 0x04;                 // critical warning: reliability degraded
    log[1] = 0x3A, log[2] = 0x01;  // 314 K: 41 degrees C
    log[3] = 97, log[4] = 10, log[5] = 3;
    log[48] = 0x10, log[49] = 0x27;    // 10000 data units written
    log[112] = 42;                     // power cycles
    log[128] = 0x39, log[129] = 0x30;  // 12345 hours
    log[144] = 7;
    log[160 + 9] = 1;  // media errors beyond 48 bits
    std::map<int, SmartAttributeRecord> attrs;
    for (const SmartAttributeRecord &r : tlx::nvmeHealthAttributes(log)) attrs[r.attrID] = r;
    EXPECT_EQ(raw(attrs.at(1)), 4u);
    EXPECT_EQ(raw(attrs.at(194)), 41u);
    EXPECT_EQ(attrs.at(232).attrValue, 97);
    EXPECT_EQ(attrs.at(232).worstValue, 10);
    EXPECT_EQ(attrs.at(233).attrValue, 97);
    EXPECT_EQ(raw(attrs.at(233)), 3u);
    EXPECT_EQ(raw(attrs.at(241)), 10000u);
    EXPECT_EQ(raw(attrs.at(242)), 0u);
    EXPECT_EQ(raw(attrs.at(12)), 42u);
    EXPECT_EQ(raw(attrs.at(9)), 12345u);
    EXPECT_EQ(raw(attrs.at(174)), 7u);
    EXPECT_EQ(raw(attrs.at(187)), (uint64_t{1} << 48) - 1);
}

}  // namespace
