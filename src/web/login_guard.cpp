/*
 * Keeps a table of failures by client address, from which it derives lock-outs and rate-limited
 * report lines. A request is first put to lockedOut; after the password check, failed raises the
 * address's count and may set lockedUntil, while passed erases the entry. One mutex covers the
 * table, the line budget and the switch; say and makeRoom do not take it themselves, so they must
 * be called with it held.
 */
#include "login_guard.h"

#include <algorithm>

namespace tolvi {
namespace {

std::string secondsText(GuardClock::duration duration) {
    // Rounded up, so that a remaining 200 ms reads "1 s" and not "0 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
    return std::to_string(seconds) + " s";
}

}  // namespace

LoginGuard::LoginGuard(LoginGuardSettings settings, std::FILE *report)
    : settings_(settings), report_(report), lineTokens_(settings.linesPerSecond) {}

// A token bucket: a burst of linesPerSecond lines, then that many a second;
// what could not be said is counted and said with the next line.
void LoginGuard::say(GuardClock::time_point now, const std::string &line) {
    // On the first call lastRefill_ is still the clock's epoch; the cap below keeps that long gap
    // from granting more than one burst.
    const double elapsed = std::chrono::duration<double>(now - lastRefill_).count();
    lastRefill_ = now;
    lineTokens_ = std::min<double>(settings_.linesPerSecond,
                                   lineTokens_ + elapsed * settings_.linesPerSecond);
    if (lineTokens_ < 1) {
        ++unsaid_;
        return;
    }
    lineTokens_ -= 1;
    std::string text = "TOLVI: " + line;
    if (unsaid_ > 0) {
        text += " (" + std::to_string(unsaid_) + " more not shown)";
        unsaid_ = 0;
    }
    text += "\n";
    std::fputs(text.c_str(), report_);
}

// Room for one more address: the quiet ones go first, then the one whose
// lock-out ends soonest.
void LoginGuard::makeRoom(GuardClock::time_point now) {
    if (addresses_.size() < settings_.maxAddresses) return;
    std::erase_if(addresses_, [&](const auto &entry) {
        return entry.second.lockedUntil <= now &&
               now - entry.second.lastFailure >= settings_.forgetAfter;
    });
    if (addresses_.size() < settings_.maxAddresses) return;
    auto soonest =
        std::min_element(addresses_.begin(), addresses_.end(), [](const auto &a, const auto &b) {
            // An address never locked out has lockedUntil at the epoch, so its last failure ranks
            // it instead.
            return std::max(a.second.lockedUntil, a.second.lastFailure) <
                   std::max(b.second.lockedUntil, b.second.lastFailure);
        });
    addresses_.erase(soonest);
}

bool LoginGuard::lockedOut(const std::string &address, GuardClock::time_point now) {
    std::lock_guard guard(lock_);
    auto found = addresses_.find(address);
    // An expired lock-out leaves the entry and its count in place, so the next failure locks for
    // longer.
    if (found == addresses_.end() || found->second.lockedUntil <= now) return false;
    say(now, "log-in from " + address + " refused unchecked: locked out for another " +
                 secondsText(found->second.lockedUntil - now));
    return true;
}

void LoginGuard::failed(const std::string &address, const char *reason,
                        GuardClock::time_point now) {
    std::lock_guard guard(lock_);
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        makeRoom(now);
        found = addresses_.emplace(address, Address{}).first;
    }
    Address &entry = found->second;
    if (entry.failures > 0 && now - entry.lastFailure >= settings_.forgetAfter) entry.failures = 0;
    entry.failures++;
    entry.lastFailure = now;
    std::string line = "failed log-in from " + address + " (" + reason + ")";
    const int beyond = entry.failures - settings_.freeFailures;
    if (beyond > 0 && lockingOut_) {
        // 4 s, 8 s, 16 s ... up to the longest.
        std::chrono::seconds lockout = settings_.longestLockout;
        // By default the 6th failure gives beyond 1, factor 1 and 4 s, the 7th 8 s; the 21st would
        // give 131072 s and is cut to 86400. The bound of 30 keeps the shift and the product from
        // overflowing as failures mount.
        if (beyond <= 30) {
            const std::chrono::seconds::rep factor = std::chrono::seconds::rep{1} << (beyond - 1);
            lockout = std::min(lockout, settings_.firstLockout * factor);
        }
        entry.lockedUntil = now + lockout;
        line += ": locked out for " + secondsText(lockout) + " after " +
                std::to_string(entry.failures) + " failures in a row";
    }
    say(now, line);
}

void LoginGuard::passed(const std::string &address) {
    std::lock_guard guard(lock_);
    if (!addresses_.empty()) addresses_.erase(address);
}

void LoginGuard::lockOut(bool on) {
    std::lock_guard guard(lock_);
    lockingOut_ = on;
    // Switching off also ends current lock-outs. Failures are still counted while off, and
    // switching on again keeps those counts.
    if (!on) addresses_.clear();
}

LoginGuard &loginGuard() {
    // Never destroyed: web server threads may still run while the process exits.
    static LoginGuard *guard = new LoginGuard;
    return *guard;
}

}  // namespace tolvi
