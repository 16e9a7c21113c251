// Library version, board identification, boot counter, up-time and intruder
// status.
#include "call_families.h"

namespace tolvi {
namespace {

constexpr CallRow kRows[] = {
    TOLVI_CALL(TolviGetLibVersion, record<LibVersionRecord>("libVersion")),
    TOLVI_CALL(TolviGetBoardInfo, record<BoardInfoRecord>("boardInfo")),
    TOLVI_CALL(TolviGetBootCounter, out<int32_t>("bootCount")),
    TOLVI_CALL(TolviSystemUpTime, out<int32_t>("systemUpTime")),
    TOLVI_CALL(TolviGetIntruderStatus, out<int32_t>("intruderStatus")),
    TOLVI_CALL(TolviResetIntruderStatus),
};

}  // namespace

std::span<const CallRow> boardInfoCalls() {
    return kRows;
}

}  // namespace tolvi
