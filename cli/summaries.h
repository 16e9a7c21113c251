// What operators ask for first: one board's state at a glance, and its sensors.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "session.h"

namespace tolvi::cli {

// Board, up-time, memory, temperatures, voltages and fans of each board ("" is
// the default board). A board that cannot be reached is reported and the others
// go on; the exit status is the worst of them.
int printStatus(Session &session, const std::vector<std::string> &boards, std::ostream &out);

// Every temperature, voltage and fan reading of the default board, as a table.
int printSensors(Session &session, std::ostream &out);

}  // namespace tolvi::cli
