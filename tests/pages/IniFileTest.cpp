/*
 * Tests IniWithValue, which rewrites INI text so one key in one section holds a value, and
 * WriteIniValue, which does the same to a file on disk. WriteIniValue returns std::nullopt on
 * success and otherwise a non-empty reason. A parameterized table checks the text edit row by row
 * against exact expected output. The on-disk fixtures check the file itself: no temporary files
 * left behind, a symlink followed and the target's mode kept. When the file or its folder cannot
 * be read or written, the call reports a reason and leaves the old contents as they were.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tq6;

namespace {

// One table row: `name` labels the instance, `before` is the input text, and `after` is the exact
// text expected once `key` in `section` is set to `value`.
struct EditCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// Lets gtest print a failing row by its name instead of dumping the struct's raw pointers.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class IniEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(IniEditTest, SetsOneEntryAndKeepsTheRest) {
    const EditCase& c = GetParam();
    // The comparison is on exact bytes, so any change in whitespace, line endings or entry order
    // fails. The value goes through fromUtf8 so that the multi-byte characters in the utf8Value
    // row survive the round trip.
    EXPECT_EQ(IniWithValue(c.before, c.section, c.key, QString::fromUtf8(c.value)).toStdString(),
              std::string(c.after));
}

// The rows cover several cases. A new section goes after a blank line, in the file's own line
// ending; crlfKept gets "\r\n" throughout. A matching key keeps its place, and a new key goes at
// the end of its own section. Names match case-insensitively, but the written line uses the
// caller's spelling and no spaces around '='. A commented-out ";Relay-5" is not a match. The
// lambda names each instance after its row.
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

// Returns "<unreadable>" rather than an empty array, so a failed read can never compare equal to
// an expected empty or unchanged file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// ASSERT_TRUE inside a void helper ends only this helper, not the calling test.
void writeAll(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Each test gets a fresh temporary folder, removed afterwards; `path()` names the settings file in
// it, which does not exist until a test creates it.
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
    // Relay-9 lands after Relay-5 because Radio-2 is the last section, so its end is the end of
    // the file.
    EXPECT_TRUE(readAll(path()).endsWith("[Radio-2]\nRelay-5=Dipole\nRelay-9=Amp\n"));
}

TEST_F(IniFileOnDisk, LeavesNoTemporaryFilesBehind) {
    writeAll(path(), "[A]\nb=c\n");
    ASSERT_EQ(WriteIniValue(path(), "Radio-1", "Relay-1", "x"), std::nullopt);
    // Only the settings file may remain: whatever the write used along the way must be gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tq6config.ini"});
}

// The operator's own file mode and a link to a file kept elsewhere survive the replacement.
TEST_F(IniFileOnDisk, KeepsModeAndFollowsALink) {
    const QString target = dir.filePath("kept-elsewhere.ini");
    writeAll(target, "[A]\nb=c\n");
    // Owner read and write plus group read, a mode other than the usual default, so losing it
    // would show.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    // `path()` becomes a link to the target, so a write that replaced the link with a plain file
    // would fail both checks below.
    ASSERT_TRUE(QFile::link(target, path()));
    ASSERT_EQ(WriteIniValue(path(), "Radio-1", "Relay-1", "x"), std::nullopt);
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("[A]\nb=c\n\n[Radio-1]\nRelay-1=x\n"));
    // The user bits are masked out because QFile also reports them for the current user, who is
    // the owner here, and `mode` does not hold them.
    EXPECT_EQ(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              mode);
}

TEST_F(IniFileOnDisk, FolderInTheWayIsReported) {
    // A folder under the file's name makes the write impossible; only a non-empty reason is
    // required, not particular wording.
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
    // The writer must not create the missing parent folder to get the file written.
    EXPECT_FALSE(QFile::exists(dir.filePath("gone")));
}

// /proc takes no new files, whoever asks: a folder that cannot be written even by root.
TEST(IniFileUnwritable, FolderThatTakesNoFiles) {
    const auto reason = WriteIniValue("/proc/tq6config.ini", "Radio-1", "Relay-5", "Tuner");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
}

TEST_F(IniFileOnDisk, ReadOnlyFolderKeepsTheOldFile) {
    // Permission bits do not stop root, so the write could succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QByteArray before = "[Radio-1]\nRelay-1=Beam\n";
    writeAll(path(), before);
    // Read and execute only: the file can still be read, but no new entry can be created in the
    // folder. Write access is restored before the assertions, so that an early return still lets
    // the temporary folder be removed.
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
    // The file is read-only while its folder stays writable, so a new file could be renamed over
    // it; the call must still refuse and keep the old text.
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner));
    EXPECT_TRUE(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner").has_value());
    EXPECT_EQ(readAll(path()), before);
}

TEST_F(IniFileOnDisk, UnreadableFileIsNotOverwritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    writeAll(path(), "[Radio-1]\nRelay-1=Beam\n");
    // Write-only: the old entries cannot be read to merge with, so the call must fail rather than
    // leave a file holding only the new entry. Read access is given back before the contents are
    // checked.
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::WriteOwner));
    EXPECT_TRUE(WriteIniValue(path(), "Radio-1", "Relay-5", "Tuner").has_value());
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(path()), QByteArray("[Radio-1]\nRelay-1=Beam\n"));
}

} // namespace
