// The log-in guard on a clock of the test's own: lock-outs that grow, other
// addresses unaffected, and the report's rate limit.
#include "login_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tolvi {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Feeds failed and passed log-ins to a guard and checks whom it locks out, for how long, and what
// it writes. The tests hand the time over as `now`, so hours of lock-out need no waiting. The
// guard writes to the temporary file that Report owns, which is why each test declares the Report
// before the guard: the file is then closed after the guard is gone.
struct Report {
    std::FILE *file = std::tmpfile();
    ~Report() { std::fclose(file); }
    std::string text() {
        std::fflush(file);
        // The read that follows runs to the end of the file. C requires that before the stream may
        // be written again, and it leaves the position where the guard's next line belongs.
        std::rewind(file);
        std::string all;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, file)) all.append(buffer, n);
        return all;
    }
};

int countOf(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST(LoginGuard, LockOutGrowsWithEachFailureAndEndsWithAPass) {
    Report report;
    LoginGuard guard({}, report.file);
    GuardClock::time_point now{};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(guard.lockedOut("10.0.0.1", now)) << i;
        guard.failed("10.0.0.1", "wrong password", now);
    }
    EXPECT_FALSE(guard.lockedOut("10.0.0.1", now)) << "five failures are free";
    // Each further failure doubles the time: 4 s, 8 s, 16 s.
    for (seconds lockout : {seconds(4), seconds(8), seconds(16)}) {
        guard.failed("10.0.0.1", "wrong password", now);
        // A lock-out covers its last millisecond and is over at the exact end, where the next
        // failure is counted: 4 s, then 8 s from there, then 16 s.
        EXPECT_TRUE(guard.lockedOut("10.0.0.1", now + lockout - milliseconds(1)));
        EXPECT_FALSE(guard.lockedOut("10.0.0.2", now)) << "another address is unaffected";
        now += lockout;
        EXPECT_FALSE(guard.lockedOut("10.0.0.1", now));
    }
    guard.passed("10.0.0.1");
    guard.failed("10.0.0.1", "wrong password", now);
    EXPECT_FALSE(guard.lockedOut("10.0.0.1", now)) << "a pass starts afresh";

    const std::string text = report.text();
    // For the five free failures and the one after the pass the line ends here; a failure that
    // locks goes on with `: locked out`, so it does not match.
    EXPECT_EQ(countOf(text, "TOLVI: failed log-in from 10.0.0.1 (wrong password)\n"), 6) << text;
    EXPECT_NE(text.find("failed log-in from 10.0.0.1 (wrong password): locked out for 16 s after 8 "
                        "failures in a row"),
              std::string::npos)
        << text;
    // One millisecond was left at the question, and the report rounds it up to a full second.
    EXPECT_NE(text.find("log-in from 10.0.0.1 refused unchecked: locked out for another 1 s"),
              std::string::npos)
        << text;
}

TEST(LoginGuard, LongestLockOutAndAQuietAddressForgotten) {
    LoginGuardSettings settings;
    settings.longestLockout = seconds(3600);
    Report report;
    LoginGuard guard(settings, report.file);
    GuardClock::time_point now{};
    // Doubling 4 s for every failure up to the hundredth would overflow a 64-bit number; the
    // lock-out has to stop at 3600 s instead.
    for (int i = 0; i < 100; ++i) {
        guard.failed("::1", "wrong password", now);
        now += seconds(3600);
    }
    guard.failed("::1", "wrong password", now);
    EXPECT_TRUE(guard.lockedOut("::1", now + seconds(3599)));
    EXPECT_FALSE(guard.lockedOut("::1", now + seconds(3600)));
    // A day later the count starts again: one failure locks nothing.
    now += settings.forgetAfter + seconds(3600);
    guard.failed("::1", "wrong password", now);
    EXPECT_FALSE(guard.lockedOut("::1", now));
}

TEST(LoginGuard, ReportsAFewLinesASecondAndCountsTheRest) {
    Report report;
    LoginGuard guard({}, report.file);
    GuardClock::time_point now{};
    for (int i = 0; i < 1000; ++i)
        guard.failed("192.0.2." + std::to_string(i % 200), "wrong password", now);
    EXPECT_EQ(countOf(report.text(), "\n"), 5);
    now += seconds(1);
    guard.failed("192.0.2.7", "not Basic credentials of admin", now);
    EXPECT_NE(report.text().find("failed log-in from 192.0.2.7 (not Basic credentials of admin)"
                                 ": locked out for 4 s after 6 failures in a row (995 more not "
                                 "shown)\n"),
              std::string::npos)
        << report.text();
}

TEST(LoginGuard, KeepsLockingOutWhenTheTableIsFull) {
    LoginGuardSettings settings;
    settings.maxAddresses = 50;
    settings.freeFailures = 0;
    Report report;
    LoginGuard guard(settings, report.file);
    GuardClock::time_point now{};
    for (int i = 0; i < 49; ++i) guard.failed("old" + std::to_string(i), "wrong password", now);
    now += settings.forgetAfter;
    // 4 s, 8 s, then 16 s: the longest lock-out of the table.
    for (seconds lockout : {seconds(4), seconds(8), seconds(0)}) {
        guard.failed("attacker", "wrong password", now);
        // The last step is 0, so the clock stays at the start of the 16 s lock-out.
        now += lockout;
    }
    // The quiet addresses make room first, then the lock-outs that end soonest.
    for (int i = 0; i < 500; ++i) guard.failed("new" + std::to_string(i), "wrong password", now);
    // The 500 newcomers failed once each and are locked for 4 s, so the 16 s entry outlasts them
    // and must have been kept.
    EXPECT_TRUE(guard.lockedOut("attacker", now + seconds(10)));
}

}  // namespace
}  // namespace tolvi
