#include "freed_memory.h"

#include <malloc.h>

#include <atomic>

namespace tolvi {
namespace {

std::atomic<int> callsRunning{0};
std::atomic<bool> trimWanted{false};

}  // namespace

void returnFreedMemoryToTheSystem() {
    // By default the C library raises its thresholds to the largest block
    // freed so far; after the first transfer each worker thread's arena then
    // keeps what its largest call needed (body text, JSON string, bytes and
    // reply of a transfer) long after the call. Fixed ones instead: the blocks
    // of a call up to a whole transfer come from the arenas, which hand back
    // their free top once it reaches kTrimThreshold.
    // Mapping each block from the system and back instead costs about a third
    // more CPU time per transfer.
    constexpr int kArenaBlocks = 1 << 20;
    constexpr int kTrimThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kArenaBlocks);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_TOP_PAD, 0);
    // What reading the configuration and starting the board's library freed.
    malloc_trim(0);
}

CallInProgress::CallInProgress() {
    callsRunning++;
}

CallInProgress::~CallInProgress() {
    if (large) trimWanted = true;
    // Free pages between the blocks still in use stay in the arenas until a
    // trim; while other calls run it would only hand them out again.
    if (--callsRunning == 0 && trimWanted.exchange(false)) malloc_trim(0);
}

}  // namespace tolvi
