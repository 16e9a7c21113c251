// The service context that the entry points share, the service states and the
// service control codes of the platform's services host.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tolvi {

constexpr std::int32_t SERVICE_STATE_UNKNOWN = -1;
constexpr std::int32_t SERVICE_STATE_OFF = 0;
constexpr std::int32_t SERVICE_STATE_ON = 1;
constexpr std::int32_t SERVICE_STATE_SHUTTING_DOWN = 3;

// Service control codes: device type 0x0104, method buffered, any access.
constexpr std::uint32_t serviceControlCode(std::uint32_t function) {
    return 0x0104u << 16 | function << 2;
}
constexpr std::uint32_t IOCTL_SERVICE_START = serviceControlCode(1);
constexpr std::uint32_t IOCTL_SERVICE_STOP = serviceControlCode(2);
constexpr std::uint32_t IOCTL_SERVICE_REFRESH = serviceControlCode(3);
constexpr std::uint32_t IOCTL_SERVICE_INSTALL = serviceControlCode(4);
constexpr std::uint32_t IOCTL_SERVICE_UNINSTALL = serviceControlCode(5);
constexpr std::uint32_t IOCTL_SERVICE_CONTROL = serviceControlCode(7);
constexpr std::uint32_t IOCTL_SERVICE_STATUS = serviceControlCode(8);

// TLX_Init's argument: start the service, or only record it as off.
constexpr std::uint32_t SERVICE_INIT_STARTED = 0;
constexpr std::uint32_t SERVICE_INIT_STOPPED = 1;

// One record per TLX_Init, freed by TLX_Deinit only while `size` still holds
// the record's size.
struct ServiceContext {
    std::uint32_t size = 0;
    std::mutex lock;  // serialises the start and stop controls
    std::atomic<std::int32_t> state =
        SERVICE_STATE_UNKNOWN;  // read without the lock by the status control
};

}  // namespace tolvi
