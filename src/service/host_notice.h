// What the service tells the program that loaded it, when that program asks
// for it: tolvi-svchost prints the addresses served and tells systemd that
// the service is ready. Nothing of this leaves the library's exports.
#pragma once

namespace tolvi {

// Passes the addresses the web server serves (none when it did not start) to
// the host's "tolvi_host_serves" function, when the host defines one.
void tellHostServedAddresses();

}  // namespace tolvi
