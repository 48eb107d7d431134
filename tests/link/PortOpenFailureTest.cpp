/*
 * Checks the messages DescribePortOpenFailure builds for each kind of open failure, and how
 * FindStaleLock judges a lock file. The message cases fix the exact text: the port, the reason,
 * then a remedy chosen by kind and, for a denied access, by group. The lock cases write a real
 * lock file into a temporary folder and vary whether its process runs and whether the folder can
 * be written. A report is expected only for a lock whose process is gone and which this user
 * cannot remove.
 */
#include "PortOpenFailure.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tq6;

namespace {

struct Case {
    const char* name;
    PortOpenError kind;
    const char* reason;
    const char* group;
    const char* expected;
};

class PortOpenFailureText : public ::testing::TestWithParam<Case> {};

TEST_P(PortOpenFailureText, NamesPortReasonAndRemedy) {
    const Case& c = GetParam();
    // The same lock goes to every kind of failure; only the stale-lock text names it.
    const StaleLock lock{"/run/lock/LCK..ttyUSB0", 4321};
    EXPECT_EQ(DescribePortOpenFailure("/dev/ttyUSB0", c.kind, c.reason, c.group, lock), c.expected);
}

// The path has a space and an apostrophe, so the suggested command wraps it in single quotes and
// writes the apostrophe as '\''. The plain path in the table is left unquoted.
TEST(PortOpenFailureText, StaleLockCommandQuotesAnUnusualPath) {
    const StaleLock lock{"/tmp/my locks/LCK..it's", 7};
    EXPECT_NE(DescribePortOpenFailure("/dev/x", PortOpenError::StaleLock, "", "", lock)
                  .find("Remove it with: sudo rm '/tmp/my locks/LCK..it'\\''s'"),
              std::string::npos);
}

// A process id that no process has: one that ran and was reaped.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Reaping the child leaves no zombie behind, so the returned id names no process at all.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

struct LockCase {
    const char* name;
    bool processRuns;
    bool folderWritable;
    bool stale; // reported as a stale lock this user cannot remove
};

class StaleLockFile : public ::testing::TestWithParam<LockCase> {};

// The lock file the serial port library left for /dev/ttyUSB0, in its format (process id,
// program, host), in a folder of the test's own.
TEST_P(StaleLockFile, IsReportedOnlyWhenItsProcessIsGoneAndItCannotBeRemoved) {
    const LockCase& c = GetParam();
    if (c.stale && ::geteuid() == 0)
        GTEST_SKIP() << "root may remove any lock; tests/support/unprivileged.sh runs this";
    char folderName[] = "/tmp/tq6-locks.XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string path = folder + "/LCK..ttyUSB0";
    // The test's own process id is certain to belong to a running process.
    const long pid = c.processRuns ? long(::getpid()) : long(DeadProcess());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    {
        std::ofstream out(path);
        out << pid << "\ntq6config\n" << host << "\n";
    }
    ::chmod(folder.c_str(), c.folderWritable ? 0755 : 0555);
    // The first folder does not exist and must be passed over; the lock is expected under the name
    // LCK.. followed by the device's base name.
    const auto found = FindStaleLock("/dev/ttyUSB0", {"/nonexistent-lock-folder", folder});
    ::chmod(folder.c_str(), 0755);
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    ASSERT_EQ(found.has_value(), c.stale);
    if (found) {
        EXPECT_EQ(found->path, path);
        EXPECT_EQ(found->pid, pid);
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, StaleLockFile,
                         ::testing::Values(LockCase{"processGoneLockStuck", false, false, true},
                                           LockCase{"processRuns", true, false, false},
                                           LockCase{"processGoneLockRemovable", false, true,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StaleLockFile, NoLockFileNoReport) {
    EXPECT_EQ(FindStaleLock("/dev/tq6-never-locked", {"/tmp"}), std::nullopt);
}

// Access cases name dialout or uucp when that group is given; an empty group, tty and any other
// name fall back to dialout. Without a reason, the text ends right after the port.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PortOpenFailureText,
    ::testing::Values(
        Case{"missing", PortOpenError::NotFound, "No such file or directory", "",
             "Cannot open /dev/ttyUSB0: No such file or directory. Is the adapter plugged in?"},
        Case{"dialout", PortOpenError::AccessDenied, "Permission denied", "dialout",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"uucp", PortOpenError::AccessDenied, "Permission denied", "uucp",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the uucp group, then "
             "log in again."},
        Case{"group unknown", PortOpenError::AccessDenied, "Permission denied", "",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"terminal group", PortOpenError::AccessDenied, "Permission denied", "tty",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"unmapped group", PortOpenError::AccessDenied, "Permission denied", "nogroup",
             "Cannot open /dev/ttyUSB0: Permission denied. Add your user to the dialout group, "
             "then log in again."},
        Case{"in use", PortOpenError::InUse, "Permission error while locking the device", "",
             "Cannot open /dev/ttyUSB0: Permission error while locking the device. Another "
             "program is using it; close that program first."},
        Case{"stale lock", PortOpenError::StaleLock, "Permission error while locking the device",
             "",
             "Cannot open /dev/ttyUSB0: Permission error while locking the device. No program is "
             "using it: its lock file /run/lock/LCK..ttyUSB0 was left by process 4321, which no "
             "longer runs, and this user may not remove it. Remove it with: sudo rm "
             "/run/lock/LCK..ttyUSB0"},
        Case{"other", PortOpenError::Other, "Input/output error", "",
             "Cannot open /dev/ttyUSB0: Input/output error."},
        Case{"no reason", PortOpenError::Other, "", "", "Cannot open /dev/ttyUSB0."}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Googletest names may hold only letters, digits and underscores, so "group unknown"
        // becomes group_unknown.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

} // namespace
