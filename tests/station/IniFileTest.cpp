#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tq6;

namespace {

struct EditCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class IniEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(IniEditTest, SetsOneEntryAndKeepsTheRest) {
    const EditCase& c = GetParam();
    EXPECT_EQ(IniWithValue(c.before, c.section, c.key, QString::fromUtf8(c.value)).toStdString(),
              std::string(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IniEditTest,
    testing::Values(
        EditCase{"emptyFile", "", "Radio-1", "Relay-5", "Tuner", "[Radio-1]\nRelay-5=Tuner\n"},
        EditCase{"newSectionAfterOthers", "[Window]\nLeft=10\n", "Radio-1", "Relay-5", "Tuner",
                 "[Window]\nLeft=10\n\n[Radio-1]\nRelay-5=Tuner\n"},
        EditCase{"replacesInPlace", "[Radio-1]\nRelay-4=A\nRelay-5=Old\nRelay-6=C\n", "Radio-1",
                 "Relay-5", "New", "[Radio-1]\nRelay-4=A\nRelay-5=New\nRelay-6=C\n"},
        EditCase{"newKeyAtEndOfItsSection", "[Radio-1]\nRelay-1=A\n\n[Radio-2]\nRelay-1=B\n",
                 "Radio-1", "Relay-5", "E",
                 "[Radio-1]\nRelay-1=A\nRelay-5=E\n\n[Radio-2]\nRelay-1=B\n"},
        EditCase{"sameKeyInOtherSectionUntouched",
                 "[Radio-1]\nRelay-5=One\n[Radio-2]\nRelay-5=Two\n", "Radio-2", "Relay-5", "2b",
                 "[Radio-1]\nRelay-5=One\n[Radio-2]\nRelay-5=2b\n"},
        EditCase{"namesIgnoreCase", "[radio-1]\nrelay-5 = Old\n", "Radio-1", "Relay-5", "New",
                 "[radio-1]\nRelay-5=New\n"},
        EditCase{"commentsKept",
                 "; relay names\n[Radio-1]\n# antenna side\nRelay-2=X\n;Relay-5=not me\n",
                 "Radio-1", "Relay-5", "Y",
                 "; relay names\n[Radio-1]\n# antenna side\nRelay-2=X\n;Relay-5=not me\n"
                 "Relay-5=Y\n"},
        EditCase{"crlfKept", "[A]\r\nk=v\r\n", "Radio-1", "Relay-1", "Z",
                 "[A]\r\nk=v\r\n\r\n[Radio-1]\r\nRelay-1=Z\r\n"},
        EditCase{"noFinalBreak", "[Radio-1]\nRelay-1=A", "Radio-1", "Relay-2", "B",
                 "[Radio-1]\nRelay-1=A\nRelay-2=B\n"},
        EditCase{"byteOrderMark", "\xEF\xBB\xBF[Radio-1]\nRelay-1=A\n", "Radio-1", "Relay-1", "B",
                 "\xEF\xBB\xBF[Radio-1]\nRelay-1=B\n"},
        EditCase{"emptyValue", "[Radio-1]\nRelay-3=Old\n", "Radio-1", "Relay-3", "",
                 "[Radio-1]\nRelay-3=\n"},
        EditCase{"utf8Value", "", "Radio-0", "Relay-16", "Ant\xC3\xA9nne \xE2\x86\x92 N",
                 "[Radio-0]\nRelay-16=Ant\xC3\xA9nne \xE2\x86\x92 N\n"},
        // A name with a line break must not smuggle a section or key into the file.
        EditCase{"lineBreaksFlattened", "[Radio-1]\n", "Radio-1", "Relay-1", "a\n[Radio-2]\r\nb",
                 "[Radio-1]\nRelay-1=a [Radio-2] b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Everything in a folder, hidden entries included, so a stray temporary file shows.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        ADD_FAILURE() << "lstat " << path.toStdString() << ": " << std::strerror(errno);
    return st;
}

class IniFileOnDisk : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("tq6config.ini"); }
};

TEST_F(IniFileOnDisk, CreatesTheFile) {
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner"), std::nullopt);
    EXPECT_EQ(readAll(path()), QByteArray("[Radio-1]\nRelay-5=Tuner\n"));
}

TEST_F(IniFileOnDisk, KeepsOtherSectionsKeysAndComments) {
    const QByteArray before = "; written by hand\n[Station]\nCall=DL0ABC\n\n"
                              "[Radio-1]\nRelay-1=Beam\nRelay-5=Old\n\n[Radio-2]\nRelay-5=Dipole\n";
    writeAll(path(), before);
    EXPECT_EQ(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner"), std::nullopt);
    EXPECT_EQ(readAll(path()),
              QByteArray("; written by hand\n[Station]\nCall=DL0ABC\n\n"
                         "[Radio-1]\nRelay-1=Beam\nRelay-5=Tuner\n\n[Radio-2]\nRelay-5=Dipole\n"));
    // Entries accumulate across writes.
    EXPECT_EQ(WriteIniValue(path(), "Radio-2", "Relay-9", "Amp"), std::nullopt);
    EXPECT_TRUE(readAll(path()).endsWith("[Radio-2]\nRelay-5=Dipole\nRelay-9=Amp\n"));
}

TEST_F(IniFileOnDisk, LeavesNoTemporaryFilesBehind) {
    writeAll(path(), "[A]\nb=c\n");
    ASSERT_EQ(WriteIniValue(path(), "Radio-1", "Relay-1", "x"), std::nullopt);
    EXPECT_EQ(entries(dir.path()), QStringList{"tq6config.ini"});
}

// The operator's own file mode and a link to a file kept elsewhere survive the replacement.
TEST_F(IniFileOnDisk, KeepsModeAndFollowsALink) {
    const QString target = dir.filePath("kept-elsewhere.ini");
    writeAll(target, "[A]\nb=c\n");
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    ASSERT_TRUE(QFile::link(target, path()));
    ASSERT_EQ(WriteIniValue(path(), "Radio-1", "Relay-1", "x"), std::nullopt);
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("[A]\nb=c\n\n[Radio-1]\nRelay-1=x\n"));
    EXPECT_EQ(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              mode);
}

TEST_F(IniFileOnDisk, FolderInTheWayIsReported) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("tq6config.ini"));
    const auto reason = WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
}

TEST_F(IniFileOnDisk, MissingFolderIsReported) {
    const auto reason =
        WriteIniValue(dir.filePath("gone/tq6config.ini"), "Radio-1", "Relay-5", "Tuner");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("gone")));
}

