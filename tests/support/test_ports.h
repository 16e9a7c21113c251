// Ports for test services that no other test takes at the same moment.
//
// A port the system hands out for port 0 and takes back is free only for an
// instant: another test, or the ephemeral end of any outgoing connection, may
// get it before the service binds it. A reserved port instead lies outside the
// kernel's ephemeral range, so no connection ever gets it by chance, and holds
// a lock file under /tmp/tolvi-test-ports for as long as it is reserved, so
// no other test process (C++, Python or a script; this checkout or another)
// picks it meanwhile. tests/support/test_ports.py follows the same rules.
#pragma once

namespace tolvi::test {

struct ReservedPort {
    int port = 0;
    int lockFd = -1;

    ReservedPort() = default;
    ReservedPort(ReservedPort &&other) noexcept;
    ReservedPort &operator=(ReservedPort &&other) noexcept;
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;
    ~ReservedPort();
};

// A port that nothing listens on and that stays this caller's until the
// reservation ends; port 0 when none could be found.
ReservedPort reservePort();

// A reserved port that stays reserved until the process ends.
int freePort();

}  // namespace tolvi::test
