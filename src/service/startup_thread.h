// The start-up thread, which brings the web server up after the configured
// delay, and the end of everything the service runs in the background.
#pragma once

namespace tolvi {

// Starts a start-up thread; false when the thread could not be created.
bool launchStartupThread();

// Wakes start-up threads that still wait out their delay (they then start
// nothing), waits for every start-up thread to end, then stops the web server.
void stopServiceThreads();

}  // namespace tolvi
