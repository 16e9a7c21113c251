// SMBus transactions.
#include "call_families.h"

namespace tolvi {
namespace {

// Block lengths are cut to 8 bits and never refused; "byte", "word" and the
// read block's "dataLength" are parameters of some calls and outputs of others.
constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetSmbusCount, out<uint8_t>("smbusCount")),
    TOLVI_CALL(TolviSmbusQuickCommand, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("operation")),
    TOLVI_CALL(TolviSmbusSendByte, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("byte")),
    TOLVI_CALL(TolviSmbusReceiveByte, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               out<uint8_t>("byte")),
    TOLVI_CALL(TolviSmbusWriteByte, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), param<uint8_t>("byte")),
    TOLVI_CALL(TolviSmbusReadByte, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), out<uint8_t>("byte")),
    TOLVI_CALL(TolviSmbusWriteWord, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), param<uint16_t>("word")),
    TOLVI_CALL(TolviSmbusReadWord, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), out<uint16_t>("word")),
    TOLVI_CALL(TolviSmbusWriteBlock, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), writeData("data", "dataLength"),
               blockLength("dataLength")),
    TOLVI_CALL(TolviSmbusReadBlock, param<uint8_t>("smbusNr"), param<uint8_t>("smbusAddress"),
               param<uint8_t>("command"), readData("data", "dataLength"),
               blockLengthInOut("dataLength")),
};

}  // namespace

// The table has internal linkage, so other source files reach it through this function, and the
// other call families can use the name kRows as well. The array is static, so the span stays
// valid. Entries follow the argument order in tolvice.h: TolviSmbusReadWord takes bus, address and
// command, then the pointer for its word. The types matter as much as the order: a word is 16 bits
// wide, while the other numbers here are 8. Cutting a block length to 8 bits turns 256 into 0 and
// 260 into 4.
std::span<const CallRow> smbusCalls() {
    return kRows;
}

}  // namespace tolvi
