// Failed log-ins by client address: each is said on standard error (the
// journal) with the address and never the credentials, at most a few lines a
// second; an address that keeps failing is locked out for a time that doubles
// with each further failure, and its requests are refused without their
// password being checked. Nothing waits: a refusal is as quick as any reply,
// and other addresses are unaffected.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tolvi {

using GuardClock = std::chrono::steady_clock;

struct LoginGuardSettings {
    int freeFailures = 5;  // failures in a row before the first lock-out
    std::chrono::seconds firstLockout{4};
    std::chrono::seconds longestLockout{24 * 3600};
    std::chrono::seconds forgetAfter{24 * 3600};  // a quiet address starts afresh
    int linesPerSecond = 5;
    std::size_t maxAddresses = 10000;  // the table's bound, whatever arrives
};

struct LoginGuard {
    explicit LoginGuard(LoginGuardSettings settings = {}, std::FILE *report = stderr);

    // Whether `address` is locked out at `now`; a refusal is reported too.
    bool lockedOut(const std::string &address, GuardClock::time_point now);
    // A failed log-in (`reason` says which kind, never the credentials).
    void failed(const std::string &address, const char *reason, GuardClock::time_point now);
    // A log-in that passed: the address starts afresh.
    void passed(const std::string &address);
    // Whether failures lock an address out (on by default); they are
    // reported either way.
    void lockOut(bool on);

  private:
    struct Address {
        int failures = 0;
        GuardClock::time_point lastFailure;
        GuardClock::time_point lockedUntil;
    };

    void say(GuardClock::time_point now, const std::string &line);
    void makeRoom(GuardClock::time_point now);

    LoginGuardSettings settings_;
    std::FILE *report_;
    std::mutex lock_;
    std::unordered_map<std::string, Address> addresses_;
    double lineTokens_;
    GuardClock::time_point lastRefill_;
    std::uint64_t unsaid_ = 0;
    bool lockingOut_ = true;
};

// The service's guard, over standard error.
LoginGuard &loginGuard();

}  // namespace tolvi
