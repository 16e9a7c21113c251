// The system state: power off, reboot, suspend and hibernate through
// systemd's login manager (org.freedesktop.login1 on the system bus), and
// only the actions the board description allows. The state numbers:
//   1 power off   2 reboot   3 suspend   4 hibernate
#include <systemd/sd-bus.h>

#include "linux_lib.h"

namespace tlx {
namespace {

// Turns a state number into one call to the login manager, provided the board description allows
// that action. The table of actions ties together the number, the name in the description and the
// bus method, and the shared flags use the same index. Init sets the flags, and
// TolviSetSystemState tests them before it opens a bus connection.
struct Action {
    const char *name;    // in the board description's "allow" list
    const char *method;  // of org.freedesktop.login1.Manager
};
// The order is part of the interface: state n is entry n - 1, so 3 gives "Suspend". Moving an
// entry changes what callers' numbers do.
const Action kActions[] = {{"poweroff", "PowerOff"},
                           {"reboot", "Reboot"},
                           {"suspend", "Suspend"},
                           {"hibernate", "Hibernate"}};

// Starts all false, so an action that the description does not list is refused.
struct SystemState {
    bool allowed[std::size(kActions)] = {};
} state;

const char *const kMembers[] = {"systemState", nullptr};

void init(json_t *board, BoardErrors &errors) {
    json_t *member = readObject(board, "systemState", "", errors);
    json_t *allow = member ? readArray(member, "allow", "systemState", errors) : nullptr;
    for (size_t i = 0; i < json_array_size(allow); i++) {
        json_t *name = json_array_get(allow, i);
        bool known = false;
        // The string test comes first because json_string_value gives null for other types, which
        // strcmp must not get. A name listed twice just sets its flag again.
        for (size_t a = 0; a < std::size(kActions); a++)
            if (json_is_string(name) && std::strcmp(json_string_value(name), kActions[a].name) == 0)
                state.allowed[a] = known = true;
        if (!known)
            errors.add(indexPath("systemState.allow", i),
                       "expected \"poweroff\", \"reboot\", \"suspend\" or \"hibernate\"");
    }
}

void release() {
    state = {};
}

TLX_FAMILY(systemState, {"system state", kMembers, init, release});

// The bus error's name is tried first, as it says more than the errno; `result` is a negative
// errno, hence the sign change.
uint32_t statusOfBusError(const sd_bus_error &error, int result) {
    if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
        sd_bus_error_has_name(&error,
                              "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return ACCESS_DENIED;
    if (sd_bus_error_has_name(&error, SD_BUS_ERROR_NOT_SUPPORTED)) return BAD_VALUE;
    return statusOfErrno(-result);
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" uint32_t TolviSetSystemState(uint32_t, int32_t systemState) {
    return guarded([&] {
        if (systemState < 1 || systemState > static_cast<int32_t>(std::size(kActions)))
            return BAD_VALUE;
        size_t a = static_cast<size_t>(systemState - 1);
        if (!state.allowed[a]) return NOT_ALLOWED;
        sd_bus *bus = nullptr;
        int result = sd_bus_open_system(&bus);
        if (result < 0) {
            warn(std::string("system state: no system bus: ") + std::strerror(-result));
            return KERNEL_ERROR;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message *reply = nullptr;
        // The boolean argument 0 is the method's "interactive" flag: the login manager refuses a
        // caller without the right instead of asking a user to authenticate.
        result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", kActions[a].method, &error,
                                    &reply, "b", 0);
        uint32_t status = OK;
        if (result < 0) {
            warn(std::string("system state: ") + kActions[a].method + ": " +
                 (error.message ? error.message : std::strerror(-result)));
            status = statusOfBusError(error, result);
        }
        // Freed only now, because the warning and statusOfBusError above still read the error's
        // message and name.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return status;
    });
}