// /proc takes no new files, whoever asks: a folder that cannot be written even by root.
TEST(IniFileUnwritable, FolderThatTakesNoFiles) {
    const auto reason = WriteIniValue("/proc/tq6config.ini", "Radio-1", "Relay-5", "Tuner");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
}

TEST_F(IniFileOnDisk, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QByteArray before = "[Radio-1]\nRelay-1=Beam\n";
    writeAll(path(), before);
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const auto reason = WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner");
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(readAll(path()), before);
}

TEST_F(IniFileOnDisk, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QByteArray before = "[Radio-1]\nRelay-1=Beam\n";
    writeAll(path(), before);
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner));
    EXPECT_TRUE(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner").has_value());
    EXPECT_EQ(readAll(path()), before);
}

TEST_F(IniFileOnDisk, UnreadableFileIsNotOverwritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    writeAll(path(), "[Radio-1]\nRelay-1=Beam\n");
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::WriteOwner));
    EXPECT_TRUE(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner").has_value());
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(path()), QByteArray("[Radio-1]\nRelay-1=Beam\n"));
}

// File modes: a replaced file keeps its own, whatever the umask; a new file gets what the umask
// leaves of 0666, as any other new file would.
struct ModeCase {
    const char* name;
    mode_t existing; // 0: no file yet
    mode_t umask;
    mode_t expected;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileMode : public testing::TestWithParam<ModeCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(IniFileMode, FollowsTheFileOrTheUmask) {
    const ModeCase& c = GetParam();
    const QString path = dir.filePath("tq6config.ini");
    if (c.existing != 0) {
        writeAll(path, "[A]\nb=c\n");
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), c.existing), 0);
    }
    const mode_t saved = umask(c.umask);
    const auto reason = WriteIniValue(path, "Radio-1", "Relay-1", "x");
    umask(saved);
    ASSERT_EQ(reason, std::nullopt);
    EXPECT_EQ(statOf(path).st_mode & 07777, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, IniFileMode,
                         testing::Values(ModeCase{"newFile", 0, 027, 0640},
                                         ModeCase{"groupWritableKept", 0664, 077, 0664},
                                         ModeCase{"privateKept", 0600, 0, 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the settings path leads to, only a regular file is replaced: a device, a FIFO, a
// socket or a folder stays what it is, and a link to one stays a link.
struct NotAFileCase {
    const char* name;
    // Makes the thing at `where`, or names one that exists, and returns its path.
    QString (*make)(const QString& where);
    bool viaLink;
    const char* phrase; // in the reason given
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.name;
}

// A character device. As root, a writer that went wrong could replace the system's own
// /dev/null, so root gets a private node of the same kind in the test's folder; anyone else
// cannot replace anything in /dev.
QString charDevice(const QString& where) {
    if (geteuid() != 0)
        return "/dev/null";
    return mknod(QFile::encodeName(where).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
               ? where
               : QString();
}

QString fifo(const QString& where) {
    return mkfifo(QFile::encodeName(where).constData(), 0644) == 0 ? where : QString();
}

QString folder(const QString& where) {
    return QDir().mkdir(where) ? where : QString();
}

QString socketFile(const QString& where) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(where);
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return {};
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound ? where : QString();
}

class IniFileNotAFile : public testing::TestWithParam<NotAFileCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(IniFileNotAFile, IsLeftAlone) {
    const NotAFileCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tq6config.ini");
    const QString thing = c.make(c.viaLink ? dir.filePath("elsewhere") : path);
    ASSERT_FALSE(thing.isEmpty()) << std::strerror(errno);
    if (c.viaLink) {
        ASSERT_TRUE(QFile::link(thing, path));
    }
    const struct stat before = statOf(thing);
    const QStringList entriesBefore = entries(dir.path());

    auto call = std::async(std::launch::async,
                           [&] { return WriteIniValue(path, "Radio-1", "Relay-5", "Tuner"); });
    // Opening a FIFO waits for its other end. Should the writer do that, be that other end for
    // a moment, so the test fails instead of hanging.
    bool waited = false;
    while (call.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        waited = true;
        if (const int fd =
                open(QFile::encodeName(thing).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            fd >= 0)
            close(fd);
    }
    const auto reason = call.get();
    EXPECT_FALSE(waited) << "the writer waited on " << thing.toStdString();

    const struct stat after = statOf(thing);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (c.viaLink) {
        EXPECT_EQ(QFile::symLinkTarget(path), thing);
    }
    EXPECT_EQ(entries(dir.path()), entriesBefore);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains(c.phrase)) << reason->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Things, IniFileNotAFile,
    testing::Values(NotAFileCase{"linkToCharDevice", charDevice, true, "not a regular file"},
                    NotAFileCase{"linkToFifo", fifo, true, "not a regular file"},
                    NotAFileCase{"fifo", fifo, false, "not a regular file"},
                    NotAFileCase{"linkToSocket", socketFile, true, "not a regular file"},
                    NotAFileCase{"linkToFolder", folder, true, "folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Root may replace any file, but the new one would be root's: another user's file stays theirs.
TEST_F(IniFileOnDisk, AnotherUsersFileIsNotReplacedByRoot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can replace another user's file";
    const QByteArray before = "[Radio-1]\nRelay-1=Beam\n";
    writeAll(path(), before);
    const uid_t nobody = 65534;
    ASSERT_EQ(chown(QFile::encodeName(path()).constData(), nobody, nobody), 0);
    const auto reason = WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner");
    EXPECT_EQ(readAll(path()).toStdString(), before.toStdString());
    EXPECT_EQ(statOf(path()).st_uid, nobody);
    EXPECT_EQ(statOf(path()).st_gid, nobody);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains("another user")) << reason->toStdString();
}

// A settings file of some size, as the program leaves it after a while.
QByteArray livedInIni() {
    QByteArray text = "; station settings\n";
    for (int radio = 1; radio <= 4; ++radio) {
        text += "\n[Radio-" + QByteArray::number(radio) + "]\n";
        for (int relay = 1; relay <= 16; ++relay)
            text += "Relay-" + QByteArray::number(relay) + "=Antenna " + QByteArray::number(relay) +
                    " of radio " + QByteArray::number(radio) + "\n";
    }
    return text;
}

// Writes to `path` until the file system refuses; returns the errno that stopped it.
int fillUp(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const QByteArray block(4096, 'x');
    int error = 0;
    while (error == 0) {
        if (write(fd, block.constData(), size_t(block.size())) < 0 && errno != EINTR)
            error = errno;
    }
    close(fd);
    return error;
}

// What a child process with a small tmpfs of its own made of a check.
struct OnSmallTmpfs {
    std::string refused; // why the child could not have its tmpfs; then nothing was checked
    bool passed = false;
};

// Runs `check` in a child process that has a mount namespace of its own, with a 64 KiB tmpfs
// mounted on `mountPoint`: a real file system to fill up without touching the machine's. The
// child prints the failures it finds; its exit status tells whether there were any.
OnSmallTmpfs onSmallTmpfs(const QString& mountPoint, const std::function<void()>& check) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {std::string("pipe: ") + std::strerror(errno)};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return {std::string("fork: ") + std::strerror(errno)};
    if (pid == 0) {
        close(pipeFds[0]);
        const auto refuse = [&](const char* step) {
            const std::string why = std::string(step) + ": " + std::strerror(errno);
            [[maybe_unused]] const ssize_t ignored = write(pipeFds[1], why.data(), why.size());
            _exit(0);
        };
        if (unshare(CLONE_NEWNS) != 0)
            refuse("unshare(CLONE_NEWNS)");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse("making the mounts private");
        if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            refuse("mounting a tmpfs");
        check();
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    close(pipeFds[1]);
    OnSmallTmpfs outcome;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            outcome.refused.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

// A full disk must leave the old file whole and say why the new one could not be written.
// tmpfs hands out whole pages: once the filler has the last one, not one byte of the new
// contents fits, while the old file keeps the pages it has.
TEST_F(IniFileOnDisk, FullDiskKeepsTheOldFile) {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QString mountPoint = dir.filePath("small");
    const QString ini = mountPoint + "/tq6config.ini";
    const QByteArray before = livedInIni();
    const OnSmallTmpfs outcome = onSmallTmpfs(mountPoint, [&] {
        writeAll(ini, before);
        ASSERT_EQ(fillUp(mountPoint + "/filler"), ENOSPC);
        const auto reason = WriteIniValue(ini, "Radio-2", "Relay-7", "Vertical for 160 m");
        EXPECT_EQ(readAll(ini).toStdString(), before.toStdString());
        EXPECT_EQ(entries(mountPoint), (QStringList{"filler", "tq6config.ini"}));
        ASSERT_TRUE(reason.has_value());
        EXPECT_TRUE(reason->contains("space", Qt::CaseInsensitive)) << reason->toStdString();
    });
    if (!outcome.refused.empty())
        GTEST_SKIP() << "a tmpfs in a mount namespace of its own is not allowed here ("
                     << outcome.refused << ")";
    EXPECT_TRUE(outcome.passed) << "the child on the full tmpfs found failures, shown above";
}

} // namespace

namespace {

// Each way the tool writes a file, on one path.
struct Writer {
    const char* name;
    std::function<std::optional<QString>(const QString&)> write;
};

const Writer kWriters[] = {
    {"settings", [](const QString& p) { return WriteIniValue(p, "Radio-1", "Relay-1", "x"); }},
    {"replace", [](const QString& p) { return ReplaceFileContents(p, "new\n"); }},
    {"append",
     [](const QString& p) -> std::optional<QString> {
         QString reason;
         const int fd = OpenFileToAppend(p, &reason);
         if (fd < 0)
             return reason;
         const bool ok = write(fd, "new\n", 4) == 4;
         close(fd);
         return ok ? std::nullopt : std::optional<QString>("write failed");
     }},
};

struct LinkCase {
    const char* name;
    uid_t linkOwner; // 0: root, the one writing
    bool sticky;     // the folder is 1777, as /tmp
    bool followed;
};

class PlantedLink : public testing::TestWithParam<std::tuple<Writer, LinkCase>> {};

} // namespace

// Run by root, a link in a shared sticky folder is followed only when it is root's or the
// folder owner's (the kernel's protected_symlinks rule); elsewhere any link is.
TEST_P(PlantedLink, FollowedOnlyWhenTheRuleAllows) {
    const auto& [writer, c] = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), c.sticky ? 01777 : 0777), 0);
    const QString target = dir.filePath("root-only");
    writeAll(target, "old\n");
    const QString link = shared + "/file";
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(lchown(QFile::encodeName(link).constData(), c.linkOwner, c.linkOwner), 0);
    const auto reason = writer.write(link);
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    if (c.followed) {
        EXPECT_EQ(reason, std::nullopt);
        EXPECT_NE(readAll(target), QByteArray("old\n"));
    } else {
        ASSERT_TRUE(reason.has_value());
        EXPECT_TRUE(reason->contains("another user placed in the shared folder"))
            << reason->toStdString();
        EXPECT_EQ(readAll(target), QByteArray("old\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLink,
    testing::Combine(testing::ValuesIn(kWriters),
                     testing::Values(LinkCase{"othersInSticky", 65534, true, false},
                                     LinkCase{"ownInSticky", 0, true, true},
                                     LinkCase{"othersInPlainFolder", 65534, false, true})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

struct ReadCase {
    const char* name;
    std::function<void(const QString&)> make;
    FileProblem problem;
    const char* phrase;
};

class ReadWhole : public testing::TestWithParam<ReadCase> {};

// Read whole or refused, never waiting and never cut short; the limit here is 1 KiB.
TEST_P(ReadWhole, TakesOnlyARegularFileWithinItsLimit) {
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("input");
    c.make(path);
    auto call = std::async(std::launch::async, [&] { return ReadWholeFile(path, 1024); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "waited on " << path.toStdString();
    const FileContents got = call.get();
    EXPECT_EQ(got.problem, c.problem) << got.reason.toStdString();
    EXPECT_TRUE(got.reason.contains(c.phrase)) << got.reason.toStdString();
    if (c.problem == FileProblem::None) {
        EXPECT_EQ(got.data, QByteArray(1024, 'a'));
    } else {
        EXPECT_TRUE(got.data.isEmpty());
        EXPECT_TRUE(got.reason.contains(path)) << got.reason.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadWhole,
    testing::Values(
        ReadCase{"atTheLimit", [](const QString& p) { writeAll(p, QByteArray(1024, 'a')); },
                 FileProblem::None, ""},
        ReadCase{"overTheLimit", [](const QString& p) { writeAll(p, QByteArray(1025, 'a')); },
                 FileProblem::TooLarge, "too large: 1025 bytes, more than the 1 KiB"},
        ReadCase{"fifo", [](const QString& p) { mkfifo(QFile::encodeName(p).constData(), 0600); },
                 FileProblem::NotRegular, "named pipe (FIFO), not a regular file"},
        ReadCase{"folder", [](const QString& p) { QDir().mkdir(p); }, FileProblem::Folder,
                 "is a folder"},
        ReadCase{"missing", [](const QString&) {}, FileProblem::Missing,
                 "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });
