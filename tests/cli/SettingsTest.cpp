// Where the relay names are kept: the user's configuration folder, with the file earlier
// versions kept beside the program carried over once.
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tq6;

namespace {

// Each test gets a fresh temporary home. XDG_CONFIG_HOME points into its "config" folder, so
// inConfig() is where a resolved path is expected, and "opt" holds the program, so the file beside
// it is opt/tq6config.ini.
class SettingsPlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Set before any path is resolved, so the configuration folder follows the temporary home
        // rather than the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        ASSERT_TRUE(QDir().mkpath(home.filePath("opt")));
    }
    QString program() const { return home.filePath("opt/tq6config"); }
    QString besideProgram() const { return home.filePath("opt/tq6config.ini"); }
    QString inConfig() const { return home.filePath("config/tq6config/tq6config.ini"); }
    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as "(none)", so a comparison with expected text fails
        // visibly instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    QTemporaryDir home;
};

// A path given explicitly comes back unchanged, even with a file beside the program; nothing is
// carried over or created.
TEST_F(SettingsPlace, ChosenFileWins) {
    write(besideProgram(), "[Radio-1]\nRelay-1=A\n");
    QString carried;
    EXPECT_EQ(ResolveSettingsPath("/elsewhere/names.ini", program(), &carried),
              "/elsewhere/names.ini");
    EXPECT_TRUE(carried.isEmpty());
    EXPECT_FALSE(QFile::exists(inConfig()));
}

TEST_F(SettingsPlace, ConfigFolderWithoutCreatingAnything) {
    QString carried;
    // With no chosen path and no old file, the config-folder path is returned but the file is not
    // made.
    EXPECT_EQ(ResolveSettingsPath({}, program(), &carried), inConfig());
    EXPECT_TRUE(carried.isEmpty());
    EXPECT_FALSE(QFile::exists(inConfig()));
}

// The first resolve copies the old file byte for byte, CRLF and comment line included, and reports
// where it came from; the second finds the config file present and leaves it alone.
TEST_F(SettingsPlace, OldFileCarriedOverOnce) {
    const QByteArray old = "; names\r\n[Radio-2]\r\nRelay-5=Tuner\r\n";
    write(besideProgram(), old);
    QString carried;
    EXPECT_EQ(ResolveSettingsPath({}, program(), &carried), inConfig());
    EXPECT_EQ(carried, besideProgram());
    EXPECT_EQ(read(inConfig()), old);
    // Names given since are not overwritten by the old file.
    write(inConfig(), "[Radio-2]\nRelay-5=Amplifier\n");
    // Cleared so that an empty value really shows the second resolve carried nothing, rather than
    // an out-parameter left as it was.
    carried.clear();
    EXPECT_EQ(ResolveSettingsPath({}, program(), &carried), inConfig());
    EXPECT_TRUE(carried.isEmpty());
    EXPECT_EQ(read(inConfig()), QByteArray("[Radio-2]\nRelay-5=Amplifier\n"));
    // Names are indexed by radio number, then relay number, so at(2).at(5) is Relay-5 of
    // [Radio-2].
    EXPECT_EQ(ReadRelayNames(inConfig()).at(2).at(5), "Amplifier");
}

TEST_F(SettingsPlace, RelayNamesRead) {
    // Section and key names match whatever their case, values are trimmed of blanks, and a key
    // that is not Relay-N is dropped; two radios give size 2.
    write(besideProgram(), "[radio-1]\nRELAY-3 = Beam \n[Radio-4]\nRelay-16=Dummy load\nx=y\n");
    const RelayNames names = ReadRelayNames(besideProgram());
    EXPECT_EQ(names.at(1).at(3), "Beam");
    EXPECT_EQ(names.at(4).at(16), "Dummy load");
    EXPECT_EQ(names.size(), 2u);
    // A missing file gives no names rather than an error.
    EXPECT_TRUE(ReadRelayNames(home.filePath("missing.ini")).empty());
}

} // namespace
